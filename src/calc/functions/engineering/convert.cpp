// CONVERT: a number between two units of one category, by a table of units with their
// factors to the category's base unit, a table of prefixes, and formulas for temperatures.
#include <cmath>
#include <optional>
#include <string_view>

#include "calc/args.hpp"
#include "calc/functions/engineering/handlers.hpp"
#include "calc/functions/engineering/support.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc::engineering {

namespace {

// Conversion is allowed only within one category. In all but Temperature a unit is a plain
// multiple of the base unit; temperature scales also differ in their zero point, so a factor alone
// cannot convert them.
enum class Category : std::uint8_t {
    Length,
    Mass,
    Volume,
    Area,
    Time,
    Pressure,
    Energy,
    Power,
    Magnetism,
    Force,
    Information,
    Temperature,
};

// Marks a unit with no temperature code. It must stay different from each real code, now 0 to 2.
constexpr std::uint8_t kNotTemperature = 255;

// For the temperature rows `factor` is only a filler, since convert takes another branch for them.
struct Unit {
    std::string_view name;
    double factor;  // base units of the category in one unit
    Category category;
    // Used as a base-3 digit in convert_temperature, so a fourth scale means changing that switch
    // as well as the table.
    std::uint8_t temperature = kNotTemperature;  // 0 C, 1 F, 2 K
    // Off unless a row asks for it: "km" is found through m, while "kmi" is not a unit.
    bool prefixable = false;
};

using enum Category;

// Base units: metre, gram, millilitre, square metre, second, pascal, joule, watt, tesla,
// newton, bit. An exact name wins over a prefixed one, so the first match in this order counts.
constexpr Unit kUnits[] = {
    {"m", 1, Length, kNotTemperature, true},
    {"mi", 1609.344, Length},
    {"Nmi", 1852, Length},
    {"in", 0.0254, Length},
    {"ft", 0.3048, Length},
    {"yd", 0.9144, Length},
    {"ang", 1e-10, Length},
    {"ell", 1.143, Length},
    {"ly", 9460730472580800, Length},
    {"parsec", 3.085677581491367e+16, Length},
    {"ftm", 1.8288, Length},
    {"pica", 0.004233333333333333, Length},
    {"Pica", 0.00035277777777777776, Length},
    {"Picapt", 0.0002645833333333333, Length},
    {"survey_mi", 1609.3472186944373, Length},
    {"g", 1, Mass, kNotTemperature, true},
    {"kg", 1000, Mass},
    {"sg", 14593.90293720636, Mass},
    {"lbm", 453.59237, Mass},
    {"u", 1.6605390666e-24, Mass},
    {"ozm", 28.349523125, Mass},
    {"grain", 0.06479891, Mass},
    {"cwt", 45359.237, Mass},
    {"shweight", 45359.237, Mass},
    {"uk_cwt", 50802.34544, Mass},
    {"lcwt", 50802.34544, Mass},
    {"hweight", 50802.34544, Mass},
    {"stone", 6350.29318, Mass},
    {"st", 6350.29318, Mass},
    {"ton", 907184.74, Mass},
    {"uk_ton", 1016046.9088, Mass},
    {"LTON", 1016046.9088, Mass},
    {"brton", 1016046.9088, Mass},
    {"t", 1000000, Mass},
    {"tsp", 4.92892159375, Volume},
    {"Tsp", 14.78676478125, Volume},
    {"tbs", 14.78676478125, Volume},
    {"oz", 29.5735295625, Volume},
    {"cup", 236.5882365, Volume},
    {"pt", 473.176473, Volume},
    {"qt", 946.352946, Volume},
    {"gal", 3785.411784, Volume},
    {"l", 1000, Volume, kNotTemperature, true},
    {"lt", 1000, Volume, kNotTemperature, true},
    {"barrel", 158987.294928, Volume},
    {"bbl", 158987.294928, Volume},
    {"bu", 35239.07016688, Volume},
    {"uk_pt", 568.26125, Volume},
    {"uk_qt", 1136.5225, Volume},
    {"uk_gal", 4546.09, Volume},
    {"uk_bu", 36368.72, Volume},
    {"m2", 1, Area},
    {"in2", 0.00064516, Area},
    {"ft2", 0.09290304, Area},
    {"yd2", 0.83612736, Area},
    {"mi2", 2589988.110336, Area},
    {"Nmi2", 3429904, Area},
    {"acre", 4046.8564224, Area},
    {"uk_acre", 4046.8564224, Area},
    {"ar", 100, Area},
    {"ha", 10000, Area},
    {"sec", 1, Time, kNotTemperature, true},
    {"mn", 60, Time},
    {"hr", 3600, Time},
    {"day", 86400, Time},
    {"yr", 31557600, Time},
    {"Pa", 1, Pressure, kNotTemperature, true},
    {"atm", 101325, Pressure},
    {"mmHg", 133.3223684210513, Pressure},
    {"psi", 6894.757293168361, Pressure},
    {"Torr", 133.32236842105263, Pressure},
    {"bar", 100000, Pressure},
    {"at", 98066.5, Pressure},
    {"J", 1, Energy, kNotTemperature, true},
    {"e", 1e-07, Energy},
    {"c", 4.184, Energy},
    {"cal", 4.1868, Energy},
    {"eV", 1.602176634e-19, Energy},
    {"ev", 1.602176634e-19, Energy},
    {"HPh", 2684519.5377, Energy},
    {"hh", 2684519.5377, Energy},  // horsepower-hour, like HPh
    {"Wh", 3600, Energy},
    {"flb", 1.3558179483314003, Energy},
    {"BTU", 1055.05585262, Energy},
    {"btu", 1055.05585262, Energy},
    {"W", 1, Power, kNotTemperature, true},
    {"HP", 745.6998715822702, Power},
    {"PS", 735.49875, Power},
    {"T", 1, Magnetism, kNotTemperature, true},
    {"ga", 0.0001, Magnetism, kNotTemperature, true},
    {"N", 1, Force, kNotTemperature, true},
    {"dyn", 1e-05, Force},
    {"dy", 1e-05, Force},
    {"lbf", 4.4482216152605, Force},
    {"kgf", 9.80665, Force},
    {"bit", 1, Information, kNotTemperature, true},
    {"byte", 8, Information, kNotTemperature, true},
    {"C", 1, Temperature, 0},
    {"F", 1, Temperature, 1},
    {"K", 1, Temperature, 2},
};

// Names are compared byte by byte, which is why the two-byte Greek letter works like any other
// prefix.
struct Prefix {
    std::string_view name;
    double multiplier;
};

// "da" before "d", and the binary prefixes first, so that "dal" and "kibyte" read as meant.
constexpr Prefix kPrefixes[] = {
    {"ki", 1024},
    {"Mi", 1048576},
    {"Gi", 1073741824.0},
    {"Ti", 1099511627776.0},
    {"Pi", 1125899906842624.0},
    {"Ei", 1152921504606846976.0},
    {"da", 10},
    {"Y", 1e24},
    {"Z", 1e21},
    {"E", 1e18},
    {"P", 1e15},
    {"T", 1e12},
    {"G", 1e9},
    {"M", 1e6},
    {"k", 1e3},
    {"h", 100},
    {"d", 0.1},
    {"c", 0.01},
    {"m", 0.001},
    {"u", 1e-6},
    {"\xCE\xBC", 1e-6},  // Greek small letter mu
    {"n", 1e-9},
    {"p", 1e-12},
    {"f", 1e-15},
    {"a", 1e-18},
    {"z", 1e-21},
    {"y", 1e-24},
};

// `unit` points into the constant table kUnits, so it stays valid for the whole run. `multiplier`
// is 1 when the name matched without a prefix.
struct FoundUnit {
    const Unit* unit;
    double multiplier;
};

// Case counts, as in "Pa" and "pt". For "km" no exact name matches, so the prefix k leaves "m" and
// the result is metre with 1000. At most one prefix is removed.
std::optional<FoundUnit> find_convert_unit(std::string_view name) {
    for (const Unit& u : kUnits)
        if (u.name == name) return FoundUnit{&u, 1};
    for (const Prefix& p : kPrefixes) {
        // A prefix whose remainder is no prefixable unit does not end the search; later prefixes
        // are still tried. "dam" meets "da" before "d" and gives 10 metres.
        if (!name.starts_with(p.name)) continue;
        // Empty when the name is a bare prefix such as "k". No unit has an empty name, so nothing
        // matches.
        const std::string_view rest = name.substr(p.name.size());
        for (const Unit& u : kUnits)
            if (u.prefixable && u.name == rest) return FoundUnit{&u, p.multiplier};
    }
    return std::nullopt;
}

// Each pair of scales by its own formula, its operations in the order written.
double convert_temperature(std::uint8_t from, std::uint8_t to, double x) {
    // Returns the number untouched, free of rounding, and leaves the switch with just the six
    // pairs of different scales.
    if (from == to) return x;
    // Packs the pair into one number: Fahrenheit to kelvin is 1*3+2 = 5. With x = 212 that case
    // gives 180*5/9 + 273.15 = 373.15.
    switch (from * 3 + to) {
        case 0 * 3 + 1:
            return x * 9 / 5 + 32;
        case 0 * 3 + 2:
            return x + 273.15;
        case 1 * 3 + 0:
            return (x - 32) * 5 / 9;
        case 1 * 3 + 2:
            return (x - 32) * 5 / 9 + 273.15;
        case 2 * 3 + 0:
            return x - 273.15;
        // Meant for 2*3+1 = 7, but as the default it would also take any code outside 0 to 2, so
        // the caller must not pass kNotTemperature.
        default:  // kelvin to fahrenheit
            return (x - 273.15) * 9 / 5 + 32;
    }
}

}  // namespace

// Errors come out in a fixed order: logical arguments, then the number, the two texts, the first
// unit and the second unit. An unknown unit and a pair from different categories give the same
// #N/A.
EvalResult convert(const EvalFrame& frame, std::span<const Arg> args) {
    if (const auto refused = refuse_logical_arguments(frame, args))
        return std::unexpected(*refused);
    const auto number = BELVO_TRY(number_arg(frame, args[0]));
    const auto from_text = BELVO_TRY(text_arg(frame, args[1]));
    const auto to_text = BELVO_TRY(text_arg(frame, args[2]));
    const auto from = find_convert_unit(trim_white_space(from_text));
    if (!from) return std::unexpected(ErrorKind::NA);
    const auto to = find_convert_unit(trim_white_space(to_text));
    // The test for a missing unit must come first, because the category is read through `to`.
    if (!to || to->unit->category != from->unit->category) return std::unexpected(ErrorKind::NA);
    const std::uint8_t from_code = from->unit->temperature;
    const std::uint8_t to_code = to->unit->temperature;
    // Goes through the base unit: 2 km to mi is 2 * 1000 * 1 / (1 * 1609.344), about 1.2427. The
    // prefix scales each side separately, so both units may carry one.
    if (from_code == kNotTemperature && to_code == kNotTemperature)
        return number_result(number * from->multiplier * from->unit->factor /
                             (to->multiplier * to->unit->factor));
    // Keeps kNotTemperature out of convert_temperature, where it would land in the default case.
    if (from_code == kNotTemperature || to_code == kNotTemperature)
        return std::unexpected(ErrorKind::NA);
    // The multipliers can be left out, since no temperature row is prefixable and both are 1.
    return number_result(convert_temperature(from_code, to_code, number));
}

}  // namespace belvo::calc::engineering

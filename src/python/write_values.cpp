// Conversion of Python cell values. The common kinds (exact float, int and str) are
// recognised by their type before the general conversions run.
#include "python/write_values.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/calendar.hpp"
#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/once.hpp"
#include "python/runtime/text.hpp"
#include "python/write_input.hpp"
#include "write/model/cell_literals.hpp"
#include "write/model/dates.hpp"
#include "write/model/input_rules.hpp"
#include "write/model/style_rules.hpp"
#include "write/model/workbook_spec.hpp"

namespace belvo::py {

namespace {

using write::CellInput;


// These cells start empty and are filled on first use: the `datetime` types by importing their
// module, the NumPy and pandas objects only once the program has loaded those modules itself.
OnceObject g_date_type;
OnceObject g_datetime_type;
OnceObject g_time_type;
OnceObject g_timedelta_type;
OnceObject g_double_overflow;
OnceObject g_datetime64_type;
OnceObject g_timedelta64_type;
OnceObject g_numpy_bool_type;
OnceObject g_pandas_na;
OnceObject g_pandas_nat;

// A module the program may never import, by name.
struct OptionalModule {
    const char* name;
    // The name as a Python string, made once per module and shared by its lookups, so that asking
    // for a module that is not loaded builds no new string each time.
    OnceObject name_text{};
};
OptionalModule g_numpy{"numpy"};
OptionalModule g_pandas{"pandas"};

// Unlike the optional modules, `datetime` is imported here if need be. Callers never release the
// returned pointer: the cell keeps the reference.
PyResult<PyObject*> datetime_type(OnceObject& cell, const char* name) {
    return cell.get_or_init([&]() -> PyResult<Ref> {
        Ref module = BELVO_TRY(checked(PyImport_ImportModule("datetime")));
        return checked(PyObject_GetAttrString(module.get(), name));
    });
}

// `module.name` of a module the program may never import (NumPy, pandas), or null while it
// is not imported or does not (yet) define the name: no value of its types exists then,
// and importing it here would cost every write its import. Looked up in the module's
// namespace, so that a missing name raises nothing.
PyResult<PyObject*> imported_attribute(OnceObject& cell, OptionalModule& module, const char* name) {
    // Only a found attribute is stored. A miss is asked again on the next call, so a module
    // imported between two writes is still noticed.
    if (PyObject* found = cell.get_if_ready()) return found;
    PyObject* module_name = BELVO_TRY(
        module.name_text.get_or_init([&] { return checked(PyUnicode_FromString(module.name)); }));
    Ref imported = Ref::steal(PyImport_GetModule(module_name));
    if (!imported) {
        // A null from PyImport_GetModule means either "not loaded" or a failed lookup; only the
        // pending exception tells them apart.
        if (PyErr_Occurred()) return fail();
        return nullptr;
    }
    // `sys.modules` may hold objects that are not modules, such as None to block an import, and
    // PyModule_GetDict accepts only real modules.
    if (!PyModule_Check(imported.get())) return nullptr;
    const Ref value = BELVO_TRY(dict_item(PyModule_GetDict(imported.get()), name));
    if (!value) return nullptr;
    return cell.get_or_init([&]() -> PyResult<Ref> { return value; });
}

// False while the module is not loaded. PyType_Check must come before the cast, as a module may
// bind the name to something that is not a type.
PyResult<bool> is_instance_of(PyObject* value, OnceObject& cell, OptionalModule& module,
                              const char* name) {
    PyObject* type = BELVO_TRY(imported_attribute(cell, module, name));
    return type && PyType_Check(type) &&
           PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(type));
}

// pandas' missing-value singletons (pd.NA, pd.NaT), told by identity.
PyResult<bool> is_pandas_missing(PyObject* value) {
    PyObject* na = BELVO_TRY(imported_attribute(g_pandas_na, g_pandas, "NA"));
    // Without NA the answer is no and NaT is not looked up, so a program that does not use pandas
    // pays for one lookup per value, not two.
    if (!na) return false;
    if (value == na) return true;
    return value == BELVO_TRY(imported_attribute(g_pandas_nat, g_pandas, "NaT"));
}

// The smallest integer magnitude that no double holds: 2**1024 - 2**970 rounds up to 2**1024.
PyResult<PyObject*> double_overflow() {
    // Built from Python ints, as no C integer holds it. The largest double is 2**1024 - 2**971;
    // this bound lies halfway between it and 2**1024, and the tie rounds up. Integers below it
    // therefore still round to a finite double.
    return g_double_overflow.get_or_init([]() -> PyResult<Ref> {
        Ref one = BELVO_TRY(checked(PyLong_FromLong(1)));
        Ref high_shift = BELVO_TRY(checked(PyLong_FromLong(1024)));
        Ref low_shift = BELVO_TRY(checked(PyLong_FromLong(970)));
        Ref high = BELVO_TRY(checked(PyNumber_Lshift(one.get(), high_shift.get())));
        Ref low = BELVO_TRY(checked(PyNumber_Lshift(one.get(), low_shift.get())));
        return checked(PyNumber_Subtract(high.get(), low.get()));
    });
}

// Cuts a text beyond the cell limit, warning first.
PyResult<void> cut_long_text(std::string& text) {
    const auto cut = write::cell_text_cut(text);
    if (!cut) return {};
    const std::string message = write::cell_text_cut_message(*cut);
    // If the program's warning filters turn warnings into exceptions, this fails and the
    // conversion ends with that exception, the text not yet cut.
    BELVO_CHECK(checked_status(PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1)));
    // The length to keep is counted in bytes of the UTF-8 text, not in characters.
    text.resize(cut->keep_bytes);
    return {};
}

// Looks at the type only and calls nothing, so a value without the conversion moves on to the next
// reading instead of raising a TypeError.
bool has_number_slot(PyObject* value, int slot) {
    return PyType_GetSlot(Py_TYPE(value), slot) != nullptr;
}

PyResult<CellInput> text_cell(PyObject* value) {
    return text_input(BELVO_TRY(utf8_text(value)));
}

// An int (or the result of __index__): a number when a double holds its magnitude, its
// decimal text otherwise, so that no digits are lost to an infinity.
PyResult<CellInput> integer_cell(PyObject* integer) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(integer, &overflow);
    // -1 is also a valid result, so it means failure only together with a pending exception.
    if (v == -1 && PyErr_Occurred()) return fail();
    // Anything in 64 bits is within a double's range but may lose its last digits: above 2**53 the
    // cast rounds, so 9007199254740993 becomes 9007199254740992.
    if (overflow == 0) return CellInput{write::cell::Number{static_cast<double>(v)}};
    // Taking the magnitude lets one comparison serve both signs.
    Ref magnitude = BELVO_TRY(checked(PyNumber_Absolute(integer)));
    const int fits = PyObject_RichCompareBool(magnitude.get(), BELVO_TRY(double_overflow()), Py_LT);
    if (fits < 0) return fail();
    // For example, 10**400 is kept as a text of 401 digits.
    if (!fits) return text_input(BELVO_TRY(rendered_text(integer, Render::Str)));
    // Reached only for magnitudes below the bound, for which the nearest double is finite.
    const double d = PyLong_AsDouble(integer);
    if (d == -1.0 && PyErr_Occurred()) return fail();
    return CellInput{write::cell::Number{d}};
}

PyResult<std::int64_t> int_attribute(PyObject* obj, const char* name) {
    Ref attr = BELVO_TRY(checked(PyObject_GetAttrString(obj, name)));
    return to_i64(attr.get());
}

// A datetime.date or datetime.datetime (or subclass), read through its fields.
PyResult<double> date_serial(PyObject* value, bool with_time) {
    const std::int64_t year = BELVO_TRY(int_attribute(value, "year"));
    const std::int64_t month = BELVO_TRY(int_attribute(value, "month"));
    const std::int64_t day = BELVO_TRY(int_attribute(value, "day"));
    // The type bounds the fields (years 1 to 9999).
    const auto y = static_cast<std::int32_t>(year);
    const auto m = static_cast<std::uint32_t>(month);
    const auto d = static_cast<std::uint32_t>(day);
    if (!with_time) return write::date_to_serial(y, m, d);
    // The clock fields are taken as they stand and `tzinfo` is not read, so 09:00 counts as 09:00
    // whatever the zone.
    const std::int64_t hour = BELVO_TRY(int_attribute(value, "hour"));
    const std::int64_t minute = BELVO_TRY(int_attribute(value, "minute"));
    const std::int64_t second = BELVO_TRY(int_attribute(value, "second"));
    const std::int64_t micro = BELVO_TRY(int_attribute(value, "microsecond"));
    return write::datetime_to_serial(
        y, m, d, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
        static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(micro));
}

// Each row gives a unit's name, its ticks per day and a divisor applied to the count first. Zero
// ticks per day marks units without a fixed length. A day is 8.64e19 femtoseconds, more than 64
// bits hold, so "fs" and "as" are first reduced to picoseconds, 8.64e16 a day.
constexpr TickUnit kTickUnits[] = {
    {"Y", 0, 1},
    {"M", 0, 1},
    {"W", 1, 1},  // weeks are counted as days, seven each
    {"D", 1, 1},
    {"h", 24, 1},
    {"m", 1'440, 1},
    {"s", 86'400, 1},
    {"ms", 86'400'000, 1},
    {"us", 86'400'000'000, 1},
    {"ns", 86'400'000'000'000, 1},
    {"ps", 86'400'000'000'000'000, 1},
    {"fs", 86'400'000'000'000'000, 1'000},
    {"as", 86'400'000'000'000'000, 1'000'000},
};

std::unexpected<PyFailure> datetime64_out_of_range(PyObject* value) {
    return value_error(cat("datetime64 value ", rendered_text_or(value, Render::Repr, "?"),
                           " is outside the dates a cell can hold"));
}

// A NumPy datetime64 or timedelta64 scalar: its raw count (NaT included) and its unit,
// read through NumPy.
struct Ticks {
    // When this is kNaT the unit is left unset, so callers test for it before they touch `unit`.
    std::int64_t raw = 0;
    Datetime64Unit unit;
};
// `kind` only names the type in the error message; both NumPy scalar types are read the same way.
PyResult<Ticks> numpy_ticks(PyObject* value, const char* kind) {
    // `view("i8")` reinterprets the eight bytes as an integer without converting them, so NaT
    // arrives as its own reserved count.
    Ref raw_obj = BELVO_TRY(checked(PyObject_CallMethod(value, "view", "s", "i8")));
    Ticks out{BELVO_TRY(to_i64(raw_obj.get())), {}};
    // Must come before the unit is read: a bare `np.datetime64("NaT")` has the unit "generic",
    // which the table lacks, and would be refused instead of giving an empty cell.
    if (out.raw == kNaT) return out;
    Ref dtype = BELVO_TRY(checked(PyObject_GetAttrString(value, "dtype")));
    out.unit = BELVO_TRY(datetime64_unit(dtype.get()));
    // A unit missing from the table leaves the pointer null. This check is what lets the tick
    // functions dereference it.
    if (!out.unit.unit)
        return value_error(cat(kind, " unit '", out.unit.name, "' is not supported"));
    return out;
}

// A NumPy datetime64 as a 1900 serial, or none for NaT, counted out in integers.
PyResult<std::optional<double>> datetime64_serial(PyObject* value) {
    const Ticks ticks = BELVO_TRY(numpy_ticks(value, "datetime64"));
    if (ticks.raw == kNaT) return std::optional<double>();
    const auto serial = datetime64_ticks_serial(ticks.raw, ticks.unit);
    // None here means that the count overflowed 64 bits or the year fell outside 1 to 9999; NaT
    // has already returned above.
    if (!serial) return datetime64_out_of_range(value);
    return serial;
}

// A NumPy timedelta64 as days, or none for NaT.
PyResult<std::optional<double>> timedelta64_days(PyObject* value) {
    const Ticks ticks = BELVO_TRY(numpy_ticks(value, "timedelta64"));
    if (ticks.raw == kNaT) return std::optional<double>();
    const auto days = timedelta64_ticks_days(ticks.raw, ticks.unit);
    // None covers both year and month units, which have no fixed length, and counts that overflow
    // once multiplied out.
    if (!days)
        return value_error(cat("timedelta64 value ", rendered_text_or(value, Render::Repr, "?"),
                               " has no length in days a cell can hold"));
    return days;
}

// A datetime.time as the fraction of its day (its zone, if any, is not applied).
PyResult<double> time_of_day(PyObject* value) {
    const std::int64_t hour = BELVO_TRY(int_attribute(value, "hour"));
    const std::int64_t minute = BELVO_TRY(int_attribute(value, "minute"));
    const std::int64_t second = BELVO_TRY(int_attribute(value, "second"));
    const std::int64_t micro = BELVO_TRY(int_attribute(value, "microsecond"));
    // The sum is kept in whole microseconds and divided once, so rounding happens a single time.
    // 06:30 gives 23,400,000,000 / 86,400,000,000, about 0.2708.
    return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1'000'000 + micro) /
           86'400'000'000.0;
}

// A datetime.timedelta (or pandas.Timedelta) as days, to the microsecond.
PyResult<double> timedelta_days(PyObject* value) {
    const std::int64_t days = BELVO_TRY(int_attribute(value, "days"));
    const std::int64_t seconds = BELVO_TRY(int_attribute(value, "seconds"));
    const std::int64_t micro = BELVO_TRY(int_attribute(value, "microseconds"));
    // Only `days` carries the sign; the other fields are never negative. Minus six hours is stored
    // as days -1 and seconds 64,800, which gives -1 + 0.75 = -0.25.
    return static_cast<double>(days) +
           static_cast<double>(seconds * 1'000'000 + micro) / 86'400'000'000.0;
}

}  // namespace

// Takes a text, or a dictionary with one of three keys. The rules on the values are those of the
// write model, whose refusals `accepted` passes on as Python failures.
PyResult<write::ColorSpec> parse_color_value(PyObject* value) {
    constexpr std::string_view kMessage = "color must be hex str or dict{rgb|theme|indexed}";
    auto from_text = [](PyObject* text) -> PyResult<write::ColorSpec> {
        return accepted(write::parse_color_text(BELVO_TRY(utf8_view(text))));
    };
    if (PyUnicode_Check(value)) return from_text(value);
    if (!is_dict(value)) return value_error(kMessage);
    const Alias alias = BELVO_TRY(first_present(value, {"rgb", "theme", "indexed"}));
    if (!alias.value) return value_error(kMessage);
    const std::string_view key = alias.key;
    if (key == "rgb") {
        const write::ColorSpec color = BELVO_TRY(from_text(alias.value.get()));
        // The text parser can also return other kinds of color. A plain string may use them, but
        // under the "rgb" key only a true RGB value is accepted.
        if (!std::holds_alternative<write::RgbColor>(color))
            return value_error(cat(kMessage, "; rgb must be hex digits"));
        return color;
    }
    if (key == "indexed") return write::IndexedColor{BELVO_TRY(to_u32(alias.value.get()))};
    // Only "theme" is left at this point. A missing tint and a tint of None both keep 0.0.
    write::ThemeColor theme{BELVO_TRY(to_u32(alias.value.get())), 0.0};
    if (Ref tint = BELVO_TRY(dict_item(value, "tint")); tint && tint.get() != Py_None)
        theme.tint = BELVO_TRY(to_f64(tint.get()));
    BELVO_CHECK(accepted(write::check_color(theme)));
    return theme;
}

namespace {

// A new spelling of a key has to be added both to this list and to the `aliased` call that reads
// it; in the call alone, it would work but still warn as unknown.
PyResult<write::RunFont> parse_run_font(PyObject* dict) {
    static constexpr std::string_view kRunFontKeys[] = {
        "rFont",  "r_font", "name",      "sz",     "size",      "bold",       "b",
        "italic", "i",      "underline", "strike", "vertAlign", "vert_align", "color"};
    BELVO_CHECK(warn_unknown_keys(dict, {kRunFontKeys}, "a rich text run's font"));
    write::RunFont font;
    font.r_font = BELVO_TRY(aliased<std::string>(dict, {"rFont", "r_font", "name"}, utf8_text));
    font.sz = BELVO_TRY(aliased<double>(dict, {"sz", "size"}, to_f64));
    font.b = BELVO_TRY(aliased<bool>(dict, {"bold", "b"}, to_bool));
    font.i = BELVO_TRY(aliased<bool>(dict, {"italic", "i"}, to_bool));
    font.u = BELVO_TRY(aliased<std::string>(dict, {"underline"}, utf8_text));
    font.strike = BELVO_TRY(aliased<bool>(dict, {"strike"}, to_bool));
    font.vert_align = BELVO_TRY(aliased<std::string>(dict, {"vertAlign", "vert_align"}, utf8_text));
    font.color = BELVO_TRY(aliased<write::ColorSpec>(dict, {"color"}, parse_color_value));
    // Runs once all fields are read, so the check sees the whole font.
    BELVO_CHECK(accepted(write::check_run_font(font)));
    return font;
}

}  // namespace

// The error reading comes before the cut, and the test for '#' spares other texts that lookup. A
// text with '#' that names no known error goes on as ordinary text.
PyResult<CellInput> text_input(std::string text) {
    if (!text.empty() && text[0] == '#')
        if (const auto kind = write::cell_error_input(text))
            return CellInput{write::cell::Error{*kind}};
    BELVO_CHECK(cut_long_text(text));
    return CellInput{write::cell::Text{std::move(text)}};
}

// A cell's number can be neither NaN nor infinite, so NaN leaves the cell empty and both
// infinities become the Num error.
CellInput number_cell(double value) {
    if (std::isnan(value)) return write::cell::Empty{};
    if (std::isinf(value)) return write::cell::Error{CellErrorKind::Num};
    return write::cell::Number{value};
}

// Serials are computed in the 1900 system throughout and pass through here once, at the end, for
// the workbook's own date system.
PyResult<double> workbook_serial(double serial_1900, bool date1904) {
    return accepted(write::date_cell_serial(serial_1900, date1904));
}

// Accepts the list of runs itself or a dictionary holding it under "rich" or "runs". An empty list
// gives no runs and is not an error.
PyResult<std::vector<write::RichRun>> parse_rich_text(PyObject* value) {
    Ref runs = Ref::borrow(value);
    if (is_dict(value)) {
        Alias alias = BELVO_TRY(first_present(value, {"rich", "runs"}));
        if (!alias.value) return value_error("rich text dict needs 'rich' or 'runs'");
        runs = std::move(alias.value);
    }
    if (!is_list(runs.get())) return value_error("rich text runs must be a list");
    std::vector<write::RichRun> out;
    // No length is taken beforehand: the loop ends at the first index without an item, so it stays
    // within the list even if its size changes meanwhile.
    for (Py_ssize_t i = 0;; ++i) {
        const Ref item = list_item(runs.get(), i);
        if (!item) break;
        if (PyUnicode_Check(item.get())) {
            out.push_back({BELVO_TRY(utf8_text(item.get())), std::nullopt});
            continue;
        }
        if (!is_dict(item.get())) return value_error("rich run must be str or dict{text, font?}");
        static constexpr std::string_view kRunKeys[] = {"text", "font"};
        BELVO_CHECK(warn_unknown_keys(item.get(), {kRunKeys}, "a rich text run"));
        const Ref text = BELVO_TRY(dict_item(item.get(), "text"));
        if (!text) return value_error("rich run missing text");
        write::RichRun run{BELVO_TRY(utf8_text(text.get())), std::nullopt};
        if (const Ref font = BELVO_TRY(dict_item(item.get(), "font"))) {
            // A font of None is refused here too; to go without one, a run leaves the key out.
            if (!is_dict(font.get())) return value_error("run font must be a dict");
            run.font = BELVO_TRY(parse_run_font(font.get()));
        }
        out.push_back(std::move(run));
    }
    return out;
}

PyResult<CellInput> convert_cell_value(PyObject* cell, CellContext context) {
    // A dictionary with "value" stands for that value; followed in a loop, not by recursion.
    // Each level is held, as converting the next may drop the dictionary it came from.
    Ref value = Ref::borrow(cell);
    while (true) {
        PyObject* v = value.get();
        if (v == Py_None) return CellInput{};
        // Exact floats only. Subclasses such as numpy.float64 take the longer way and are read
        // through their float slot below.
        if (PyFloat_CheckExact(v)) return number_cell(PyFloat_AsDouble(v));
        // Must precede the integer test: bool is a subclass of int, and True would otherwise be
        // written as the number 1.
        if (PyBool_Check(v))
            return CellInput{write::cell::Bool{static_cast<std::uint8_t>(v == Py_True ? 1 : 0)}};
        if (PyUnicode_Check(v)) return text_cell(v);
        if (PyLong_Check(v)) return integer_cell(v);
        if (!is_dict(v)) break;
        // Looked for before "value", so a dictionary with both is read as rich text.
        const Alias rich = BELVO_TRY(first_present(v, {"rich", "runs"}));
        if (rich.value) {
            if (context.needs_styles) *context.needs_styles = true;
            return CellInput{write::cell::RichText{BELVO_TRY(parse_rich_text(v))}};
        }
        Ref inner = BELVO_TRY(dict_item(v, "value"));
        // A dictionary with neither rich text nor "value" leaves the loop and ends up as the text
        // of its `str`.
        if (!inner) break;
        value = std::move(inner);
    }
    PyObject* v = value.get();
    // Bytes and leftover dictionaries skip every reading below and are written as their `str`, so
    // b"ab" becomes the text b'ab'.
    if (!PyBytes_Check(v) && !is_dict(v)) {
        // Before the number and date readings: pd.NaT is a datetime, numpy.bool_ has a float
        // value and numpy.timedelta64 an integer one.
        if (BELVO_TRY(is_pandas_missing(v))) return CellInput{};
        if (BELVO_TRY(is_instance_of(v, g_datetime64_type, g_numpy, "datetime64"))) {
            const auto serial = BELVO_TRY(datetime64_serial(v));
            if (!serial) return CellInput{};
            return date_cell(*serial, context);
        }
        if (BELVO_TRY(is_instance_of(v, g_timedelta64_type, g_numpy, "timedelta64"))) {
            const auto days = BELVO_TRY(timedelta64_days(v));
            if (!days) return CellInput{};
            return serial_cell(*days, write::cell::SerialKind::Duration, context);
        }
        if (BELVO_TRY(is_instance_of(v, g_numpy_bool_type, g_numpy, "bool_"))) {
            const int truth = PyObject_IsTrue(v);
            if (truth < 0) return fail();
            return CellInput{write::cell::Bool{static_cast<std::uint8_t>(truth)}};
        }
        PyObject* timedelta = BELVO_TRY(datetime_type(g_timedelta_type, "timedelta"));
        if (PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(timedelta)))
            return serial_cell(BELVO_TRY(timedelta_days(v)), write::cell::SerialKind::Duration,
                               context);
        PyObject* time = BELVO_TRY(datetime_type(g_time_type, "time"));
        if (PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(time)))
            return serial_cell(BELVO_TRY(time_of_day(v)), write::cell::SerialKind::TimeOfDay,
                               context);
        // Takes whatever offers `__float__`, such as decimal.Decimal or numpy.float32. NumPy
        // integers have this slot as well, so they are read here and not through `__index__`.
        if (has_number_slot(v, Py_nb_float)) {
            const double d = PyFloat_AsDouble(v);
            if (d == -1.0 && PyErr_Occurred()) return fail();
            return number_cell(d);
        }
        // For types that offer `__index__` but no `__float__`. The result is a true int, so the
        // handling of very large integers applies to it as well.
        if (has_number_slot(v, Py_nb_index)) {
            Ref index = BELVO_TRY(checked(PyNumber_Index(v)));
            return integer_cell(index.get());
        }
        PyObject* date = BELVO_TRY(datetime_type(g_date_type, "date"));
        // datetime is a subclass of date, so this one test admits both; the second test only
        // decides whether the clock fields are read.
        if (PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(date))) {
            PyObject* datetime = BELVO_TRY(datetime_type(g_datetime_type, "datetime"));
            const bool with_time =
                PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(datetime)) != 0;
            return date_cell(BELVO_TRY(date_serial(v, with_time)), context);
        }
    }
    std::string text = BELVO_TRY(rendered_text(v, Render::Str));
    // This text does not go through `text_input`, so an object whose `str` looks like an error
    // code stays text.
    BELVO_CHECK(cut_long_text(text));
    return CellInput{write::cell::Text{std::move(text)}};
}

// Asks NumPy for the parts of the dtype: "datetime64[10ms]" gives the unit "ms" and the count 10.
// An unknown unit is not an error here; `unit` stays null and the caller must check it.
PyResult<Datetime64Unit> datetime64_unit(PyObject* dtype) {
    Ref numpy = BELVO_TRY(checked(PyImport_ImportModule("numpy")));
    Ref data = BELVO_TRY(checked(PyObject_CallMethod(numpy.get(), "datetime_data", "O", dtype)));
    if (!PyTuple_Check(data.get()) || PyTuple_Size(data.get()) != 2)
        return value_error("numpy.datetime_data did not return (unit, count)");
    Datetime64Unit out;
    // PyTuple_GetItem lends its items, so `data` has to outlive both reads.
    out.name = BELVO_TRY(utf8_text(PyTuple_GetItem(data.get(), 0)));
    out.count = BELVO_TRY(to_i64(PyTuple_GetItem(data.get(), 1)));
    // The pointer refers to the static table, so it stays valid however long the result is kept.
    for (const TickUnit& u : kTickUnits)
        if (u.name == out.name) out.unit = &u;
    return out;
}

namespace {

// `raw` ticks of `unit` as ticks of its base unit (weeks as days), or none on overflow.
std::optional<std::int64_t> unit_ticks(std::int64_t raw, const Datetime64Unit& unit) {
    // A raw 3 in units of 10 ms gives 30 ms, and a raw 2 in weeks gives 14 days. Both products are
    // checked, as signed overflow is undefined in C++.
    std::int64_t ticks = 0;
    if (__builtin_mul_overflow(raw, unit.count, &ticks)) return std::nullopt;
    if (unit.unit->name == "W" && __builtin_mul_overflow(ticks, std::int64_t{7}, &ticks))
        return std::nullopt;
    return ticks;
}

// Ticks of a unit of fixed length as whole days and the fraction of the next.
std::pair<std::int64_t, double> split_ticks(std::int64_t ticks, const TickUnit& unit) {
    // Below picoseconds a day holds more ticks than 64 bits count; whole picoseconds.
    const std::int64_t counted = calendar::split_days(ticks, unit.divisor).days;
    // 36 ticks of "h" give one whole day and 12 / 24 = 0.5. Days and fraction stay apart so that
    // the caller can turn the days into a calendar date exactly.
    const auto [days, of_day] = calendar::split_days(counted, unit.per_day);
    return {days, static_cast<double>(of_day) / static_cast<double>(unit.per_day)};
}

}  // namespace

// `unit.unit` must not be null, and NaT must be sorted out beforehand: here it would be read as an
// ordinary count.
std::optional<double> timedelta64_ticks_days(std::int64_t raw, const Datetime64Unit& unit) {
    // Years and months have no fixed number of days.
    if (unit.unit->per_day == 0) return std::nullopt;
    const auto ticks = unit_ticks(raw, unit);
    if (!ticks) return std::nullopt;
    const auto [days, fraction] = split_ticks(*ticks, *unit.unit);
    return static_cast<double>(days) + fraction;
}

// Has the same preconditions as the timedelta version. Years and months are counted on the
// calendar from 1970, and fixed units as days from 1970-01-01; both ways meet in a year, month and
// day.
std::optional<double> datetime64_ticks_serial(std::int64_t raw, const Datetime64Unit& unit) {
    const TickUnit& found = *unit.unit;
    const auto counted_ticks = unit_ticks(raw, unit);
    if (!counted_ticks) return std::nullopt;
    const std::int64_t ticks = *counted_ticks;
    std::int64_t year = 0;
    unsigned month = 1, day = 1;
    double fraction = 0.0;
    if (found.per_day == 0) {
        std::int64_t months = ticks;
        if (found.name == "Y" && __builtin_mul_overflow(ticks, std::int64_t{12}, &months))
            return std::nullopt;
        // Months are split into years as ticks are into days: 14 months give one year and index 2,
        // hence 1971-03-01. The day stays 1 and the fraction 0.
        const auto [years, month_index] = calendar::split_days(months, 12);
        year = 1970 + years;
        month = static_cast<unsigned>(month_index) + 1;
    } else {
        const auto [days, of_day] = split_ticks(ticks, found);
        const calendar::Civil civil = calendar::civil_from_days(days);
        year = civil.year;
        month = civil.month;
        day = civil.day;
        fraction = of_day;
    }
    // Must stand before the cast to 32 bits, as 64-bit counts can reach years far beyond that
    // range.
    if (year < 1 || year > 9999) return std::nullopt;
    return write::date_to_serial(static_cast<std::int32_t>(year), month, day) + fraction;
}

// Only dates depend on the workbook's date system. Durations and times of day count from zero and
// go straight to `serial_cell`.
PyResult<CellInput> date_cell(double serial, CellContext context) {
    return serial_cell(BELVO_TRY(workbook_serial(serial, context.date1904)),
                       write::cell::SerialKind::Date, context);
}

// A serial is a plain number that shows as a date or time only through a number format, hence the
// flag. It is only ever set, never cleared, so one flag can serve many cells.
CellInput serial_cell(double serial, write::cell::SerialKind kind, CellContext context) {
    if (context.needs_styles) *context.needs_styles = true;
    return CellInput{write::cell::DateSerial{serial, kind}};
}

// Adds the place to the failure already under way, for example "while reading cell B3 of sheet
// 'Data'", and returns it for the caller to pass on.
std::unexpected<PyFailure> at_cell(std::string_view sheet, std::uint32_t row,
                                   std::uint32_t column) {
    return with_note(
        cat("while reading cell ", column_letters(column), row, " of sheet '", sheet, "'"));
}

}  // namespace belvo::py

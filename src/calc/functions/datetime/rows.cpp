// The date and time family's rows, the working-day functions first.
#include "calc/functions/datetime/handlers.hpp"
#include "calc/functions/families.hpp"

namespace belvo::calc {

namespace {

using namespace datetime;

constexpr FunctionSpec kRows[] = {
    {"NETWORKDAYS", 2, 3, {&count_days, Weekend::SaturdaySunday}, kPlain, "vvw"},
    {"NETWORKDAYS.INTL", 2, 4, {&count_days, Weekend::Argument}, kPlain, "vvvw"},
    {"WORKDAY", 2, 3, {&shift_days, Weekend::SaturdaySunday}, kPlain, "vvw"},
    {"WORKDAY.INTL", 2, 4, {&shift_days, Weekend::Argument}, kPlain, "vvvw"},
    {"YEARFRAC", 2, 3, &yearfrac, kPlain},
    {"DAYS360", 2, 3, &days360, kPlain},
    {"WEEKNUM", 1, 2, &weeknum, kPlain},
    {"ISOWEEKNUM", 1, 1, &isoweeknum, kPlain},
    {"TIMEVALUE", 1, 1, &timevalue, kPlain},
    {"DATE", 3, 3, &date, kPlain},
    {"TODAY", 0, 0, &today, kVolatile},
    {"NOW", 0, 0, &now, kVolatile},
    {"YEAR", 1, 1, &year, kPlain},
    {"MONTH", 1, 1, &month, kPlain},
    {"DAY", 1, 1, &day, kPlain},
    {"HOUR", 1, 1, &hour, kPlain},
    {"MINUTE", 1, 1, &minute, kPlain},
    {"SECOND", 1, 1, &second, kPlain},
    {"TIME", 3, 3, &time, kPlain},
    {"WEEKDAY", 1, 2, &weekday, kPlain},
    {"EDATE", 2, 2, &edate, kPlain},
    {"EOMONTH", 2, 2, &eomonth, kPlain},
    {"DATEDIF", 3, 3, &datedif, kPlain},
    {"DATEVALUE", 1, 1, &datevalue, kPlain},
    {"DAYS", 2, 2, &days, kPlain},
};

}  // namespace

std::span<const FunctionSpec> datetime_rows() {
    return kRows;
}

}  // namespace belvo::calc

// Date serials of the writer's cells and the dates a 1904 workbook refuses.
#include "write/model/dates.hpp"

#include <cmath>

#include "base/calendar.hpp"
#include "base/strcat.hpp"

namespace belvo::write {

namespace {

const double kFirst1904Serial = static_cast<double>(calendar::serial_from_civil(
    1904, 1, 1, calendar::DateSystem::k1900));

}  // namespace

double date_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    return serial_of_days(calendar::days_from_civil(year, month, day));
}

double datetime_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day,
                          std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                          std::uint32_t microsecond) {
    const double fraction =
        ((hour / 24.0 + minute / 1440.0) + second / 86400.0) + microsecond / 86400000000.0;
    return fraction + date_to_serial(year, month, day);
}

double serial_of_days(std::int64_t days, double fraction) {
    return static_cast<double>(calendar::serial_from_days(days, calendar::DateSystem::k1900)) +
           fraction;
}

double stored_serial(const cell::DateSerial& value, calendar::DateSystem system) {
    if (value.kind != cell::SerialKind::Date) return value.serial;
    return calendar::rebase_serial_1900(value.serial, system);
}

std::string_view serial_format(const cell::DateSerial& value) {
    switch (value.kind) {
        case cell::SerialKind::TimeOfDay:
            return "h:mm:ss";
        case cell::SerialKind::Duration:
            return "[h]:mm:ss";
        case cell::SerialKind::Date:
            break;
    }
    const bool has_time = std::fabs(value.serial - std::trunc(value.serial)) > 1e-12;
    return has_time ? "m/d/yy h:mm" : "mm-dd-yy";
}

WriteResult<double> date_cell_serial(double serial_1900, bool date1904) {
    if (!date1904 || serial_1900 >= kFirst1904Serial) return serial_1900;
    std::string day;
    calendar::append_iso_date(
        day, calendar::days_from_serial(static_cast<std::int64_t>(std::floor(serial_1900)),
                                        calendar::DateSystem::k1900));
    return refuse(cat("the date ", day,
                      " is before 1904-01-01 and cannot be written in a workbook with the 1904 "
                      "date system"));
}

}  // namespace belvo::write

// The writer's rules on dates: the serial a date cell is given, and the dates a workbook's
// date system cannot hold. Cells keep 1900-system serials; the cell writer moves them to
// the workbook's system.
#pragma once

#include <cstdint>
#include <string>

#include "base/calendar.hpp"
#include "write/error.hpp"
#include "write/model/cell_input.hpp"

namespace belvo::write {

// The 1900-system serial of a calendar date, and of a date and time of day.
[[nodiscard]] double date_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day);
[[nodiscard]] double datetime_to_serial(std::int32_t year, std::uint32_t month, std::uint32_t day,
                                        std::uint32_t hour, std::uint32_t minute,
                                        std::uint32_t second, std::uint32_t microsecond);

// The 1900-system serial of a day counted from 1970-01-01, plus a fraction of a day.
[[nodiscard]] double serial_of_days(std::int64_t days, double fraction = 0.0);

// The serial a date cell is given: a 1904 workbook cannot hold a day before 1904-01-01.
[[nodiscard]] WriteResult<double> date_cell_serial(double serial_1900, bool date1904);

// The number a serial cell holds in a workbook of `system`: a date moved to it, a time of
// day or a duration as given.
[[nodiscard]] double stored_serial(const cell::DateSerial& value, calendar::DateSystem system);

// The number format a serial cell is shown with when its own format is General: a date
// "mm-dd-yy" (with a time of day "m/d/yy h:mm"), a time of day "h:mm:ss", a duration
// "[h]:mm:ss" (all built-in formats).
[[nodiscard]] std::string_view serial_format(const cell::DateSerial& value);

}  // namespace belvo::write

// The writer's rules on dates: the serial a date cell is given, and the dates a workbook's
// date system cannot hold. Cells keep 1900-system serials; the cell writer moves them to
// the workbook's system.
#pragma once

#include <cstdint>
#include <string>

#include "write/error.hpp"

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

}  // namespace belvo::write

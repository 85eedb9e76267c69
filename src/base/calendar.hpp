// The one calendar of the system: date serials of the 1900 and 1904 systems, the ISO 8601
// texts some formats store instead, and the text forms of dates and date-times, for the
// reader API and for the Arrow layer's casts alike. All values count from
// 1970-01-01T00:00:00, computed in integers over the proleptic Gregorian calendar; the
// serial conversions check every result against the range of years the system
// represents (-262143 to 262142) instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace belvo::calendar {

inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int64_t kMsPerDay = kSecondsPerDay * 1000;

// The two ways a workbook counts its days. The 1900 system calls 1900-01-01 day 1 and
// invents a 1900-02-29 (serial 60), so the days before 1900-03-01 sit one lower than a
// plain count from 1899-12-30; the 1904 system counts from 1904-01-01 (serial 0) and has
// no invented day. Both continue below their first day with negative serials.
enum class DateSystem : std::uint8_t { k1900, k1904 };

inline constexpr DateSystem date_system(bool is_1904) {
    return is_1904 ? DateSystem::k1904 : DateSystem::k1900;
}

// Days since 1970-01-01 of a calendar date (month 1-12, day 1-31; not validated).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// The calendar date of a day count; exact for every int64 day count a timestamp can give.
Civil civil_from_days(std::int64_t days);

// A count of ticks split into whole days, rounded toward the past, and the ticks left
// in the last day (0 to ticks_per_day - 1).
struct DaysAndTicks {
    std::int64_t days;
    std::int64_t ticks_of_day;
};
DaysAndTicks split_days(std::int64_t ticks, std::int64_t ticks_per_day);

// A date-time text in the ISO 8601 forms Arrow reads: "YYYY-MM-DD", optionally followed
// by 'T' or ' ' and HH, HH:MM, HH:MM:SS or HH:MM:SS.f with one to nine digits of
// fraction, then optionally a zone designator: "Z", or '+' or '-' and HH, HHMM or HH:MM.
struct IsoTimestamp {
    std::int64_t days;          // since 1970-01-01, of the local date as written
    std::int64_t nanos_of_day;  // of the local time as written
    int fraction_digits;        // as written, 0 to 9
    bool has_zone;              // a zone designator was written
    std::int64_t zone_minutes;  // its offset east of UTC ("Z" is 0)
};
std::optional<IsoTimestamp> parse_iso_timestamp(std::string_view text);

// The serial of a time stamp's local date and time as written (its zone is not applied).
double serial_from_timestamp(const IsoTimestamp& ts, DateSystem system);

// The serial of a day counted from 1970-01-01.
std::int64_t serial_from_days(std::int64_t days, DateSystem system);

// The day of a whole serial, counted from 1970-01-01: the inverse of serial_from_days. The
// 1900 system's invented day (serial 60) reads as 1900-02-28.
std::int64_t days_from_serial(std::int64_t serial, DateSystem system);

// The serial of a year, month (1-12) and day as spreadsheet date functions count them: the
// day may lie outside the month (counted on from its first day), and the 1900 system's
// 1900-02-29 is its invented serial 60.
std::int64_t serial_from_civil(std::int64_t year, unsigned month, std::int64_t day,
                               DateSystem system);

// The date a spreadsheet shows for a whole serial: the day of days_from_serial, except
// that the 1900 system shows serial 0 as 1900-01-00 and 60 as 1900-02-29.
Civil civil_from_serial(std::int64_t serial, DateSystem system);

// The days of a month (1-12) as the serials count them: February 1900 has the invented
// 29th in the 1900 system.
unsigned month_length(std::int64_t year, unsigned month, DateSystem system);
// Whether a year has a 29 February as the serials count it (1900 does in the 1900 system).
bool is_leap_year(std::int64_t year, DateSystem system);

// 9999-12-31, the last day a spreadsheet date reaches, as a serial of `system`.
inline constexpr std::int64_t last_spreadsheet_serial(DateSystem system) {
    return system == DateSystem::k1904 ? 2'957'003 : 2'958'465;
}

// A whole serial moved by a signed number of months, the day clamped to the target month;
// with `keep_month_end` the last day of a month moves to the last day of the target month.
std::int64_t add_months_clamped(std::int64_t serial, std::int64_t months, bool keep_month_end,
                                DateSystem system);

// A 1900-system serial as the same moment in `system`.
double rebase_serial_1900(double serial_1900, DateSystem system);

// A date serial, time of day as the fraction, as milliseconds since 1970-01-01. None when
// the result is not finite or lies outside the representable years.
std::optional<std::int64_t> serial_to_unix_ms(double serial, bool is_1904);

// A serial as an elapsed time: days times 86,400,000, rounded half away from zero.
std::optional<std::int64_t> serial_to_duration_ms(double serial);

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction of a second (cut to milliseconds).
std::optional<std::int64_t> parse_iso_datetime_ms(std::string_view text);

// "YYYY-MM-DD".
std::optional<std::int64_t> parse_iso_date_days(std::string_view text);

// "PT{h}H{m}M{s}S" with an optional fraction of a second, read as a time of day.
std::optional<std::int64_t> parse_iso_duration_ms(std::string_view text);

// "YYYY-MM-DD HH:MM:SS", then "." and three digits when the milliseconds are not zero.
// Years outside 0..9999 carry a sign and at least four digits.
std::string format_datetime_ms(std::int64_t unix_ms);

// "YYYY-MM-DD" as Arrow writes a date: a year before 1 with '-' and a year beyond 9999
// in as many digits as it needs.
void append_iso_date(std::string& out, std::int64_t days);

// "YYYY-MM-DD HH:MM:SS" as Arrow writes a time stamp of `ticks` counts of
// 10^-fraction_digits seconds: the date as append_iso_date writes it, then "." and
// `fraction_digits` digits when that is above 0.
void append_iso_timestamp(std::string& out, std::int64_t ticks, int fraction_digits);

// Whole days of a millisecond time stamp, rounded toward the past.
inline std::int64_t floor_days(std::int64_t unix_ms) {
    return unix_ms >= 0 ? unix_ms / kMsPerDay : -((-(unix_ms + 1)) / kMsPerDay) - 1;
}

}  // namespace belvo::calendar

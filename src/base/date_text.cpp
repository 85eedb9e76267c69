// Reading date and time texts into serials, and the weekday and day-clamp arithmetic.
#include "base/date_text.hpp"

#include <cmath>

#include "base/text.hpp"

namespace belvo::calendar {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// One or two digits at `pos`, moving past every digit there; more than two fail.
std::optional<int> digit_run(std::string_view s, std::size_t& pos) {
    const std::size_t first = pos;
    int value = 0;
    while (pos < s.size() && is_digit(s[pos])) {
        if (pos - first < 3) value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    const std::size_t n = pos - first;
    if (n < 1 || n > 2) return std::nullopt;
    return value;
}

// Exactly two digits after a ':' at `pos`.
std::optional<int> two_digits_after_colon(std::string_view s, std::size_t& pos) {
    if (pos + 3 > s.size() || s[pos] != ':' || !is_digit(s[pos + 1]) || !is_digit(s[pos + 2]))
        return std::nullopt;
    const int v = (s[pos + 1] - '0') * 10 + (s[pos + 2] - '0');
    pos += 3;
    return v;
}

bool has_colon(std::string_view s, std::size_t pos) {
    return pos < s.size() && s[pos] == ':';
}

// A time running from `pos` to the end of `s`, as a fraction of a day.
std::optional<double> parse_time(std::string_view s, std::size_t pos,
                                 const DateTextOptions& options) {
    if (pos >= s.size() || !is_digit(s[pos])) return std::nullopt;
    const auto hour = digit_run(s, pos);
    if (!hour) return std::nullopt;
    int h = *hour;
    bool has_minutes = false;
    int m = 0;
    int sec = 0;
    if (has_colon(s, pos)) {
        const auto mm = two_digits_after_colon(s, pos);
        if (!mm) return std::nullopt;
        m = *mm;
        has_minutes = true;
        if (has_colon(s, pos)) {
            const auto ss = two_digits_after_colon(s, pos);
            if (!ss) return std::nullopt;
            sec = *ss;
        }
    }
    if (pos < s.size() && is_digit(s[pos])) return std::nullopt;
    std::string_view rest = s.substr(pos);
    if (!options.meridiem) {
        if (!rest.empty()) return std::nullopt;
    } else {
        while (!rest.empty() && is_blank(rest.front()))
            rest.remove_prefix(1);
        rest = trim_white_space(rest);
    }
    if (m > 59 || sec > 59) return std::nullopt;
    if (rest.empty()) {
        if (!has_minutes || h > 24) return std::nullopt;
        if (h == 24) {
            if (m != 0 || sec != 0) return std::nullopt;
            if (!options.hour_24_is_one_day) h = 0;
        }
    } else {
        if (rest.size() != 2 || ascii_lower(rest[1]) != 'm') return std::nullopt;
        const char half = ascii_lower(rest[0]);
        if ((half != 'a' && half != 'p') || h < 1 || h > 12) return std::nullopt;
        if (half == 'a' && h == 12) h = 0;
        if (half == 'p' && h < 12) h += 12;
    }
    return m / 1440.0 + h / 24.0 + sec / 86400.0;
}

}  // namespace

std::int64_t clamp_serial_day(double serial) {
    const double t = std::trunc(serial);
    if (std::isnan(t)) return 0;
    if (t > static_cast<double>(kSerialDayClamp)) return kSerialDayClamp;
    if (t < -static_cast<double>(kSerialDayClamp)) return -kSerialDayClamp;
    return static_cast<std::int64_t>(t);
}

unsigned weekday_of_serial(std::int64_t serial, DateSystem system) {
    const std::int64_t r = (system == DateSystem::k1904 ? serial + 5 : serial - 1) % 7;
    return static_cast<unsigned>(r < 0 ? r + 7 : r);
}

std::optional<DateTimeText> parse_date_time_text(std::string_view text, DateSystem system,
                                                 const DateTextOptions& options) {
    const std::string_view s = trim_white_space(text);
    if (s.empty()) return std::nullopt;
    const auto time_alone = [&]() -> std::optional<DateTimeText> {
        const auto t = parse_time(s, 0, options);
        if (!t) return std::nullopt;
        return DateTimeText{false, 0, *t};
    };
    if (s.size() < 5 || !is_digit(s[0]) || !is_digit(s[1]) || !is_digit(s[2]) || !is_digit(s[3]) ||
        (s[4] != '-' && s[4] != '/'))
        return time_alone();
    const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    const char sep = s[4];
    std::size_t pos = 5;
    const auto month = digit_run(s, pos);
    if (!month || pos >= s.size() || s[pos] != sep) return time_alone();
    ++pos;
    const auto day = digit_run(s, pos);
    if (!day || *month < 1 || *month > 12) return time_alone();
    if (*day < 1 || static_cast<unsigned>(*day) > month_length(year, *month, system))
        return time_alone();
    DateTimeText out{true, serial_from_civil(year, static_cast<unsigned>(*month), *day, system), 0};
    if (pos == s.size()) return out;
    const std::size_t sep_at = pos;
    if (s[pos] == 'T') {
        ++pos;
    } else {
        while (pos < s.size() && is_blank(s[pos]))
            ++pos;
    }
    if (pos == sep_at) return std::nullopt;
    if (pos == s.size()) {
        if (options.bare_separator_after_date) return out;
        return std::nullopt;
    }
    const auto t = parse_time(s, pos, options);
    if (!t) return std::nullopt;
    out.time = *t;
    return out;
}

}  // namespace belvo::calendar

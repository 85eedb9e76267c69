// Numbers in words: Thai baht and satang, and Chinese numerals in three styles.
#include <array>
#include <cmath>
#include <string>

#include "base/number_text.hpp"
#include "calc/args.hpp"
#include "calc/functions/format/handlers.hpp"

namespace belvo::calc::format {

namespace {

constexpr std::array<std::string_view, 10> kThaiDigits = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่",
                                                          "ห้า",  "หก",  "เจ็ด", "แปด", "เก้า"};
// Hundred-thousands, ten-thousands, thousands, hundreds.
constexpr std::array<std::string_view, 4> kThaiPlaces = {"แสน", "หมื่น", "พัน", "ร้อย"};
constexpr std::string_view kThaiTen = "สิบ";
constexpr std::string_view kThaiTwenty = "ยี่สิบ";
constexpr std::string_view kThaiUnitOne = "เอ็ด";
constexpr std::string_view kThaiMillion = "ล้าน";

// One group of up to six digits.
void append_thai_group(std::string& out, std::uint64_t g) {
    const std::uint64_t digits[6] = {g / 100000 % 10, g / 10000 % 10, g / 1000 % 10,
                                     g / 100 % 10,    g / 10 % 10,    g % 10};
    for (int p = 0; p < 4; ++p) {
        if (digits[p] == 0) continue;
        out += kThaiDigits[digits[p]];
        out += kThaiPlaces[static_cast<std::size_t>(p)];
    }
    if (digits[4] == 1) {
        out += kThaiTen;
    } else if (digits[4] == 2) {
        out += kThaiTwenty;
    } else if (digits[4] != 0) {
        out += kThaiDigits[digits[4]];
        out += kThaiTen;
    }
    if (digits[5] == 1) {
        out += g >= 10 ? kThaiUnitOne : kThaiDigits[1];
    } else if (digits[5] != 0) {
        out += kThaiDigits[digits[5]];
    }
}

void append_thai_number(std::string& out, std::uint64_t a) {
    if (a == 0) {
        out += kThaiDigits[0];
        return;
    }
    std::uint64_t groups[4];
    int count = 0;
    for (; a > 0; a /= 1'000'000)
        groups[count++] = a % 1'000'000;
    for (int i = count; i-- > 0;) {
        if (groups[i] == 0) continue;
        append_thai_group(out, groups[i]);
        for (int m = 0; m < i; ++m)
            out += kThaiMillion;
    }
}

struct ChineseSet {
    std::array<std::string_view, 10> digits;
    std::array<std::string_view, 4> units;
    std::array<std::string_view, 5> groups;
};

constexpr ChineseSet kOrdinary = {{"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"},
                                  {"", "十", "百", "千"},
                                  {"", "万", "亿", "兆", "京"}};
constexpr ChineseSet kFinancial = {{"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"},
                                   {"", "拾", "佰", "仟"},
                                   {"", "萬", "億", "兆", "京"}};

// Digits most significant first, at most 20.
std::string chinese_number_words(std::string_view digits, const ChineseSet& set, bool short_ten) {
    const std::size_t n = digits.size();
    std::size_t first = 0;
    while (first < n && digits[first] == '0')
        ++first;
    if (first == n) return std::string(set.digits[0]);
    // The lowest non-zero position of each group.
    int lowest[5] = {-1, -1, -1, -1, -1};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = n - 1 - i;
        if (digits[i] != '0') lowest[p / 4] = static_cast<int>(p);
    }
    std::string out;
    bool zero_pending = false;
    for (std::size_t i = first; i < n; ++i) {
        const std::size_t p = n - 1 - i;
        const int d = digits[i] - '0';
        if (d == 0) {
            zero_pending = true;
            continue;
        }
        if (zero_pending) out += set.digits[0];
        zero_pending = false;
        if (short_ten && i == first && d == 1 && p % 4 == 1) {
            out += set.units[1];
        } else {
            out += set.digits[static_cast<std::size_t>(d)];
            out += set.units[p % 4];
        }
        if (lowest[p / 4] == static_cast<int>(p)) out += set.groups[p / 4];
    }
    return out;
}

}  // namespace

EvalResult bahttext(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const double satang_total = std::round(std::fabs(x) * 100);
    const double baht = std::floor(satang_total / 100);
    if (!(baht < 18446744073709551616.0)) return std::unexpected(ErrorKind::Num);
    auto whole = static_cast<std::uint64_t>(baht);
    auto satang = static_cast<std::uint64_t>(std::fmod(satang_total, 100));
    if (satang >= 100) {
        satang = 0;
        ++whole;
    }
    std::string out;
    if (x < 0) out += "ลบ";
    append_thai_number(out, whole);
    out += "บาท";
    if (satang == 0) {
        out += "ถ้วน";
    } else {
        append_thai_number(out, satang);
        out += "สตางค์";
    }
    return Value::text(out);
}

EvalResult numberstring(const EvalFrame& frame, std::span<const Arg> args) {
    const auto x = BELVO_TRY(number_arg(frame, args[0]));
    const auto type = BELVO_TRY(number_arg(frame, args[1]));
    const double style = std::trunc(type);
    if (!(style >= 1 && style <= 3)) return std::unexpected(ErrorKind::Value);
    const double m = std::trunc(x);
    std::string digits = "0";
    if (m != 0) {
        const ShortestDigits s = shortest_digits(std::fabs(m));
        digits.assign(s.digits, static_cast<std::size_t>(s.count));
        digits.append(static_cast<std::size_t>(s.point - s.count), '0');
    }
    std::string out = m < 0 ? "-" : "";
    if (style == 3) {
        for (const char c : digits)
            out += kOrdinary.digits[static_cast<std::size_t>(c - '0')];
        return Value::text(out);
    }
    // Five group units reach 10^20.
    if (digits.size() > 20) return std::unexpected(ErrorKind::Num);
    out += style == 1 ? chinese_number_words(digits, kOrdinary, true)
                      : chinese_number_words(digits, kFinancial, false);
    return Value::text(out);
}

}  // namespace belvo::calc::format

// Numbers read as XML Schema reads them (see numbers.hpp). The digits are read from the part's
// own bytes; only a value holding a reference is decoded first.
#include "package/decode/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/number_text.hpp"
#include "base/text.hpp"

#include "package/decode/xml.hpp"

namespace belvo::package {

namespace {

// The decimal digits of an integer as XML Schema writes one: white space around it dropped,
// then an optional sign. `negative` is set for a '-'.
struct Signed {
    // A view into the text handed to signed_digits, so it lives only as long as that text. Leading
    // zeros stay: "-007" gives "007" with `negative` set.
    std::string_view digits;
    bool negative = false;
};

// Takes one sign at most, since whatever follows it must be digits: "+-5" and "1 2" give none, as
// do "" and a lone "+". A result therefore holds at least one digit, which the callers below rely
// on. Size is not judged here.
std::optional<Signed> signed_digits(std::string_view text) {
    text = trim_xml_space(text);
    Signed out;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        out.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    out.digits = text;
    return out;
}

// True for an empty view as well, though signed_digits never hands one over.
bool is_zero(std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
}

// Digits already checked, fitting 32 bits.
std::optional<std::uint32_t> digits_u32(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so `value` is within 32 bits before every multiplication and
        // the 64-bit sum cannot wrap, however long the text. "4294967296" is refused at its last
        // digit, while leading zeros cost nothing.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The text of `raw` as XML reads it where it holds a reference; `raw` itself otherwise.
std::string_view decoded(RawText raw, std::string& scratch) {
    // The view may lie in `scratch`, so the caller keeps that string alive and unchanged while it
    // uses the result.
    return holds_reference(raw.bytes) ? decode_xml_text(raw, scratch) : raw.bytes;
}

std::optional<std::uint32_t> xml_u32(std::string_view text) {
    const auto number = signed_digits(text);
    // The sign alone does not refuse a text: "-0" goes on and reads as 0, "-1" gives none.
    if (!number || (number->negative && !is_zero(number->digits))) return std::nullopt;
    return digits_u32(number->digits);
}

std::optional<std::int64_t> xml_integer(std::string_view text) {
    const auto number = signed_digits(text);
    if (!number) return std::nullopt;
    const auto magnitude = digits_u32(number->digits);
    if (!magnitude) return std::nullopt;
    // Widened to 64 bits before the sign is applied: negated as a 32-bit unsigned value, 2 would
    // become 4294967294 instead of -2.
    return number->negative ? -std::int64_t{*magnitude} : std::int64_t{*magnitude};
}

// Differs from xml_u32 in that a number too large is still an index: it is clamped, and only text
// that is no unsigned integer gives none.
std::optional<TableIndex> table_index(std::string_view text) {
    const auto number = signed_digits(text);
    if (!number || (number->negative && !is_zero(number->digits))) return std::nullopt;
    std::uint64_t value = 0;
    // Once past 32 bits the value stays there: the digits were checked already.
    for (const char c : number->digits)
        if (value <= UINT32_MAX) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    const std::string_view digits = number->digits;
    // For "007" the first non-zero digit is at 2, leaving "7". For "000" the search finds nothing
    // and the minimum falls back to the last position, leaving "0". There is at least one digit,
    // so `size() - 1` cannot wrap.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    // "4294967296" gets the value 4294967295 here, while `digits` still shows the number as
    // written.
    return TableIndex{static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX)),
                      digits.substr(first)};
}

}  // namespace

// Does not go through signed_digits, which would also let white space and "-0" pass.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return digits_u32(digits);
}

std::optional<std::uint32_t> read_xml_u32(RawText raw) {
    std::string scratch;
    // A local buffer is enough because the result is a number, not a view into the text.
    return xml_u32(decoded(raw, scratch));
}

std::optional<std::uint32_t> parse_xml_u32(std::string_view text) {
    return xml_u32(text);
}

std::optional<std::int64_t> read_xml_integer(RawText raw) {
    std::string scratch;
    return xml_integer(decoded(raw, scratch));
}

std::optional<std::int64_t> read_xml_long(RawText raw) {
    std::string scratch;
    // Not read through xml_integer, whose 32-bit magnitude would refuse a value such as
    // 5000000000.
    return parse_i64(trim_xml_space(decoded(raw, scratch)));
}

// Nearly every index is up to nine plain digits without a leading zero, which never pass 32
// bits: one short loop.
std::optional<TableIndex> plain_table_index(std::string_view text) {
    // Ten digits could reach 9999999999, past 32 bits; nine end at 999999999, so the loop needs no
    // overflow test.
    constexpr std::size_t kSafeDigits = 9;
    // None here means "not plain", not "no number": the callers then try table_index. A leading
    // zero is left to it so that `text` can serve as `digits` unstripped; "0" itself is taken.
    if (text.empty() || text.size() > kSafeDigits || (text[0] == '0' && text.size() != 1))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char d : text) {
        if (d < '0' || d > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
    }
    return TableIndex{value, text};
}

std::optional<TableIndex> read_table_index(RawText raw, std::string& scratch) {
    // Tried on the undecoded bytes: a '&' fails the digit test, so text with a reference falls
    // through to decoding. On this path `digits` points into the part's bytes, not into `scratch`.
    if (const auto plain = plain_table_index(raw.bytes)) return plain;
    return table_index(decoded(raw, scratch));
}

std::optional<TableIndex> parse_table_index(std::string_view text) {
    if (const auto plain = plain_table_index(text)) return plain;
    return table_index(text);
}

std::optional<double> parse_double_text(std::string_view text) {
    // A '(' is refused before parse_decimal sees the text, so "nan(1)" is no number whatever that
    // function accepts. Nothing is trimmed here; the readers below do that first.
    if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
    if (text[0] == '+') {
        text.remove_prefix(1);
        // Once the '+' is gone, "+-5" would look like a plain -5.
        if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    }
    const auto parsed = parse_decimal(text);
    if (!parsed) return std::nullopt;
    return parsed->value;
}

namespace {

// A decimal with an optional exponent, as XML Schema's double spells one (its special values
// aside).
bool is_xsd_decimal(std::string_view t) {
    std::size_t i = 0;
    // Moves the shared position `i` past a run of digits and returns its length, so each call goes
    // on where the last part ended.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
    std::size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // An exponent mark needs a digit after it: "1e" and "1e+" are refused.
        if (digits() == 0) return false;
    }
    // Anything left over refuses the text: "1,5" stops at the comma.
    return i == t.size();
}

// XML Schema's special values of a double, spelled in that letter case ("+INF" as XML Schema
// 1.1 allows).
template <class Float>
std::optional<Float> xsd_special(std::string_view t) {
    if (t == "INF" || t == "+INF") return std::numeric_limits<Float>::infinity();
    if (t == "-INF") return -std::numeric_limits<Float>::infinity();
    // An optional holding NaN still counts as filled, so the callers' test asks whether a name
    // matched, not what the value is.
    if (t == "NaN") return std::numeric_limits<Float>::quiet_NaN();
    return std::nullopt;
}

}  // namespace

std::optional<double> read_xml_double(RawText raw) {
    std::string scratch;
    const std::string_view text = trim_xml_space(decoded(raw, scratch));
    if (const auto special = xsd_special<double>(text)) return special;
    // Checked ahead of the parser so that spellings such as "inf" or "0x1p3" never reach it.
    if (!is_xsd_decimal(text)) return std::nullopt;
    return parse_double_text(text);
}

std::optional<float> read_xml_float(RawText raw) {
    std::string scratch;
    std::string_view text = trim_xml_space(decoded(raw, scratch));
    if (const auto special = xsd_special<float>(text)) return special;
    if (!is_xsd_decimal(text)) return std::nullopt;
    // std::from_chars takes no leading '+'. The text is not empty here, since is_xsd_decimal found
    // a digit in it.
    if (text.front() == '+') text.remove_prefix(1);
    // Read as a float directly: through a double it would be rounded twice.
    float out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // This error covers both too large and too small and leaves `out` untouched, so the value is
    // read again as a double to tell which it was.
    if (ec == std::errc::result_out_of_range) {
        const auto wide = parse_double_text(text);
        if (!wide) return std::nullopt;
        // Past the floats: the infinity of its sign; below them, zero.
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // Compared before the cast, because converting a double beyond the float range is
        // undefined. "1e39" becomes infinity here; "1e-50" passes on and is cast to zero.
        if (std::abs(*wide) > std::numeric_limits<float>::max()) return *wide < 0 ? -kInf : kInf;
        return static_cast<float>(*wide);
    }
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

bool read_xml_flag(RawText raw) {
    std::string scratch;
    const std::string_view text = trim_xml_space(decoded(raw, scratch));
    return text == "1" || text == "true";
}

std::optional<std::string_view> value_text_again(RawText raw, std::string& scratch) {
    const std::string_view text = trim_xml_space(decoded(raw, scratch));
    // Compares address and length, not content: when both match, neither decoding nor trimming
    // changed anything. " 7" comes back as "7", "7" gives none.
    if (text.data() == raw.bytes.data() && text.size() == raw.bytes.size()) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> attr_u32(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    // A missing attribute and one that does not parse both give none, so a caller cannot tell them
    // apart by the result.
    return raw ? read_xml_u32(*raw) : std::nullopt;
}

std::optional<std::int64_t> attr_integer(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    return raw ? read_xml_integer(*raw) : std::nullopt;
}

std::optional<std::int64_t> attr_long(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    return raw ? read_xml_long(*raw) : std::nullopt;
}

// The result's `digits` may point into `tag` or into `scratch`, so both must outlive it.
std::optional<TableIndex> attr_index(std::string_view tag, std::string_view name,
                                     std::string& scratch) {
    const auto raw = find_attr_value(tag, name);
    return raw ? read_table_index(*raw, scratch) : std::nullopt;
}

std::optional<double> attr_double(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return std::nullopt;
    return read_xml_double(*raw);
}

std::optional<float> attr_float(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return std::nullopt;
    return read_xml_float(*raw);
}

std::optional<bool> attr_bool(std::string_view tag, std::string_view name) {
    const auto raw = find_attr_value(tag, name);
    if (!raw) return std::nullopt;
    // A present attribute always gives a value: "yes" reads as false, not as none.
    return read_xml_flag(*raw);
}

bool attr_flag(std::string_view tag, std::string_view name) {
    return attr_bool(tag, name).value_or(false);
}

std::optional<std::uint32_t> element_u32(std::string_view input, std::string_view local_name) {
    // Read once decoded, "&amp;#49;" would be 1.
    std::string data;
    const auto raw = element_character_data(input, local_name, data);
    return raw ? read_xml_u32(*raw) : std::nullopt;
}

std::optional<std::int64_t> element_long(std::string_view input, std::string_view local_name) {
    std::string data;
    // `data` is declared outside the call because the raw text may lie in it until read_xml_long
    // has finished.
    const auto raw = element_character_data(input, local_name, data);
    return raw ? read_xml_long(*raw) : std::nullopt;
}

}  // namespace belvo::package

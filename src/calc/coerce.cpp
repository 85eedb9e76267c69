// The coercions. Number text goes through the base layer's shortest round-trip digits, then
// the engine's own 15-digit rounding on those digits (never on the binary value), so that
// 0.1 + 0.2 reads "0.3" and 2^53 "9.00719925474099E+15".
#include "calc/coerce.hpp"

#include <cmath>
#include <cstddef>

#include "base/number_text.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "calc/meters.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc {

namespace {

constexpr int kSignificantDigits = 15;

Expected<double, ErrorKind> decimal_to_number(std::string_view s) {
    const auto parsed = parse_float_literal(s);
    if (!parsed) return std::unexpected(ErrorKind::Value);
    if (!std::isfinite(parsed->value)) return std::unexpected(ErrorKind::Num);
    return parsed->value;
}

Order order_of(int c) {
    return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
}

// The bytes read up to the first difference weigh as read (count_compared). Kept out of
// compare_values, whose path for numbers sorts run hot: inlined there with the weighing, it
// made a sort of 300,000 numbers 4% slower.
[[gnu::noinline]] Order compare_folded(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) {
            count_compared(i + 1);
            return order_of(x < y ? -1 : 1);
        }
    }
    count_compared(n);
    return order_of(a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0));
}

int variant_rank(ValueTag t) {
    return t == ValueTag::Number ? 0 : (t == ValueTag::Text ? 1 : 2);
}

}  // namespace

Expected<double, ErrorKind> value_to_number(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Number:
            if (!std::isfinite(v.as_number())) return std::unexpected(ErrorKind::Num);
            return v.as_number();
        case ValueTag::Text:
            return text_to_number(v.as_text());
        case ValueTag::Bool:
            return v.as_bool() ? 1.0 : 0.0;
        case ValueTag::Empty:
            return 0.0;
        case ValueTag::Error:
            return std::unexpected(v.as_error());
        case ValueTag::Array:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

Expected<double, ErrorKind> text_to_number(std::string_view text) {
    // Each trailing '%' (white space allowed around it) divides by 100; counted in a loop,
    // so a text of many '%' signs costs no stack.
    std::size_t percents = 0;
    for (;;) {
        text = trim_white_space(text);
        if (text.empty()) return std::unexpected(ErrorKind::Value);
        if (text.back() != '%') break;
        text.remove_suffix(1);
        ++percents;
    }
    auto value = decimal_to_number(text);
    if (value)
        for (std::size_t i = 0; i < percents; ++i)
            *value /= 100;
    return value;
}

std::optional<double> read_finite_decimal(std::string_view text) {
    const auto parsed = parse_float_literal(trim_white_space(text));
    if (!parsed || !std::isfinite(parsed->value)) return std::nullopt;
    return parsed->value;
}

Expected<std::string, ErrorKind> value_to_text(const Value& v) {
    switch (v.tag()) {
        case ValueTag::Number:
            return number_to_text(v.as_number());
        case ValueTag::Text:
            return std::string(v.as_text());
        case ValueTag::Bool:
            return std::string(v.as_bool() ? "TRUE" : "FALSE");
        case ValueTag::Empty:
            return std::string();
        case ValueTag::Error:
            return std::unexpected(v.as_error());
        case ValueTag::Array:
            break;
    }
    return std::unexpected(ErrorKind::Value);
}

std::string number_to_text(double x) {
    if (!std::isfinite(x)) return std::string(cell_error_literal(ErrorKind::Num));
    if (x == 0) return "0";
    const ShortestDigits shortest = shortest_digits(x);
    char digits[kSignificantDigits + 1];
    int n = shortest.count;
    int e = shortest.point;
    for (int i = 0; i < n && i < kSignificantDigits; ++i)
        digits[i] = shortest.digits[i];
    if (n > kSignificantDigits) {
        const bool round_up = shortest.digits[kSignificantDigits] >= '5';
        n = kSignificantDigits;
        if (round_up) {
            int i = n - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits[0] = '1';
                for (int k = 1; k < n; ++k)
                    digits[k] = '0';
                ++e;
            }
        }
    }
    while (n > 1 && digits[n - 1] == '0')
        --n;
    const std::string_view d(digits, static_cast<std::size_t>(n));

    std::string out;
    if (x < 0) out.push_back('-');
    if (e > 15 || -e + n > 18) {
        out.push_back(d[0]);
        if (n > 1) append(out, '.', d.substr(1));
        const int exponent = e - 1;
        const int magnitude = exponent < 0 ? -exponent : exponent;
        append(out, 'E', exponent < 0 ? '-' : '+', magnitude < 10 ? "0" : "", magnitude);
    } else if (e >= n) {
        append(out, d, std::string(static_cast<std::size_t>(e - n), '0'));
    } else if (e <= 0) {
        append(out, "0.", std::string(static_cast<std::size_t>(-e), '0'), d);
    } else {
        append(out, d.substr(0, static_cast<std::size_t>(e)), '.',
               d.substr(static_cast<std::size_t>(e)));
    }
    // Finding the digits takes about as long as a text's block: the text weighs as one made,
    // whether it then gets a block, is measured or only joined into another.
    count_made_text(out.size());
    return out;
}

Expected<Order, ErrorKind> compare_values(const Value& a, const Value& b) {
    if (a.is_error()) return std::unexpected(a.as_error());
    if (b.is_error()) return std::unexpected(b.as_error());
    if (a.is_array() || b.is_array()) return std::unexpected(ErrorKind::Value);
    // An empty side takes the other side's type: FALSE, the empty text, or 0.
    const auto stand_in = [](const Value& other) {
        if (other.is_bool()) return Value::boolean(false);
        if (other.is_text()) return Value::text("");
        return Value::number(0);
    };
    const Value left = a.is_empty() ? stand_in(b) : a;
    const Value right = b.is_empty() ? stand_in(a) : b;
    if (left.tag() != right.tag())
        return order_of(variant_rank(left.tag()) < variant_rank(right.tag()) ? -1 : 1);
    switch (left.tag()) {
        case ValueTag::Number: {
            const double x = left.as_number(), y = right.as_number();
            return order_of(x < y ? -1 : (x > y ? 1 : 0));  // NaN on either side: equal
        }
        case ValueTag::Text:
            return compare_folded(left.as_text(), right.as_text());
        default:
            return order_of(static_cast<int>(left.as_bool()) - static_cast<int>(right.as_bool()));
    }
}

}  // namespace belvo::calc

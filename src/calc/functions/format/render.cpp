// The renderer works section by section on the tokenizer's spans: a section is a date, a
// General, a text or a number section by the tokens it holds, and each kind walks its
// tokens once, in order, so literal text stays exactly where the code puts it. Numbers are
// rounded on their shortest decimal form (1.005 shows as 1.01 at two places).
#include "calc/functions/format/render.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/date_text.hpp"
#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "calc/coerce.hpp"
#include "calc/functions/common/rounding.hpp"
#include "calc/meters.hpp"
#include "package/numfmt/numfmt.hpp"

namespace belvo::calc {

namespace {

using package::numfmt::Token;
using package::numfmt::TokenKind;
using Fail = std::unexpected<ErrorKind>;

const Fail kCannot{ErrorKind::Value};

struct Condition {
    enum class Op : std::uint8_t { Lt, Le, Gt, Ge, Eq, Ne } op;
    double value;

    bool holds(double x) const {
        switch (op) {
            case Op::Lt:
                return x < value;
            case Op::Le:
                return x <= value;
            case Op::Gt:
                return x > value;
            case Op::Ge:
                return x >= value;
            case Op::Eq:
                return x == value;
            default:
                return x != value;
        }
    }
};

// "<=100" and the like, the brackets removed.
std::optional<Condition> parse_condition(std::string_view s) {
    using Op = Condition::Op;
    static constexpr std::pair<std::string_view, Op> kOps[] = {{"<=", Op::Le}, {">=", Op::Ge},
                                                               {"<>", Op::Ne}, {"<", Op::Lt},
                                                               {">", Op::Gt},  {"=", Op::Eq}};
    for (const auto& [text, op] : kOps) {
        if (s.substr(0, text.size()) != text) continue;
        const auto v = read_finite_decimal(s.substr(text.size()));
        if (!v) return std::nullopt;
        return Condition{op, *v};
    }
    return std::nullopt;
}

struct Section {
    std::span<const Token> tokens;
    std::optional<Condition> condition;
    bool date = false;
    bool calendar = false;  // a year, month, day or meridiem: no negative number shows
    char elapsed = 0;       // the largest elapsed unit, 'h', 'm' or 's'
    bool general = false;
    bool text = false;
};

// A unit of time's rank: hours above minutes above seconds.
int unit_rank(char unit) {
    return unit == 'h' ? 3 : unit == 'm' ? 2 : unit == 's' ? 1 : 0;
}

bool is_date_token(TokenKind k) {
    switch (k) {
        case TokenKind::Year:
        case TokenKind::Month:
        case TokenKind::Day:
        case TokenKind::Hour:
        case TokenKind::Minute:
        case TokenKind::Second:
        case TokenKind::Elapsed:
        case TokenKind::AmPm:
            return true;
        default:
            return false;
    }
}

bool is_placeholder(TokenKind k) {
    return k == TokenKind::Zero || k == TokenKind::Hash || k == TokenKind::Question;
}

struct Code {
    std::string_view text;
    std::vector<Token> tokens;
    std::vector<Section> sections;
};

Expected<Code, ErrorKind> parse_code(std::string_view text) {
    Code code{text, package::numfmt::tokenize(text), {}};
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= code.tokens.size(); ++i) {
        if (i < code.tokens.size() && code.tokens[i].kind != TokenKind::Section) continue;
        Section s;
        s.tokens = std::span<const Token>(code.tokens).subspan(begin, i - begin);
        for (const Token& t : s.tokens) {
            if (t.kind == TokenKind::Condition) {
                const std::string_view inside = t.text(text).substr(1, t.size - 2);
                s.condition = parse_condition(inside);
                if (!s.condition) return Fail(ErrorKind::Value);
            }
            s.date = s.date || is_date_token(t.kind);
            s.calendar = s.calendar || t.kind == TokenKind::Year || t.kind == TokenKind::Month ||
                         t.kind == TokenKind::Day || t.kind == TokenKind::AmPm;
            if (t.kind == TokenKind::Elapsed) {
                const char unit = ascii_lower(text[t.begin + 1]);
                if (unit_rank(unit) > unit_rank(s.elapsed)) s.elapsed = unit;
            }
            s.general = s.general || t.kind == TokenKind::General;
            s.text = s.text || t.kind == TokenKind::Text;
        }
        code.sections.push_back(s);
        begin = i + 1;
    }
    if (code.sections.size() > 4) return Fail(ErrorKind::Value);
    return code;
}

// The text a token shows that is neither a placeholder nor a date part; false for a token
// that cannot be shown.
bool append_literal(std::string& out, const Token& t, std::string_view code) {
    const std::string_view s = t.text(code);
    switch (t.kind) {
        case TokenKind::Quoted:
            if (s.size() < 2 || s.back() != '"') return false;
            out += s.substr(1, s.size() - 2);
            return true;
        case TokenKind::Escaped:
            if (s.size() < 2) return false;
            out += s.substr(1);
            return true;
        case TokenKind::Space:
            out.push_back(' ');
            return true;
        case TokenKind::Fill:
            return s.size() >= 2;
        case TokenKind::Color:
        case TokenKind::Condition:
            return true;
        case TokenKind::Locale: {
            // [$€-407]: the currency text before the locale id.
            const std::string_view inside = s.substr(2, s.size() - 3);
            out += inside.substr(0, inside.find('-'));
            return true;
        }
        case TokenKind::Bracket:
        case TokenKind::Section:
            return false;
        default:
            out += s;
            return true;
    }
}

// The columns a shown text takes: one for each character.
std::size_t columns_of(std::string_view shown) {
    return static_cast<std::size_t>(
        std::ranges::count_if(shown, [](char c) { return !is_utf8_continuation(c); }));
}

// ---- Numbers ----

// The decimal digits of a rounded value: the integer digits without leading zeros (empty
// for zero) and the first `places` fraction digits.
struct Digits {
    std::string integer;
    std::string fraction;
};

Digits digits_of(double v, int places, int shift = 0) {
    Digits d;
    if (v == 0) {
        d.fraction.assign(static_cast<std::size_t>(places), '0');
        return d;
    }
    const ShortestDigits s = shortest_digits(v);
    const int point = s.point - shift;
    for (int i = 0; i < point; ++i)
        d.integer.push_back(i < s.count ? s.digits[i] : '0');
    for (int j = 0; j < places; ++j) {
        const int i = point + j;
        d.fraction.push_back(i >= 0 && i < s.count ? s.digits[i] : '0');
    }
    return d;
}

// Where each placeholder of a number section belongs.
enum class Zone : std::uint8_t { None, Integer, Fraction, Exponent, Numerator, Denominator };

struct Layout {
    std::vector<Zone> zone;  // per token of the section
    std::vector<bool> grouping_comma;
    bool grouping = false;
    int scale_commas = 0;
    int percents = 0;
    int integer_places = 0;
    int fraction_places = 0;
    int exponent_places = 0;
    int numerator_places = 0;
    int denominator_places = 0;
    int denominator_zeros = 0;
    bool denominator_blank = false;  // a '?' among the denominator's placeholders
    std::size_t denominator_first = 0;  // token indices of the denominator's placeholders
    std::size_t denominator_last = 0;
    std::int64_t fixed_denominator = 0;
    std::optional<std::size_t> exponent;
    std::optional<std::size_t> slash;
    std::optional<std::size_t> point;
    bool engineering = false;
};

bool is_digit_literal(const Token& t, std::string_view code) {
    return t.kind == TokenKind::Literal && t.size == 1 && code[t.begin] >= '1' &&
           code[t.begin] <= '9';
}

// Text that may stand inside a fraction, between its numerator, slash and denominator.
bool is_inner_literal(const Token& t, std::string_view code) {
    switch (t.kind) {
        case TokenKind::Literal:
            return !is_digit_literal(t, code);
        case TokenKind::Quoted:
        case TokenKind::Escaped:
        case TokenKind::Space:
            return true;
        default:
            return false;
    }
}

Expected<Layout, ErrorKind> lay_out(std::span<const Token> tokens, std::string_view code) {
    Layout l;
    const std::size_t n = tokens.size();
    l.zone.assign(n, Zone::None);
    l.grouping_comma.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const TokenKind k = tokens[i].kind;
        if (k == TokenKind::Percent) ++l.percents;
        if (k == TokenKind::Slash) {
            if (l.slash) return Fail(ErrorKind::Value);
            l.slash = i;
        }
        if (k == TokenKind::Exponent && !l.exponent) l.exponent = i;
        if (k == TokenKind::Point && !l.point && !l.exponent) l.point = i;
    }
    if (l.slash) {
        if (l.exponent || l.point) return Fail(ErrorKind::Value);
        const std::size_t s = *l.slash;
        std::size_t j = s + 1;
        while (j < n && is_inner_literal(tokens[j], code))
            ++j;
        l.denominator_first = j;
        std::string fixed;
        for (; j < n && (is_placeholder(tokens[j].kind) || is_digit_literal(tokens[j], code));
             ++j) {
            l.zone[j] = Zone::Denominator;
            if (is_digit_literal(tokens[j], code) || !fixed.empty()) fixed += tokens[j].text(code);
            if (tokens[j].kind == TokenKind::Zero) ++l.denominator_zeros;
            if (tokens[j].kind == TokenKind::Question) l.denominator_blank = true;
            ++l.denominator_places;
            l.denominator_last = j;
        }
        if (l.denominator_places == 0) return Fail(ErrorKind::Value);
        if (!fixed.empty()) {
            for (const char c : fixed)
                if (c < '0' || c > '9') return Fail(ErrorKind::Value);
            l.fixed_denominator = std::stoll(fixed.substr(0, 9));
        }
        std::size_t first = s;
        while (first > 0 && is_inner_literal(tokens[first - 1], code))
            --first;
        while (first > 0 && is_placeholder(tokens[first - 1].kind))
            l.zone[--first] = Zone::Numerator, ++l.numerator_places;
        if (l.numerator_places == 0) return Fail(ErrorKind::Value);
        for (std::size_t i = 0; i < first; ++i)
            if (is_placeholder(tokens[i].kind)) l.zone[i] = Zone::Integer, ++l.integer_places;
        for (std::size_t i = j; i < n; ++i)
            if (is_placeholder(tokens[i].kind)) return Fail(ErrorKind::Value);
        return l;
    }
    const std::size_t mantissa_end = l.exponent.value_or(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_placeholder(tokens[i].kind)) continue;
        if (i > mantissa_end) {
            l.zone[i] = Zone::Exponent;
            ++l.exponent_places;
        } else if (l.point && i > *l.point) {
            l.zone[i] = Zone::Fraction;
            ++l.fraction_places;
        } else {
            l.zone[i] = Zone::Integer;
            ++l.integer_places;
            if (tokens[i].kind == TokenKind::Hash) l.engineering = true;
        }
    }
    if (l.exponent && l.exponent_places == 0) return Fail(ErrorKind::Value);
    // A comma between integer placeholders groups thousands; commas after the last
    // placeholder of the mantissa, or just before its point, divide by 1,000 each.
    std::size_t last_digit = 0;
    bool any_digit = false;
    for (std::size_t i = 0; i < mantissa_end; ++i)
        if (l.zone[i] == Zone::Integer || l.zone[i] == Zone::Fraction)
            last_digit = i, any_digit = true;
    bool seen_integer = false;
    for (std::size_t i = 0; i < mantissa_end; ++i) {
        if (l.zone[i] == Zone::Integer) seen_integer = true;
        if (tokens[i].kind != TokenKind::Comma) continue;
        std::size_t next = i + 1;
        while (next < mantissa_end && tokens[next].kind == TokenKind::Comma)
            ++next;
        const bool before_point = l.point && next == *l.point;
        if ((any_digit && i > last_digit) || (seen_integer && before_point)) {
            ++l.scale_commas;
            l.grouping_comma[i] = true;  // shows nothing
        } else if (seen_integer && (!l.point || i < *l.point)) {
            l.grouping = true;
            l.grouping_comma[i] = true;
        }
    }
    return l;
}

// Digits `s` spread over the placeholders of one zone, right-aligned: the leftmost takes
// every digit beyond the placeholders, and an unfilled one shows '0', a blank, or nothing.
class ZoneWriter {
  public:
    ZoneWriter(std::string_view digits, int places, bool grouping)
        : digits_(digits), places_(places), grouping_(grouping) {}

    void write(std::string& out, TokenKind kind) {
        const int len = static_cast<int>(digits_.size());
        const int r = places_ - 1 - next_++;
        if (r == places_ - 1)
            for (int i = 0; i < len - places_; ++i)
                put(out, digits_[static_cast<std::size_t>(i)], len - 1 - i);
        if (r < len) {
            put(out, digits_[static_cast<std::size_t>(len - 1 - r)], r);
        } else if (kind == TokenKind::Zero) {
            put(out, '0', r);
        } else if (kind == TokenKind::Question) {
            // A blank digit's separator is blank too, so the columns keep their place.
            out.push_back(' ');
            if (grouping_ && r > 0 && r % 3 == 0) out.push_back(' ');
        }
    }

  private:
    void put(std::string& out, char c, int position) {
        out.push_back(c);
        if (grouping_ && position > 0 && position % 3 == 0) out.push_back(',');
    }

    std::string_view digits_;
    int places_;
    bool grouping_;
    int next_ = 0;
};

// The fraction digits with trailing zeros dropped where '#' or '?' stand.
std::string trimmed_fraction(std::span<const Token> tokens, const Layout& l, std::string digits) {
    std::vector<TokenKind> kinds;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (l.zone[i] == Zone::Fraction) kinds.push_back(tokens[i].kind);
    for (std::size_t j = kinds.size(); j-- > 0;) {
        if (digits[j] != '0' || kinds[j] == TokenKind::Zero) break;
        digits[j] = kinds[j] == TokenKind::Question ? ' ' : '\0';
    }
    return digits;
}

// The fraction n/d nearest f (0 <= f < 2^53) with 1 <= d <= max_d, as doubles measure the
// distance: of two as near, the one of the smaller denominator. A double is exactly m / 2^e,
// so its continued fraction is walked in 128-bit integers, stopping at the first convergent
// that equals f as a double (the simplest such fraction) or before the denominator would pass
// max_d; the nearest fraction is then the last convergent or the last semiconvergent below
// max_d, the two fractions that bracket f most closely. A few dozen steps at most, for any
// number of denominator places.
std::pair<std::int64_t, std::int64_t> nearest_fraction(double f, std::int64_t max_d) {
    using Wide = __int128;
    if (f == 0) return {0, 1};
    // At most half of 1/max_d: 0 is nearer than any other fraction, or as near and simpler.
    if (f * 2.0 * static_cast<double>(max_d) <= 1.0) return {0, 1};
    int exponent = 0;
    const double mantissa = std::frexp(f, &exponent);
    const int shift = 53 - exponent;  // at most 115 above the bound just checked
    if (shift <= 0) return {static_cast<std::int64_t>(f), 1};
    Wide num = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    Wide den = Wide{1} << shift;
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // the convergents before and at the current step
    while (den != 0) {
        const Wide a = num / den;
        if (q1 != 0 && a > (max_d - q0) / q1) break;
        const Wide p2 = p0 + a * p1;
        const Wide q2 = q0 + a * q1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const Wide rest = num - a * den;
        num = den;
        den = rest;
        if (static_cast<double>(p1) / static_cast<double>(q1) == f) break;
    }
    const auto fraction = [](Wide p, Wide q) {
        return std::pair{static_cast<std::int64_t>(p), static_cast<std::int64_t>(q)};
    };
    if (den == 0 || static_cast<double>(p1) / static_cast<double>(q1) == f) return fraction(p1, q1);
    const Wide k = (max_d - q0) / q1;
    const Wide pk = p0 + k * p1;
    const Wide qk = q0 + k * q1;
    // The distances as the display computes them, in doubles: a tie goes to the smaller
    // denominator.
    const auto distance = [f](Wide p, Wide q) {
        return std::fabs(f - static_cast<double>(p) / static_cast<double>(q));
    };
    const double dk = distance(pk, qk);
    const double d1 = distance(p1, q1);
    if (dk < d1 || (dk == d1 && qk < q1)) return fraction(pk, qk);
    return fraction(p1, q1);
}

// The nearest fraction n/d of f with d of at most `places` digits (18 at the most), or the
// fixed denominator.
std::pair<std::int64_t, std::int64_t> best_fraction(double f, const Layout& l) {
    if (l.fixed_denominator > 0) {
        const double d = static_cast<double>(l.fixed_denominator);
        return {static_cast<std::int64_t>(std::round(f * d)), l.fixed_denominator};
    }
    std::int64_t max_d = 1;
    for (int i = 0; i < std::min(l.denominator_places, 18); ++i)
        max_d *= 10;
    return nearest_fraction(f, max_d - 1);
}

Expected<std::string, ErrorKind> render_fraction(double a, std::span<const Token> tokens,
                                                 const Layout& l, std::string_view code) {
    // The numerators and denominators are whole numbers well inside 64 bits.
    if (!(a < 1e15)) return kCannot;
    const bool has_integer = l.integer_places > 0;
    double whole = has_integer ? std::floor(a) : 0;
    auto [num, den] = best_fraction(a - whole, l);
    if (has_integer && num == den) {
        whole += 1;
        num = 0;
    }
    // A part that is zero (the fraction beside a whole run, or the whole number) shows where
    // the run that carries its digit holds a '0' (the numerator; the whole run); else it is
    // blanks where a '?' stands in its own runs or in the run across the text between the
    // parts (the whole run for the fraction, the numerator for the whole number); else it is
    // left out, and that text goes with it. A number that is zero altogether shows its zero in
    // the whole run where the fraction is not shown, and where it is, under a '0' or a '?'
    // of the whole run.
    struct RunKinds {
        bool zero = false;
        bool blank = false;
    };
    RunKinds whole_run, numerator_run;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        RunKinds* run = l.zone[i] == Zone::Integer     ? &whole_run
                        : l.zone[i] == Zone::Numerator ? &numerator_run
                                                       : nullptr;
        if (!run) continue;
        run->zero = run->zero || tokens[i].kind == TokenKind::Zero;
        run->blank = run->blank || tokens[i].kind == TokenKind::Question;
    }
    enum class Fate : std::uint8_t { Shown, Blanked, Dropped };
    const auto fate_of = [](bool shows, bool blanks) {
        return shows ? Fate::Shown : blanks ? Fate::Blanked : Fate::Dropped;
    };
    const bool fraction_zero = has_integer && num == 0;
    const bool whole_zero = has_integer && whole == 0;
    const Fate fraction_fate =
        fraction_zero ? fate_of(numerator_run.zero,
                                whole_run.blank || numerator_run.blank || l.denominator_blank)
                      : Fate::Shown;
    const Fate whole_fate =
        whole_zero && !(fraction_zero && fraction_fate != Fate::Shown)
            ? fate_of(whole_run.zero || (fraction_zero && whole_run.blank),
                      whole_run.blank || numerator_run.blank)
            : Fate::Shown;
    std::string whole_digits;
    if (whole != 0)
        whole_digits = digits_of(whole, 0).integer;
    else if (fraction_zero && whole_fate == Fate::Shown)
        whole_digits = "0";
    const std::string num_text = std::to_string(num);
    const std::string den_text = std::to_string(den);
    ZoneWriter int_writer(whole_digits, l.integer_places, false);
    ZoneWriter num_writer(num_text, l.numerator_places, false);
    // Unused denominator places: zeros lead, blanks trail.
    std::string den_shown = den_text;
    if (static_cast<int>(den_shown.size()) < l.denominator_zeros)
        den_shown.insert(0, static_cast<std::size_t>(l.denominator_zeros) - den_shown.size(), '0');
    for (std::size_t j = l.denominator_first + den_shown.size(); j <= l.denominator_last; ++j)
        if (tokens[j].kind == TokenKind::Question) den_shown.push_back(' ');
    std::size_t first_fraction_token = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (l.zone[i] == Zone::Numerator) {
            first_fraction_token = i;
            break;
        }
    // The text between the whole number and the fraction.
    std::size_t gap_start = first_fraction_token;
    while (has_integer && gap_start > 0 && l.zone[gap_start - 1] == Zone::None)
        --gap_start;
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const std::size_t before = out.size();
        switch (l.zone[i]) {
            case Zone::Integer:
                int_writer.write(out, t.kind);
                break;
            case Zone::Numerator:
                num_writer.write(out, t.kind);
                break;
            case Zone::Denominator:
                if (l.fixed_denominator > 0) {
                    out += t.text(code);
                } else if (i == l.denominator_first) {
                    out += den_shown;
                }
                break;
            default:
                if (t.kind == TokenKind::Slash) {
                    out.push_back('/');
                } else if (!append_literal(out, t, code)) {
                    return kCannot;
                }
        }
        const bool in_gap = i >= gap_start && i < first_fraction_token;
        const bool in_fraction = i >= first_fraction_token && i <= l.denominator_last;
        // The text between the parts goes with the part not shown.
        const bool with_fraction = in_fraction || (in_gap && fraction_fate != Fate::Shown);
        const Fate fate = with_fraction ? fraction_fate : in_gap ? whole_fate : Fate::Shown;
        if (fate != Fate::Shown) {
            // A blank part keeps a column for each character it would show: one for each
            // placeholder, whatever it holds, and the characters of its text, not those that
            // only spell it in the code (a quote, an escape's backslash).
            const std::size_t width =
                l.zone[i] == Zone::None ? columns_of(std::string_view(out).substr(before)) : 1;
            out.resize(before);
            if (fate == Fate::Blanked) out.append(width, ' ');
        }
    }
    return out;
}

Expected<std::string, ErrorKind> render_number(double a, std::span<const Token> tokens,
                                               std::string_view code) {
    const auto layout = lay_out(tokens, code);
    if (!layout) return Fail(layout.error());
    const Layout& l = *layout;
    double v = a * std::pow(100.0, l.percents) / std::pow(1000.0, l.scale_commas);
    if (!std::isfinite(v)) return Fail(ErrorKind::Num);
    if (l.slash) return render_fraction(v, tokens, l, code);
    Digits mantissa;
    std::int64_t exponent = 0;
    if (l.exponent) {
        if (v != 0) {
            v = round_to_15_digits(v);
            const int ip = std::max(l.integer_places, 1);
            for (int attempt = 0; attempt < 2; ++attempt) {
                const std::int64_t e10 = shortest_digits(v).point - 1;
                exponent = l.engineering && ip > 1
                               ? (e10 >= 0 ? e10 / ip : -((-e10 + ip - 1) / ip)) * ip
                               : e10 - (ip - 1);
                const double rounded =
                    round_decimal(v, l.fraction_places - exponent, RoundMode::HalfAway);
                if (shortest_digits(rounded).point - 1 == e10 || attempt == 1) {
                    v = rounded;
                    break;
                }
                v = rounded;
            }
            mantissa = digits_of(v, l.fraction_places, static_cast<int>(exponent));
        } else {
            mantissa = digits_of(0, l.fraction_places);
        }
    } else {
        if (l.fraction_places > 0 || v != 0)
            v = round_decimal(v, l.fraction_places, RoundMode::HalfAway);
        if (!std::isfinite(v)) return Fail(ErrorKind::Num);
        mantissa = digits_of(v, l.fraction_places);
    }
    const std::string fraction = trimmed_fraction(tokens, l, mantissa.fraction);
    const std::string exp_digits = std::to_string(exponent < 0 ? -exponent : exponent);
    ZoneWriter int_writer(mantissa.integer, l.integer_places, l.grouping);
    ZoneWriter exp_writer(exp_digits, l.exponent_places, false);
    std::size_t fraction_at = 0;
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (l.zone[i]) {
            case Zone::Integer:
                int_writer.write(out, t.kind);
                continue;
            case Zone::Fraction:
                if (fraction[fraction_at] != '\0') out.push_back(fraction[fraction_at]);
                ++fraction_at;
                continue;
            case Zone::Exponent:
                exp_writer.write(out, t.kind);
                continue;
            default:
                break;
        }
        if (l.grouping_comma[i]) continue;
        if (l.point && i == *l.point) {
            // Digits with no integer placeholder to stand in still show.
            if (l.integer_places == 0) out += mantissa.integer;
            out.push_back('.');
        } else if (l.exponent && i == *l.exponent) {
            out.push_back(code[t.begin]);
            if (exponent < 0) {
                out.push_back('-');
            } else if (code[t.begin + 1] == '+') {
                out.push_back('+');
            }
        } else if (t.kind == TokenKind::Text) {
            out += number_to_text(a);
        } else if (!append_literal(out, t, code)) {
            return kCannot;
        }
    }
    if (l.integer_places == 0 && !l.point && !mantissa.integer.empty() && l.exponent)
        out.insert(0, mantissa.integer);
    return out;
}

// A positive number in scientific form of at most kGeneralWidth characters: the mantissa's
// digits as many as fit beside an exponent of two digits or more.
std::string general_scientific(double a) {
    for (int decimals = static_cast<int>(kGeneralWidth);; --decimals) {
        char buf[64];
        const auto done =
            std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, decimals);
        std::string_view s(buf, static_cast<std::size_t>(done.ptr - buf));
        const std::size_t e = s.find('e');
        std::string out(s.substr(0, e));
        if (out.find('.') != std::string::npos) {
            while (out.back() == '0')
                out.pop_back();
            if (out.back() == '.') out.pop_back();
        }
        int exponent = 0;
        std::string_view tail = s.substr(e + 1);
        const bool negative = tail.front() == '-';
        tail.remove_prefix(1);
        std::from_chars(tail.data(), tail.data() + tail.size(), exponent);
        out += negative ? "E-" : "E+";
        if (exponent < 10) out.push_back('0');
        out += std::to_string(exponent);
        if (out.size() <= kGeneralWidth || decimals == 0) return out;
    }
}

// The significant digits a General text shows: its digits before any exponent, leading
// zeros not counted.
int significant_digits(std::string_view text) {
    int count = 0;
    for (const char c : text.substr(0, text.find('E')))
        if ((c >= '1' && c <= '9') || (c == '0' && count > 0)) ++count;
    return count;
}

}  // namespace

std::string general_text(double x) {
    const double a = std::fabs(x);
    if (a == 0) return "0";
    const std::string sign = x < 0 ? "-" : "";
    if (a >= 1e11) return sign + general_scientific(a);
    // Positional: the decimals that fit beside the whole digits, trailing zeros dropped.
    const int whole = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    const int decimals = std::max(0, static_cast<int>(kGeneralWidth) - whole - 1);
    const std::string out = fixed_places_trimmed(a, decimals);
    // Rounding up may add a whole digit (99999999999.6): then it no longer fits.
    if (out.size() > kGeneralWidth) return sign + general_scientific(a);
    // Below 1E-4 leading zeros take the width: the scientific form wins where it shows more
    // of the number's digits.
    if (a < 1e-4) {
        const std::string scientific = general_scientific(a);
        if (significant_digits(scientific) > significant_digits(out)) return sign + scientific;
    }
    return sign + out;
}

namespace {

Expected<std::string, ErrorKind> render_general(double a, std::span<const Token> tokens,
                                                std::string_view code) {
    std::string out;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::General) {
            out += general_text(a);
        } else if (is_placeholder(t.kind) || !append_literal(out, t, code)) {
            return kCannot;
        }
    }
    return out;
}

// ---- Dates and times ----

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

void append_number(std::string& out, std::int64_t v, std::size_t width) {
    const std::string s = std::to_string(v);
    if (s.size() < width) out.append(width - s.size(), '0');
    out += s;
}

// After an elapsed unit, the smaller units show what remains of it and a plain code of the
// same unit shows the same total.
Expected<std::string, ErrorKind> render_date(double x, const Section& section,
                                             std::string_view code, calendar::DateSystem system) {
    const std::span<const Token> tokens = section.tokens;
    const auto largest = static_cast<double>(calendar::last_spreadsheet_serial(system));
    if (!(x >= 0 && x < largest + 1)) return kCannot;
    // Fractions of a second: '.' and zeros after a second.
    int second_digits = 0;
    std::optional<std::size_t> fraction_point;
    bool seen_second = false;
    bool twelve_hour = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const TokenKind k = tokens[i].kind;
        if (k == TokenKind::AmPm) twelve_hour = true;
        if (k == TokenKind::Second ||
            (k == TokenKind::Elapsed && ascii_lower(code[tokens[i].begin + 1]) == 's'))
            seen_second = true;
        if (k == TokenKind::Point && seen_second && !fraction_point && i + 1 < tokens.size() &&
            tokens[i + 1].kind == TokenKind::Zero) {
            fraction_point = i;
            for (std::size_t j = i + 1; j < tokens.size() && tokens[j].kind == TokenKind::Zero; ++j)
                ++second_digits;
            second_digits = std::min(second_digits, 3);
        }
    }
    std::int64_t unit = 1;
    for (int i = 0; i < second_digits; ++i)
        unit *= 10;
    const std::int64_t per_day = 86'400 * unit;
    const auto total = static_cast<std::int64_t>(std::round(x * static_cast<double>(per_day)));
    const std::int64_t day = total / per_day;
    const std::int64_t of_day = total % per_day;
    const std::int64_t seconds = of_day / unit;
    const std::int64_t elapsed_seconds = total / unit;
    const calendar::Civil civil = calendar::civil_from_serial(day, system);
    const unsigned weekday = calendar::weekday_of_serial(day, system);
    const std::int64_t hour = seconds / 3600;
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const std::size_t n = t.size;
        switch (t.kind) {
            case TokenKind::Year:
                if (n <= 2) {
                    append_number(out, civil.year % 100, 2);
                } else {
                    append_number(out, civil.year, 4);
                }
                break;
            case TokenKind::Month:
                if (n <= 2) {
                    append_number(out, civil.month, n);
                } else if (n == 3) {
                    out += kMonths[civil.month - 1].substr(0, 3);
                } else if (n == 4) {
                    out += kMonths[civil.month - 1];
                } else {
                    out += kMonths[civil.month - 1].substr(0, 1);
                }
                break;
            case TokenKind::Day:
                if (n <= 2) {
                    append_number(out, civil.day, n);
                } else {
                    out += n == 3 ? kWeekdays[weekday].substr(0, 3) : kWeekdays[weekday];
                }
                break;
            case TokenKind::Hour: {
                std::int64_t h = section.elapsed == 'h' ? elapsed_seconds / 3600 : hour;
                if (twelve_hour) h = h % 12 == 0 ? 12 : h % 12;
                append_number(out, h, std::min<std::size_t>(n, 2));
                break;
            }
            case TokenKind::Minute:
                append_number(out,
                              section.elapsed == 'm' ? elapsed_seconds / 60 : seconds / 60 % 60,
                              std::min<std::size_t>(n, 2));
                break;
            case TokenKind::Second:
                append_number(out, section.elapsed == 's' ? elapsed_seconds : seconds % 60,
                              std::min<std::size_t>(n, 2));
                break;
            case TokenKind::Elapsed: {
                const char letter = ascii_lower(code[t.begin + 1]);
                const std::int64_t v = letter == 'h'   ? elapsed_seconds / 3600
                                       : letter == 'm' ? elapsed_seconds / 60
                                                       : elapsed_seconds;
                append_number(out, v, n - 2);
                break;
            }
            case TokenKind::AmPm: {
                const std::string_view s = t.text(code);
                const bool pm = hour >= 12;
                if (n == 5) {
                    const bool lower = s[0] == 'a' || s[0] == 'A' ? s[0] == 'a' : false;
                    out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
                } else {
                    out.push_back(pm ? s[2] : s[0]);
                }
                break;
            }
            case TokenKind::Point:
                if (fraction_point && i == *fraction_point) {
                    out.push_back('.');
                    append_number(out, of_day % unit, static_cast<std::size_t>(second_digits));
                    while (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Zero)
                        ++i;
                } else {
                    out.push_back('.');
                }
                break;
            case TokenKind::General:
            case TokenKind::Text:
                return kCannot;
            default:
                if (!append_literal(out, t, code)) return kCannot;
        }
    }
    return out;
}

// The section a number shows with, and whether its minus sign shows.
struct Choice {
    const Section* section;
    bool sign;
};

std::optional<Choice> choose_section(const Code& code, double x) {
    const auto& s = code.sections;
    const std::size_t numeric = std::min<std::size_t>(s.size(), 3);
    const bool negative = x < 0;
    if (!s[0].condition && (numeric < 2 || !s[1].condition)) {
        if (numeric == 1) return Choice{&s[0], negative};
        if (numeric == 2) return negative ? Choice{&s[1], false} : Choice{&s[0], false};
        if (x > 0) return Choice{&s[0], false};
        if (negative) return Choice{&s[1], false};
        return Choice{&s[2], false};
    }
    // With conditions the sections choose the layout. The second section is still the
    // negative one and shows no sign, and so does a section for the numbers below zero.
    const auto holds = [&](std::size_t i) -> bool {
        if (s[i].condition) return s[i].condition->holds(x);
        if (i == 0) return x >= 0;
        return numeric == 2 || negative;
    };
    const auto signless = [&](std::size_t i) {
        const auto& c = s[i].condition;
        return i == 1 ||
               (c && c->value == 0 && (c->op == Condition::Op::Lt || c->op == Condition::Op::Le));
    };
    for (std::size_t i = 0; i < numeric; ++i)
        if (i == 2 || holds(i)) return Choice{&s[i], negative && !signless(i)};
    return std::nullopt;
}

}  // namespace

Expected<std::string, ErrorKind> format_number(double x, std::string_view code_text,
                                               calendar::DateSystem system) {
    if (!std::isfinite(x)) return Fail(ErrorKind::Num);
    count_format_code();
    const auto code = parse_code(code_text);
    if (!code) return Fail(code.error());
    const auto choice = choose_section(*code, x);
    // A number no section's condition admits shows as General does.
    if (!choice) return general_text(x);
    const Section& section = *choice->section;
    if (section.tokens.empty()) return std::string();  // an empty section hides the number
    const double a = std::fabs(x);
    // Dates have no sign: a negative serial is no date. Elapsed time alone has one.
    const bool signed_time = section.date && section.elapsed != 0 && !section.calendar;
    Expected<std::string, ErrorKind> body;
    if (section.date) {
        body = render_date(signed_time ? a : x, section, code_text, system);
    } else if (section.general) {
        body = render_general(a, section.tokens, code_text);
    } else {
        body = render_number(a, section.tokens, code_text);
    }
    if (!body || !choice->sign || (section.date && !signed_time)) return body;
    return "-" + *body;
}

bool is_general_code(std::string_view code_text) {
    const auto code = parse_code(code_text);
    if (!code || code->sections.size() != 1) return false;
    const auto tokens = code->sections[0].tokens;
    return tokens.size() == 1 && tokens[0].kind == TokenKind::General;
}

Expected<std::string, ErrorKind> format_text(std::string_view text, std::string_view code_text) {
    count_format_code();
    const auto code = parse_code(code_text);
    if (!code) return Fail(code.error());
    const Section* section = nullptr;
    if (code->sections.size() == 4) {
        section = &code->sections[3];
    } else if (code->sections.size() == 1 && code->sections[0].text) {
        section = &code->sections[0];
    }
    if (!section) return std::string(text);
    std::string out;
    for (const Token& t : section->tokens) {
        if (t.kind == TokenKind::Text) {
            out += text;
        } else if (!append_literal(out, t, code_text)) {
            return kCannot;
        }
    }
    return out;
}

}  // namespace belvo::calc

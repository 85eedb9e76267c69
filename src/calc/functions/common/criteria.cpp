// Criteria text parsed into an operator and a typed operand, and cells matched against it.
#include "calc/functions/common/criteria.hpp"

#include <utility>

#include "base/text.hpp"
#include "calc/coerce.hpp"
#include "calc/unicode.hpp"

namespace belvo::calc {

namespace {

bool holds(CriterionOp op, Order o) {
    switch (op) {
        case CriterionOp::Equal:
            return o == Order::Equal;
        case CriterionOp::NotEqual:
            return o != Order::Equal;
        case CriterionOp::Less:
            return o == Order::Less;
        case CriterionOp::LessEqual:
            return o != Order::Greater;
        case CriterionOp::Greater:
            return o == Order::Greater;
        case CriterionOp::GreaterEqual:
            return o != Order::Less;
    }
    return false;
}

Order order_of(double a, double b) {
    return a < b ? Order::Less : (a > b ? Order::Greater : Order::Equal);
}

// Text equality under the criterion's pattern rules.
bool text_equals(std::string_view cell, const Criterion& c) {
    if (!c.wildcards) return equals_ignoring_ascii_case(cell, c.text);
    return c.pattern->matches(cell);
}

bool is_blank(const Value& cell) {
    return cell.is_empty() || (cell.is_text() && cell.as_text().empty());
}

// The begins-with mode's reading of text: a quoted whole text, an operator with nothing
// after it, a number after an operator, else text (a prefix for = and <>).
Criterion database_text_criterion(std::string_view text) {
    Criterion c;
    c.mode = CriterionMode::BeginsWith;
    std::string_view rest = trim_white_space(text);
    const auto quoted = [&](std::string_view opener) {
        return rest.size() >= opener.size() + 1 && rest.starts_with(opener) && rest.back() == '"';
    };
    if (rest.empty()) {
        c.kind = Criterion::Kind::Blank;
        return c;
    }
    for (const auto& [opener, op] : {std::pair{std::string_view("=\""), CriterionOp::Equal},
                                     std::pair{std::string_view("<>\""), CriterionOp::NotEqual}})
        if (quoted(opener)) {
            c.op = op;
            c.whole_text = true;
            c.text = std::string(rest.substr(opener.size(), rest.size() - opener.size() - 1));
            return c;
        }
    static constexpr std::pair<std::string_view, CriterionOp> kPrefixes[] = {
        {"<=", CriterionOp::LessEqual}, {">=", CriterionOp::GreaterEqual},
        {"<>", CriterionOp::NotEqual},  {"<", CriterionOp::Less},
        {"=", CriterionOp::Equal},      {">", CriterionOp::Greater},
    };
    bool has_op = false;
    for (const auto& [prefix, op] : kPrefixes)
        if (rest.starts_with(prefix)) {
            c.op = op;
            has_op = true;
            rest = trim_white_space(rest.substr(prefix.size()));
            break;
        }
    if (has_op && rest.empty()) {
        c.kind = c.op == CriterionOp::Equal      ? Criterion::Kind::Blank
                 : c.op == CriterionOp::NotEqual ? Criterion::Kind::NotBlank
                                                 : Criterion::Kind::Never;
        return c;
    }
    if (has_op)
        if (const auto x = read_finite_decimal(rest)) {
            c.kind = Criterion::Kind::Number;
            c.number = *x;
            return c;
        }
    c.text = std::string(rest);
    c.text_value = Value::text(c.text);
    c.pattern.emplace(c.text + "*");
    return c;
}

// A begins-with criterion against one cell: only cells of the test's own type can hold.
bool database_matches(const Value& cell, const Criterion& c) {
    if (cell.is_error()) return false;
    switch (c.kind) {
        case Criterion::Kind::Number:
            return cell.is_number() && holds(c.op, order_of(cell.as_number(), c.number));
        case Criterion::Kind::Bool:
            return cell.is_bool() && cell.as_bool() == (c.number != 0);
        case Criterion::Kind::Blank:
            return is_blank(cell);
        case Criterion::Kind::NotBlank:
            return !is_blank(cell);
        case Criterion::Kind::Never:
            return false;
        case Criterion::Kind::Text:
            break;
    }
    if (!cell.is_text()) return false;
    const std::string_view t = cell.as_text();
    const bool not_equal = c.op == CriterionOp::NotEqual;
    if (c.whole_text) return equals_ignoring_ascii_case(t, c.text) != not_equal;
    if (c.op == CriterionOp::Equal || not_equal) return c.pattern->matches(t) != not_equal;
    const auto order = compare_values(cell, c.text_value);
    return order && holds(c.op, *order);
}

}  // namespace

Expected<Criterion, ErrorKind> parse_criterion(const Value& v, CriterionMode mode) {
    if (mode == CriterionMode::BeginsWith && v.is_text())
        return database_text_criterion(v.as_text());
    if (mode == CriterionMode::BeginsWith && (v.is_number() || v.is_bool())) {
        Criterion c;  // the cell's own value, not its 15-digit text
        c.mode = mode;
        c.kind = v.is_number() ? Criterion::Kind::Number : Criterion::Kind::Bool;
        c.number = v.is_number() ? v.as_number() : (v.as_bool() ? 1 : 0);
        return c;
    }
    const auto text = value_to_text(v);
    BELVO_CHECK(text);
    std::string_view rest = trim_white_space(*text);
    Criterion c;
    c.mode = mode;
    struct Prefix {
        std::string_view text;
        CriterionOp op;
    };
    static constexpr Prefix kPrefixes[] = {
        {"<=", CriterionOp::LessEqual}, {">=", CriterionOp::GreaterEqual},
        {"<>", CriterionOp::NotEqual},  {">", CriterionOp::Greater},
        {"=", CriterionOp::Equal},      {"<", CriterionOp::Less},
    };
    for (const Prefix& p : kPrefixes)
        if (rest.starts_with(p.text)) {
            c.op = p.op;
            rest.remove_prefix(p.text.size());
            break;
        }
    rest = trim_white_space(rest);
    if (const auto x = read_finite_decimal(rest)) {
        c.kind = Criterion::Kind::Number;
        c.number = *x;
    } else if (equals_ignoring_ascii_case(rest, "TRUE") ||
               equals_ignoring_ascii_case(rest, "FALSE")) {
        c.kind = Criterion::Kind::Bool;
        c.number = rest.size() == 4 ? 1 : 0;
    } else {
        c.text = std::string(rest);
        c.wildcards = c.text.find_first_of("*?~") != std::string::npos;
        if (c.wildcards) c.pattern.emplace(c.text);
        c.text_value = Value::text(c.text);
    }
    return c;
}

Expected<bool, ErrorKind> criterion_matches(const Value& cell, const Criterion& c) {
    if (c.mode == CriterionMode::BeginsWith) return database_matches(cell, c);
    if (cell.is_error()) return std::unexpected(cell.as_error());
    const bool not_equal = c.op == CriterionOp::NotEqual;
    const bool equality = c.op == CriterionOp::Equal || not_equal;
    if (c.kind == Criterion::Kind::Text && c.text.empty() && equality) {
        const bool blank = cell.is_empty() || (cell.is_text() && cell.as_text().empty());
        return blank != not_equal;
    }
    if (cell.is_empty()) return not_equal;
    switch (c.kind) {
        case Criterion::Kind::Number:
            if (!cell.is_number()) return not_equal;
            return holds(c.op, order_of(cell.as_number(), c.number));
        case Criterion::Kind::Bool:
            if (!cell.is_bool()) return not_equal;
            return holds(c.op, order_of(cell.as_bool() ? 1 : 0, c.number));
        case Criterion::Kind::Text:
            break;
        case Criterion::Kind::Blank:  // the begins-with mode's kinds, never parsed here
        case Criterion::Kind::NotBlank:
        case Criterion::Kind::Never:
            return false;
    }
    if (!cell.is_text()) return not_equal;
    if (equality) return text_equals(cell.as_text(), c) != not_equal;
    const auto order = BELVO_TRY(compare_values(cell, c.text_value));
    return holds(c.op, order);
}

}  // namespace belvo::calc

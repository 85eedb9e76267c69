// One forward pass over the tokens with look-ahead by index. Operands that join into one
// reference ("A1:B2", Sheet1!A:C, 1:3) are recognised at the operand level, so the common
// range is a single Ref node. Recursion follows nesting and is bounded by kMaxParseDepth;
// sequences (a long sum, many arguments) are loops and cost no depth.
#include "calc/parser.hpp"

#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "calc/lexer.hpp"
#include "calc/unicode.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::calc {

namespace {

// A node, or none once the parser has recorded its error (kept out of the return value so
// that each level of the recursion carries a 4-byte result, not a message).
using Parsed = std::optional<NodeId>;

// Higher binds tighter. The prefix sits above '^' (50) and below '%' (60), so -2^2 is (-2)^2,
// which is 4, while -5% is -(5%).
constexpr std::uint8_t kPrefixPower = 55;
constexpr std::uint8_t kPercentPower = 60;
constexpr std::uint8_t kIntersectionPower = 70;
constexpr std::uint8_t kRangePower = 80;

// An operator between two operands, with the power that expression() compares with its `min`.
struct Infix {
    BinaryOp op;
    std::uint8_t power;
};

// Gives none for '%', ':' and the intersection, whose powers are the constants above and which
// expression() handles itself, and for tokens that end an expression. Operators of equal power
// group from the left, because expression() reads the right side at one power more.
std::optional<Infix> infix_of(TokenKind k) {
    switch (k) {
        case TokenKind::Equal:
            return Infix{BinaryOp::Equal, 10};
        case TokenKind::NotEqual:
            return Infix{BinaryOp::NotEqual, 10};
        case TokenKind::Greater:
            return Infix{BinaryOp::Greater, 10};
        case TokenKind::GreaterEqual:
            return Infix{BinaryOp::GreaterEqual, 10};
        case TokenKind::Less:
            return Infix{BinaryOp::Less, 10};
        case TokenKind::LessEqual:
            return Infix{BinaryOp::LessEqual, 10};
        case TokenKind::Ampersand:
            return Infix{BinaryOp::Concat, 20};
        case TokenKind::Plus:
            return Infix{BinaryOp::Add, 30};
        case TokenKind::Minus:
            return Infix{BinaryOp::Subtract, 30};
        case TokenKind::Star:
            return Infix{BinaryOp::Multiply, 40};
        case TokenKind::Slash:
            return Infix{BinaryOp::Divide, 40};
        case TokenKind::Caret:
            return Infix{BinaryOp::Power, 50};
        default:
            return std::nullopt;
    }
}

// Brings a function's name to one spelling, without outer white space or storage prefix and in
// ASCII upper case, so that call() knows a LAMBDA however it was typed.
std::string call_name(std::string_view text) {
    std::string name(package::without_storage_prefix(trim_white_space(text)));
    for (char& c : name)
        c = ascii_upper(c);
    return name;
}

// Reads by operator precedence: expression() takes operators, operand() what stands between them,
// and each recurses into the other. Nodes go into tree_ as they are completed, and i_ only moves
// forward. After a failure the parse is abandoned, so i_ and pending_ are not put back. Positions
// count from the start of s_, a view whose text must outlive the parser.
class Parser {
  public:
    Parser(std::string_view s, std::vector<Token> tokens) : s_(s), tokens_(std::move(tokens)) {}

    // Reads an operand and the operators after it whose power is at least `min`, and leaves the
    // first token it cannot use to its caller.
    Parsed expression(std::uint8_t min);
    // expression() stops quietly at a token it has no use for, so success alone does not mean the
    // whole text was read; the caller has to ask this as well.
    bool done() const { return i_ >= tokens_.size(); }
    [[gnu::cold, gnu::noinline]] void fail_here(const char* message) {
        error_ = error_at(i_, message);
    }
    // Holds something to report only after a failure, and moves it out, so it is to be called
    // once.
    ParseError take_error() { return std::move(error_); }
    Expr take_tree(NodeId root) {
        tree_.set_root(root);
        return std::move(tree_);
    }

  private:
    // Null past the last token. The pointer stays good while i_ moves, since tokens_ does not
    // change during the parse.
    const Token* peek(std::size_t ahead = 0) const {
        return i_ + ahead < tokens_.size() ? &tokens_[i_ + ahead] : nullptr;
    }
    bool next_is(TokenKind k, std::size_t ahead = 0) const {
        const Token* t = peek(ahead);
        return t && t->kind == k;
    }
    ParseError error_at(std::size_t index, const char* message) const {
        // Past the last token there is nothing to mark, so the error is an empty span at the end
        // of the text.
        if (index >= tokens_.size()) return {message, s_.size(), s_.size()};
        return {message, tokens_[index].start, tokens_[index].end};
    }
    [[gnu::cold, gnu::noinline]] Parsed fail(const char* message) {
        fail_here(message);
        return std::nullopt;
    }
    // For a token that i_ has already passed, where fail() would mark the one after it.
    [[gnu::cold, gnu::noinline]] Parsed fail_at(const Token& t, const char* message) {
        error_ = ParseError{message, t.start, t.end};
        return std::nullopt;
    }

    Parsed operand();
    // Kept out of line: the recursion runs through operand, and their locals (texts, rows of
    // an array constant) would otherwise widen every level's stack frame.
    [[gnu::noinline]] std::optional<NodeId> joined_reference();
    [[gnu::noinline]] Parsed number(const Token& t, const char* malformed, const char* out_of_range,
                                    bool negate);
    [[gnu::noinline]] Parsed call();
    // The arguments of a call from its '(' onto pending_; the end of its ')'.
    [[gnu::noinline]] std::optional<std::uint64_t> arguments();
    [[gnu::noinline]] Parsed parenthesised();
    [[gnu::noinline]] Parsed array();
    [[gnu::noinline]] Parsed name_operand(const Token& token);
    [[gnu::noinline]] Parsed string_operand(const Token& token);

    std::string_view s_;
    std::vector<Token> tokens_;
    std::size_t i_ = 0;
    std::size_t depth_ = 0;
    Expr tree_;
    std::vector<NodeId> pending_;  // items of the unions and calls being built, innermost last
    ParseError error_;
};

// In 1+2*3 the call with min 0 reads 1, then '+' (30) has the right side read with min 31; '*'
// (40) passes that, so 2*3 is built first and added to 1. In 1-2-3 the second '-' (30) does not
// pass 31, so the inner call returns 2 and the outer loop builds (1-2)-3.
Parsed Parser::expression(std::uint8_t min) {
    // Tested before the count goes up, so this return has nothing to undo. A right side has
    // returned before the loop reads the next operator, which is why a long sum does not add up
    // depth.
    if (depth_ >= kMaxParseDepth) return fail("formula is nested too deeply");
    ++depth_;
    // Lowers the count again on whichever return is taken below, the failures included.
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    } leave{depth_};

    auto left = operand();
    if (!left) return left;
    while (const Token* t = peek()) {
        if (const auto infix = infix_of(t->kind)) {
            // The token is not consumed: an outer call with a lower `min` picks it up, with what
            // was read here as its right side or prefixed operand.
            if (infix->power < min) break;
            ++i_;
            // One more than the operator's own power makes '^' group from the left too: 2^3^2 is
            // (2^3)^2, which is 64, not 2^9.
            auto right = expression(infix->power + 1);
            if (!right) return right;
            left = tree_.add_binary(infix->op, *left, *right);
        } else if (t->kind == TokenKind::Percent) {
            // Among the values passed as `min`, only the 81 for the right side of ':' exceeds
            // this, so a percent after a range applies to the whole range. A second '%' wraps the
            // first on the next turn.
            if (min > kPercentPower) break;
            ++i_;
            left = tree_.add_percent(*left, t->end);
        } else if (t->kind == TokenKind::Colon) {
            if (min > kRangePower) break;
            ++i_;
            // Reached for ranges that joined_reference() did not take, such as A1:INDEX(...),
            // where an end is computed, or the second ':' of A1:B2:C3. Min 81 leaves every
            // operator after the right operand to the outer loop.
            auto right = expression(kRangePower + 1);
            if (!right) return right;
            left = tree_.add_range(*left, *right);
        } else if (t->kind == TokenKind::Intersection) {
            if (min > kIntersectionPower) break;
            return fail("range intersection is not supported");
        } else {
            // A ')' or ',' or any other token ends the expression without an error here; the
            // caller decides whether it belongs there.
            break;
        }
    }
    return left;
}

// Three tokens "X : Y" read as one reference when the whole text is one.
std::optional<NodeId> Parser::joined_reference() {
    // Not null: operand() calls this only after it has found a token.
    const Token* t = peek();
    const Token* after = peek(2);
    if (!(t->kind == TokenKind::Number || t->kind == TokenKind::Name) ||
        !next_is(TokenKind::Colon, 1) || !after)
        return std::nullopt;
    // A name before '(' is a call, so its ':' is left to the range operator in expression().
    // Numbers are accepted on both sides for whole rows, as in 1:3.
    const bool joinable = after->kind == TokenKind::Number ||
                          (after->kind == TokenKind::Name && !next_is(TokenKind::LeftParen, 3));
    if (!joinable) return std::nullopt;
    // Reads the text from the start of the first token to the end of the third, whatever stands
    // between them included.
    ReferenceParse joined = parse_reference(s_.substr(t->start, after->end - t->start));
    if (auto* ref = std::get_if<Reference>(&joined)) {
        if (std::holds_alternative<NameRef>(*ref)) return std::nullopt;
        i_ += 3;
        return tree_.add_reference(std::move(*ref), t->start, after->end);
    }
    // Written as an address but off the grid: it becomes a #REF! literal and the formula still
    // parses.
    if (std::holds_alternative<NotAddress>(joined)) {
        i_ += 3;
        return tree_.add_literal(Value::error(ErrorKind::Ref), t->start, after->end);
    }
    // None means here that nothing was joined, not that the parse failed: no error is recorded and
    // i_ has not moved, so operand() goes on with the first token alone.
    return std::nullopt;
}

// Does not move i_; both callers have stepped past the token before, hence fail_at(). `negate`
// serves array constants, whose elements are values; elsewhere a minus becomes a unary node.
Parsed Parser::number(const Token& t, const char* malformed, const char* out_of_range,
                      bool negate) {
    const auto parsed = parse_decimal(t.text(s_));
    if (!parsed) return fail_at(t, malformed);
    if (!std::isfinite(parsed->value)) return fail_at(t, out_of_range);
    return tree_.add_literal(Value::number(negate ? -parsed->value : parsed->value), t.start,
                             t.end);
}

Parsed Parser::operand() {
    const Token* t = peek();
    if (!t) return fail("expected an operand");
    // Has to come before the name is read as a reference: LOG10 is also the address of a cell, and
    // only the '(' tells the function from it.
    if (t->kind == TokenKind::Name && next_is(TokenKind::LeftParen, 1)) return call();
    if (auto joined = joined_reference()) return *joined;
    const Token token = *t;
    switch (token.kind) {
        case TokenKind::Number:
            ++i_;
            return number(token, "malformed number literal", "number literal out of range", false);
        case TokenKind::Name:
            return name_operand(token);
        case TokenKind::String:
            ++i_;
            return string_operand(token);
        case TokenKind::Boolean:
            ++i_;
            return tree_.add_literal(Value::boolean(token.payload != 0), token.start, token.end);
        case TokenKind::Error:
            ++i_;
            return tree_.add_literal(Value::error(static_cast<ErrorKind>(token.payload)),
                                     token.start, token.end);
        case TokenKind::At:
        case TokenKind::Plus:
        case TokenKind::Minus: {
            ++i_;
            // At 55 the operand takes in '%' and ':' but stops before '^' and the other infix
            // operators. Each sign of a run such as --A1 is one more level of recursion and counts
            // towards kMaxParseDepth.
            auto inner = expression(kPrefixPower);
            if (!inner) return inner;
            const UnaryOp op = token.kind == TokenKind::At     ? UnaryOp::ImplicitIntersection
                               : token.kind == TokenKind::Plus ? UnaryOp::Plus
                                                               : UnaryOp::Minus;
            return tree_.add_unary(op, *inner, token.start);
        }
        case TokenKind::LeftParen:
            return parenthesised();
        case TokenKind::LeftBrace:
            return array();
        default:
            return fail("expected an operand");
    }
}

// i_ moves only once the name has been read, so that a failure marks the name itself and not the
// token after it.
Parsed Parser::name_operand(const Token& token) {
    ReferenceParse parsed = parse_reference(token.text(s_));
    if (auto* ref = std::get_if<Reference>(&parsed)) {
        ++i_;
        return tree_.add_reference(std::move(*ref), token.start, token.end);
    }
    // As for a joined reference, an address off the grid is a #REF! value and not a parse error.
    if (std::holds_alternative<NotAddress>(parsed)) {
        ++i_;
        return tree_.add_literal(Value::error(ErrorKind::Ref), token.start, token.end);
    }
    return fail("unrecognised operand");
}

Parsed Parser::string_operand(const Token& token) {
    return tree_.add_literal(Value::text(unquote_string_literal(s_, token.start, token.end)),
                             token.start, token.end);
}

Parsed Parser::call() {
    const Token name_token = tokens_[i_];
    ++i_;  // the name
    std::string name = call_name(name_token.text(s_));
    // Taken now because `name` is moved into the tree below.
    const bool lambda = name == "LAMBDA";
    // Calls inside the arguments push above this mark and cut back to their own, so when
    // arguments() returns, everything from here on belongs to this call.
    const std::size_t base = pending_.size();
    auto end = arguments();
    if (!end) return std::nullopt;
    // The span points into pending_, so the node has to be made before pending_ is cut back.
    NodeId id = tree_.add_call(
        std::move(name), std::span<const NodeId>(pending_.data() + base, pending_.size() - base),
        name_token.start, *end);
    pending_.resize(base);
    // A lambda written in place may be called at once, and what that returns again.
    while (lambda && next_is(TokenKind::LeftParen)) {
        // The called node goes first and its arguments follow: LAMBDA(x,x+1)(2) gives an
        // invocation of the LAMBDA call and 2. With another (...) after it, that invocation
        // becomes the first item of the next. After any other function a second '(' is not taken
        // here and ends the expression.
        pending_.push_back(id);
        end = arguments();
        if (!end) return std::nullopt;
        id = tree_.add_invocation(
            std::span<const NodeId>(pending_.data() + base, pending_.size() - base),
            name_token.start, *end);
        pending_.resize(base);
    }
    return id;
}

std::optional<std::uint64_t> Parser::arguments() {
    ++i_;  // '('
    // F() has no arguments at all, whereas F(,) has two missing ones, and F(1,) has 1 and a
    // missing one.
    if (!next_is(TokenKind::RightParen)) {
        for (;;) {
            const Token* t = peek();
            // At the end of the tokens `t` is null and the other branch runs, where expression()
            // records the missing operand as the error.
            if (t && (t->kind == TokenKind::Comma || t->kind == TokenKind::RightParen)) {
                pending_.push_back(tree_.add_missing(t->start));
            } else {
                auto arg = expression(0);
                if (!arg) return arg;
                pending_.push_back(*arg);
            }
            if (next_is(TokenKind::Comma)) {
                ++i_;
                continue;
            }
            if (next_is(TokenKind::RightParen)) break;
            return fail("expected ',' or ')'");
        }
    }
    // In range, because both ways here have just seen a ')' at i_.
    const std::uint64_t end = tokens_[i_].end;
    ++i_;  // ')'
    return end;
}

Parsed Parser::parenthesised() {
    const std::uint64_t start = tokens_[i_].start;
    ++i_;  // '('
    auto first = expression(0);
    if (!first) return first;
    if (next_is(TokenKind::RightParen)) {
        ++i_;
        // Parentheses around one expression leave no node: they have done their work by the order
        // of the nodes, and the span of the inner one does not include them.
        return first;
    }
    // A comma inside plain parentheses makes a union, so SUM((A1,B2)) has one argument where
    // SUM(A1,B2) has two.
    if (!next_is(TokenKind::Comma)) return fail("expected ')'");
    const std::size_t base = pending_.size();
    pending_.push_back(*first);
    while (next_is(TokenKind::Comma)) {
        ++i_;
        // Unlike an argument of a call, an item may not be left out: (A1,) fails here on the ')'.
        auto item = expression(0);
        if (!item) return item;
        pending_.push_back(*item);
    }
    if (!next_is(TokenKind::RightParen)) return fail("expected ')'");
    const std::uint64_t end = tokens_[i_].end;
    ++i_;
    const std::span<const NodeId> items(pending_.data() + base, pending_.size() - base);
    const NodeId id = tree_.add_union(items, start, end);
    pending_.resize(base);
    return id;
}

Parsed Parser::array() {
    const std::uint64_t start = tokens_[i_].start;
    ++i_;  // '{'
    std::vector<std::vector<Value>> rows(1);
    for (;;) {
        // Signs are worked into the constant at once, since an element is a value and not an
        // expression: {--1} counts two minuses and stays 1, {-+1} counts one and is -1.
        std::size_t minus = 0;
        while (next_is(TokenKind::Plus) || next_is(TokenKind::Minus))
            minus += tokens_[i_++].kind == TokenKind::Minus;
        const bool negate = minus % 2 == 1;
        const Token* t = peek();
        if (!t) return fail("array elements must be literals");
        const Token token = *t;
        switch (token.kind) {
            case TokenKind::Number: {
                ++i_;
                auto n = number(token, "malformed number in array", "number in array out of range",
                                negate);
                if (!n) return n;
                // number() answers with a literal node, while the rows collect values, so the
                // value is read back from the tree.
                rows.back().push_back(tree_.literal(tree_.node(*n)));
                break;
            }
            case TokenKind::String:
            case TokenKind::Boolean:
            case TokenKind::Error:
                // Only an odd count of minuses is refused; a plus or an even count before text, a
                // boolean or an error has no effect.
                if (negate) return fail("unary minus on a non-numeric array element");
                ++i_;
                if (token.kind == TokenKind::String)
                    rows.back().push_back(
                        Value::text(unquote_string_literal(s_, token.start, token.end)));
                else if (token.kind == TokenKind::Boolean)
                    rows.back().push_back(Value::boolean(token.payload != 0));
                else
                    rows.back().push_back(Value::error(static_cast<ErrorKind>(token.payload)));
                break;
            default:
                return fail("array elements must be literals");
        }
        // A comma goes on in the same row and a semicolon opens the next. An element must follow
        // either, so {} and {1,} fail above, and every row that gets past this loop has at least
        // one value.
        if (next_is(TokenKind::Comma)) {
            ++i_;
        } else if (next_is(TokenKind::Semicolon)) {
            ++i_;
            rows.emplace_back();
        } else if (next_is(TokenKind::RightBrace)) {
            break;
        } else {
            return fail("expected ',', ';' or '}'");
        }
    }
    const std::uint64_t end = tokens_[i_].end;
    ++i_;  // '}'
    // The array is as wide as its longest row, and shorter rows are filled up with #N/A: {1,2;3}
    // is 2 by 2, with the values 1, 2, 3 and #N/A, row after row.
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.size());
    std::vector<Value> values;
    values.reserve(rows.size() * width);
    for (auto& row : rows) {
        for (Value& v : row)
            values.push_back(std::move(v));
        // Moving the values out has not changed row.size(), so it still tells where the filling
        // starts.
        for (std::size_t k = row.size(); k < width; ++k)
            values.push_back(Value::error(ErrorKind::NA));
    }
    ArrayValue array = array_from_values(static_cast<std::uint32_t>(rows.size()),
                                         static_cast<std::uint32_t>(width), std::move(values));
    return tree_.add_literal(make_array_value(std::move(array)), start, end);
}

StructuredRef structured_ref(package::StructuredText&& s) {
    return StructuredRef{std::move(s.table), std::move(s.items), std::move(s.columns)};
}

}  // namespace

Expected<Expr, ParseError> parse_formula(std::string_view text) {
    const std::string_view s = trim_leading_white_space(text);
    // Tokens are counted from the first character that is not white space; this leads their
    // positions back to the caller's text.
    const std::uint64_t offset = text.size() - s.size();
    if (s.empty()) return std::unexpected(ParseError{"empty formula", text.size(), text.size()});
    std::vector<Token> tokens = BELVO_TRY(lex_formula(s));
    if (tokens.empty())
        return std::unexpected(ParseError{"formula has no expression", 0, s.size()});
    Parser parser(s, std::move(tokens));
    auto root = parser.expression(0);
    // Something was read but tokens are left, as in a number followed by a second one. Clearing
    // the root sends this down the same path as a failed parse.
    if (root && !parser.done()) {
        parser.fail_here("unexpected trailing token");
        root.reset();
    }
    if (!root) {
        ParseError e = parser.take_error();
        // For two spaces and then 1+, the operand is missing at 2, the end of the trimmed text,
        // and is reported at 4, the end of the text as given.
        e.start += offset;
        e.end += offset;
        return std::unexpected(std::move(e));
    }
    Expr tree = parser.take_tree(*root);
    // The nodes took their spans from the tokens and need the same shift as an error does.
    tree.shift_spans(offset);
    return tree;
}

// Three outcomes: a reference; NotAddress for an address off the grid, which the parser turns into
// #REF!; and Unrecognised for text that is neither an address nor a name. It takes a single
// token's text as well as the joined text of three.
ReferenceParse parse_reference(std::string_view text) {
    using Kind = package::ReferenceText::Kind;
    package::ReferenceText r = package::read_reference_text(text);
    switch (r.kind) {
        case Kind::Area: {
            const A1Area area = a1_area_of(r.area);
            if (r.qualifier.kind == package::SheetKind::None) return Reference{LocalAreaRef{area}};
            if (r.qualifier.kind == package::SheetKind::Sheet)
                return Reference{SheetAreaRef{std::move(r.sheet), area}};
            // What is left is a span of sheets, since a reference into another workbook has a kind
            // of its own below.
            const auto [first, last] = r.sheet_span();
            return Reference{SheetSpanRef{std::string(first), std::string(last), area}};
        }
        case Kind::OutOfGrid:
            return NotAddress{};
        case Kind::Structured:
            return Reference{structured_ref(std::move(*r.structured))};
        case Kind::External: {
            // The sheet part opens with the workbook in brackets: for [1]Data before A1, `close`
            // is 2, the workbook is 1 and the target is Data!A1. With no sheet after the bracket
            // the target is the rest alone.
            const std::size_t close = r.sheet.find(']');
            ExternalRef ext;
            ext.workbook = r.sheet.substr(1, close - 1);
            const std::string_view sheet_name =
                trim_white_space(std::string_view(r.sheet).substr(close + 1));
            ext.target = sheet_name.empty() ? std::string(r.rest)
                                            : std::string(sheet_name) + "!" + std::string(r.rest);
            return Reference{std::move(ext)};
        }
        case Kind::Name:
            // The name is checked as written, before any prefix comes off.
            if (!is_valid_name(r.rest)) return Unrecognised{};
            if (r.qualifier.kind == package::SheetKind::None)
                return Reference{
                    // Only a name without a sheet loses the parameter prefix; one with a sheet
                    // keeps its text as it stands.
                    NameRef{std::string(package::without_parameter_prefix(r.rest)), std::nullopt}};
            return Reference{NameRef{std::string(r.rest), std::move(r.sheet)}};
        case Kind::None:
            break;
    }
    return Unrecognised{};
}

// Judges characters only, so A1 passes as well; parse_reference() asks after addresses have been
// sorted out.
bool is_valid_name(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = decode_utf8_char(text, i);
        // Bytes that are not well-formed UTF-8 count as code point 0, which no test below accepts,
        // so they make the name invalid.
        const char32_t c = ch.well_formed ? ch.code_point : 0;
        // Digits, '.' and '?' are refused in first place only: Q1.total passes and 1st does not.
        const bool ok = c == '_' || c == '\\' || is_alphabetic(c) ||
                        (i > 0 && (is_numeric(c) || c == '.' || c == '?'));
        if (!ok) return false;
        i += ch.length;
    }
    return true;
}

}  // namespace belvo::calc

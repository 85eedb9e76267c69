// A table on the first byte of each lexeme decides its rule; the name scanner shares the
// table to find where a name ends. Quoted sheet names and bracketed table parts hide
// delimiters, so they are walked as units.
#include "package/formula/tokens.hpp"

#include <array>

#include "base/cell_error.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "package/formula/lexical.hpp"

namespace belvo::package {

namespace {

using Kind = FormulaTokenKind;
using Fault = FormulaTokenFault;
using TokenResult = Expected<std::size_t, FormulaTokenError>;

enum ByteClass : std::uint8_t {
    kOther = 0,  // starts a name
    kDigit = 1,
    kSpace = 2,         // TAB, LF, FF, CR, SPACE
    kDelimiter = 4,     // ends a name
    kOperandStart = 8,  // white space before it may mean intersection
};

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : std::string_view("\t\n\f\r "))
        t[c] = kSpace | kDelimiter;
    for (unsigned char c : std::string_view("\"%&()*+,-/:;<=>@^{}"))
        t[c] |= kDelimiter;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= kDigit | kOperandStart;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] |= kOperandStart;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= kOperandStart;
    for (unsigned char c : std::string_view("\"#$'.[{"))
        t[c] |= kOperandStart;
    return t;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

bool has(char c, ByteClass cls) {
    return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

bool ends_operand(Kind k) {
    switch (k) {
        case Kind::Number:
        case Kind::String:
        case Kind::Boolean:
        case Kind::Error:
        case Kind::Name:
        case Kind::RightParen:
        case Kind::RightBrace:
            return true;
        default:
            return false;
    }
}

Kind single_byte_kind(char c) {
    switch (c) {
        case ',':
            return Kind::Comma;
        case '=':
            return Kind::Equal;
        case '^':
            return Kind::Caret;
        case '&':
            return Kind::Ampersand;
        case '-':
            return Kind::Minus;
        case '*':
            return Kind::Star;
        case ';':
            return Kind::Semicolon;
        case '/':
            return Kind::Slash;
        case '%':
            return Kind::Percent;
        case '+':
            return Kind::Plus;
        case '@':
            return Kind::At;
        default:
            return Kind::Colon;
    }
}

bool is_single_byte_operator(char c) {
    return std::string_view(",=^&-*;/%+@:").find(c) != std::string_view::npos;
}

struct Tokenizer {
    std::string_view s;
    FormulaTokenPolicy policy;
    std::vector<FormulaToken> tokens;

    bool lenient() const { return policy == FormulaTokenPolicy::Lenient; }

    void push(std::size_t start, std::size_t end, Kind kind, std::uint8_t payload = 0) {
        tokens.push_back(FormulaToken{start, end, kind, payload});
    }

    TokenResult string_literal(std::size_t p) {
        std::size_t end = formula_quoted_end(s, p);
        if (end == std::string_view::npos) {
            if (!lenient())
                return std::unexpected(FormulaTokenError{Fault::UnterminatedString, p, s.size()});
            end = s.size();
        }
        push(p, end, Kind::String);
        return end;
    }

    // An error text is a candidate only when a delimiter or the end follows it; otherwise the
    // run up to the next delimiter is one name (#REF!A1, #N/A1).
    TokenResult error_or_name(std::size_t p) {
        const std::string_view rest = s.substr(p);
        for (const CellErrorInfo& info : kCellErrors) {
            const std::string_view text = info.literal;
            if (rest.size() < text.size() ||
                !equals_ignoring_ascii_case(rest.substr(0, text.size()), text))
                continue;
            const std::size_t e = p + text.size();
            if (e == s.size() || has(s[e], kDelimiter)) {
                push(p, e, Kind::Error, static_cast<std::uint8_t>(info.kind));
                return e;
            }
            std::size_t q = e;
            while (q < s.size() && !has(s[q], kDelimiter))
                ++q;
            push(p, q, Kind::Name);
            return q;
        }
        return read_name_token(s, p, tokens, policy);
    }

    std::size_t white_space(std::size_t p) {
        std::size_t q = p + 1;
        while (q < s.size() && has(s[q], kSpace))
            ++q;
        if (q == s.size()) return q;
        if (!tokens.empty() && ends_operand(tokens.back().kind) && has(s[q], kOperandStart))
            push(p, q, Kind::Intersection);
        return q;
    }

    Expected<void, FormulaTokenError> run() {
        std::size_t p = !s.empty() && s[0] == '=' ? 1 : 0;
        std::int64_t parens = 0, braces = 0;
        std::size_t last_open = s.size();
        tokens.reserve(s.size() / 2);
        while (p < s.size()) {
            const char c = s[p];
            if (has(c, kDigit) || (c == '.' && p + 1 < s.size() && has(s[p + 1], kDigit))) {
                const std::size_t n = number_literal_len(s, p, s.size());
                push(p, p + n, Kind::Number);
                p += n;
            } else if (has(c, kSpace)) {
                p = white_space(p);
            } else if (is_single_byte_operator(c)) {
                push(p, p + 1, single_byte_kind(c));
                ++p;
            } else if (c == '<') {
                const char next = p + 1 < s.size() ? s[p + 1] : '\0';
                if (next == '>' || next == '=') {
                    push(p, p + 2, next == '>' ? Kind::NotEqual : Kind::LessEqual);
                    p += 2;
                } else {
                    push(p, p + 1, Kind::Less);
                    ++p;
                }
            } else if (c == '>') {
                if (p + 1 < s.size() && s[p + 1] == '=') {
                    push(p, p + 2, Kind::GreaterEqual);
                    p += 2;
                } else {
                    push(p, p + 1, Kind::Greater);
                    ++p;
                }
            } else if (c == '(' || c == '{') {
                push(p, p + 1, c == '(' ? Kind::LeftParen : Kind::LeftBrace);
                ++(c == '(' ? parens : braces);
                last_open = p;
                ++p;
            } else if (c == ')' || c == '}') {
                std::int64_t& depth = c == ')' ? parens : braces;
                if (--depth < 0) {
                    if (!lenient())
                        return std::unexpected(FormulaTokenError{Fault::UnmatchedClose, p, p + 1});
                    depth = 0;
                }
                push(p, p + 1, c == ')' ? Kind::RightParen : Kind::RightBrace);
                ++p;
            } else {
                p = BELVO_TRY(c == '"'   ? string_literal(p)
                              : c == '#' ? error_or_name(p)
                                         : read_name_token(s, p, tokens, policy));
            }
        }
        if ((parens != 0 || braces != 0) && !lenient()) {
            return std::unexpected(FormulaTokenError{
                parens != 0 ? Fault::UnclosedParen : Fault::UnclosedBrace, last_open, s.size()});
        }
        return {};
    }
};

}  // namespace

std::string describe(const FormulaTokenError& error, std::string_view text) {
    const auto at = [&](std::string_view what, std::uint64_t where) {
        return cat(what, " at byte ", where);
    };
    switch (error.fault) {
        case Fault::UnterminatedString:
            return at("unterminated string literal", error.start);
        case Fault::UnterminatedQuote:
            return at("unterminated quoted sheet name", error.start);
        case Fault::UnterminatedBracket:
            return at("unterminated '['", error.start);
        case Fault::UnmatchedClose:
            return at(cat("unmatched '", error.start < text.size() ? text[error.start] : ')', "'"),
                      error.start);
        case Fault::UnclosedParen:
            return at("unclosed '('", error.end);
        case Fault::UnclosedBrace:
            return at("unclosed '{'", error.end);
    }
    return at("unreadable formula", error.start);
}

std::size_t number_literal_len(std::string_view text, std::size_t start, std::size_t limit) {
    std::size_t i = start;
    const bool began_with_point = i < limit && text[i] == '.';
    if (began_with_point) ++i;
    while (i < limit && has(text[i], kDigit))
        ++i;
    if (!began_with_point && i < limit && text[i] == '.') {
        ++i;
        while (i < limit && has(text[i], kDigit))
            ++i;
    }
    if (i < limit && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < limit && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < limit && has(text[j], kDigit)) {
            while (j < limit && has(text[j], kDigit))
                ++j;
            i = j;
        }
    }
    return i - start;
}

TokenResult read_name_token(std::string_view s, std::size_t p, std::vector<FormulaToken>& tokens,
                            FormulaTokenPolicy policy) {
    std::size_t q = p;
    while (q < s.size()) {
        const char c = s[q];
        if (c == '\'' || c == '[') {
            const std::size_t end =
                c == '\'' ? formula_quoted_end(s, q) : formula_bracket_end(s, q);
            if (end == std::string_view::npos) {
                if (policy == FormulaTokenPolicy::Lenient) {
                    q = s.size();
                    break;
                }
                return std::unexpected(FormulaTokenError{
                    c == '\'' ? Fault::UnterminatedQuote : Fault::UnterminatedBracket, q,
                    s.size()});
            }
            q = end;
        } else if (has(c, kDelimiter)) {
            break;
        } else {
            ++q;
        }
    }
    const std::string_view name = s.substr(p, q - p);
    const bool call = q < s.size() && s[q] == '(';
    if (!call &&
        (equals_ignoring_ascii_case(name, "true") || equals_ignoring_ascii_case(name, "false"))) {
        tokens.push_back(
            FormulaToken{p, q, Kind::Boolean, static_cast<std::uint8_t>(name.size() == 4)});
    } else {
        tokens.push_back(FormulaToken{p, q, Kind::Name, 0});
    }
    return q;
}

std::string unquote_string_literal(std::string_view text, std::size_t start, std::size_t end) {
    return undouble_quotes(text.substr(start + 1, end - start - 2), '"');
}

Expected<std::vector<FormulaToken>, FormulaTokenError> tokenize_formula(
    std::string_view text, FormulaTokenPolicy policy) {
    std::vector<FormulaToken> tokens;
    BELVO_CHECK(tokenize_formula_into(text, tokens, policy));
    return tokens;
}

Expected<void, FormulaTokenError> tokenize_formula_into(std::string_view text,
                                                        std::vector<FormulaToken>& tokens,
                                                        FormulaTokenPolicy policy) {
    tokens.clear();
    Tokenizer t{text, policy, std::move(tokens)};
    const auto done = t.run();
    tokens = std::move(t.tokens);
    return done;
}

bool formula_holds_ref_error(std::string_view text) {
    constexpr std::string_view ref = "#REF!";
    const auto tokens = tokenize_formula(text);
    if (!tokens) {
        bool in_string = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"')
                in_string = !in_string;
            else if (!in_string && text.substr(i).starts_with(ref))
                return true;
        }
        return false;
    }
    for (const FormulaToken& t : *tokens) {
        if (t.kind == Kind::Error && t.payload == static_cast<std::uint8_t>(CellErrorKind::Ref))
            return true;
        if (t.kind != Kind::Name) continue;
        // Sheet1!#REF! and #REF!A1 are names to the tokens; outside quoted parts their text
        // still says the reference was cut.
        const std::string_view name = t.text(text);
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '\'' || name[i] == '[') {
                const std::size_t end =
                    name[i] == '\'' ? formula_quoted_end(name, i) : formula_bracket_end(name, i);
                if (end == std::string_view::npos) break;
                i = end - 1;
            } else if (name.size() - i >= ref.size() &&
                       equals_ignoring_ascii_case(name.substr(i, ref.size()), ref)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace belvo::package

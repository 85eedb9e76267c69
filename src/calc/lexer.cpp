// A table on the first byte of each lexeme decides its rule; the name scanner shares the
// table to find where a name ends. Quoted sheet names and bracketed table parts hide
// delimiters, so they are walked as units, with the reference walk's literal readers.
#include "calc/lexer.hpp"

#include <array>

#include "base/text.hpp"
#include "calc/value.hpp"
#include "package/formula/ref_walk.hpp"

namespace belvo::calc {

namespace {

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

bool ends_operand(TokenKind k) {
    switch (k) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::Boolean:
        case TokenKind::Error:
        case TokenKind::Name:
        case TokenKind::RightParen:
        case TokenKind::RightBrace:
            return true;
        default:
            return false;
    }
}

TokenKind single_byte_kind(char c) {
    switch (c) {
        case ',':
            return TokenKind::Comma;
        case '=':
            return TokenKind::Equal;
        case '^':
            return TokenKind::Caret;
        case '&':
            return TokenKind::Ampersand;
        case '-':
            return TokenKind::Minus;
        case '*':
            return TokenKind::Star;
        case ';':
            return TokenKind::Semicolon;
        case '/':
            return TokenKind::Slash;
        case '%':
            return TokenKind::Percent;
        case '+':
            return TokenKind::Plus;
        case '@':
            return TokenKind::At;
        default:
            return TokenKind::Colon;
    }
}

bool is_single_byte_operator(char c) {
    return std::string_view(",=^&-*;/%+@:").find(c) != std::string_view::npos;
}

struct Lexer {
    std::string_view s;
    std::vector<Token> tokens;

    void push(std::size_t start, std::size_t end, TokenKind kind, std::uint8_t payload = 0) {
        tokens.push_back(Token{start, end, kind, payload});
    }

    Expected<std::size_t, LexError> string_literal(std::size_t p) {
        const std::size_t end = package::formula_quoted_end(s, p);
        if (end == std::string_view::npos) return std::unexpected(LexError{p, s.size()});
        push(p, end, TokenKind::String);
        return end;
    }

    // An error text is a candidate only when a delimiter or the end follows it; otherwise the
    // run up to the next delimiter is one name (#REF!A1, #N/A1).
    Expected<std::size_t, LexError> error_or_name(std::size_t p) {
        const std::string_view rest = s.substr(p);
        for (std::size_t code = 0; code < kErrorKindCount; ++code) {
            const std::string_view text = error_text(static_cast<ErrorKind>(code));
            if (rest.size() < text.size()) continue;
            if (parse_error_literal(rest.substr(0, text.size())) != static_cast<ErrorKind>(code))
                continue;
            const std::size_t e = p + text.size();
            if (e == s.size() || has(s[e], kDelimiter)) {
                push(p, e, TokenKind::Error, static_cast<std::uint8_t>(code));
                return e;
            }
            std::size_t q = e;
            while (q < s.size() && !has(s[q], kDelimiter))
                ++q;
            push(p, q, TokenKind::Name);
            return q;
        }
        return lex_name_token(s, p, tokens);
    }

    std::size_t white_space(std::size_t p) {
        std::size_t q = p + 1;
        while (q < s.size() && has(s[q], kSpace))
            ++q;
        if (q == s.size()) return q;
        if (!tokens.empty() && ends_operand(tokens.back().kind) && has(s[q], kOperandStart))
            push(p, q, TokenKind::Intersection);
        return q;
    }

    Expected<void, LexError> run() {
        std::size_t p = !s.empty() && s[0] == '=' ? 1 : 0;
        std::int64_t parens = 0, braces = 0;
        std::size_t last_open = s.size();
        tokens.reserve(s.size() / 2);
        while (p < s.size()) {
            const char c = s[p];
            if (has(c, kDigit) || (c == '.' && p + 1 < s.size() && has(s[p + 1], kDigit))) {
                const std::size_t n = number_literal_len(s, p, s.size());
                push(p, p + n, TokenKind::Number);
                p += n;
            } else if (has(c, kSpace)) {
                p = white_space(p);
            } else if (is_single_byte_operator(c)) {
                push(p, p + 1, single_byte_kind(c));
                ++p;
            } else if (c == '<') {
                const char next = p + 1 < s.size() ? s[p + 1] : '\0';
                if (next == '>' || next == '=') {
                    push(p, p + 2, next == '>' ? TokenKind::NotEqual : TokenKind::LessEqual);
                    p += 2;
                } else {
                    push(p, p + 1, TokenKind::Less);
                    ++p;
                }
            } else if (c == '>') {
                if (p + 1 < s.size() && s[p + 1] == '=') {
                    push(p, p + 2, TokenKind::GreaterEqual);
                    p += 2;
                } else {
                    push(p, p + 1, TokenKind::Greater);
                    ++p;
                }
            } else if (c == '(' || c == '{') {
                push(p, p + 1, c == '(' ? TokenKind::LeftParen : TokenKind::LeftBrace);
                ++(c == '(' ? parens : braces);
                last_open = p;
                ++p;
            } else if (c == ')' || c == '}') {
                std::int64_t& depth = c == ')' ? parens : braces;
                if (--depth < 0) return std::unexpected(LexError{p, p + 1});
                push(p, p + 1, c == ')' ? TokenKind::RightParen : TokenKind::RightBrace);
                ++p;
            } else if (c == '"') {
                auto next = BELVO_TRY(string_literal(p));
                p = next;
            } else {
                auto next = BELVO_TRY(c == '#' ? error_or_name(p) : lex_name_token(s, p, tokens));
                p = next;
            }
        }
        if (parens != 0 || braces != 0) return std::unexpected(LexError{last_open, s.size()});
        return {};
    }
};

}  // namespace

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

Expected<std::size_t, LexError> lex_name_token(std::string_view s, std::size_t p,
                                               std::vector<Token>& tokens) {
    std::size_t q = p;
    while (q < s.size()) {
        const char c = s[q];
        if (c == '\'' || c == '[') {
            const std::size_t end =
                c == '\'' ? package::formula_quoted_end(s, q) : package::formula_bracket_end(s, q);
            if (end == std::string_view::npos) return std::unexpected(LexError{q, s.size()});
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
            Token{p, q, TokenKind::Boolean, static_cast<std::uint8_t>(name.size() == 4)});
    } else {
        tokens.push_back(Token{p, q, TokenKind::Name, 0});
    }
    return q;
}

std::string unquote_string_literal(std::string_view text, std::size_t start, std::size_t end) {
    return package::undouble_quotes(text.substr(start + 1, end - start - 2), '"');
}

Expected<std::vector<Token>, LexError> lex_formula(std::string_view text) {
    Lexer lexer{text, {}};
    BELVO_CHECK(lexer.run());
    return std::move(lexer.tokens);
}

}  // namespace belvo::calc

// The tokenizer of number-format codes. It works on bytes: every token it looks for is
// ASCII, and a byte of another character is never one of them, so a code with invalid
// UTF-8 tokenizes as its lossy repair would, byte for byte.
#include <array>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/numfmt/numfmt.hpp"

namespace belvo::package::numfmt {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The bytes of the character at `pos`: a lead byte and the continuation bytes after it.
std::size_t char_size(std::string_view code, std::size_t pos) {
    std::size_t n = 1;
    if (static_cast<unsigned char>(code[pos]) >= 0xC0) {
        while (n < 4 && pos + n < code.size() && is_utf8_continuation(code[pos + n]))
            ++n;
    }
    return n;
}

// The letter repeated through all of `text`, or 0.
char repeated_letter(std::string_view text) {
    if (text.empty()) return 0;
    const char first = ascii_lower(text[0]);
    for (const char c : text)
        if (ascii_lower(c) != first) return 0;
    return first;
}

bool is_color_name(std::string_view inside) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
    for (const std::string_view name : kNames)
        if (equals_ignoring_ascii_case(inside, name)) return true;
    if (inside.size() <= 5 || !equals_ignoring_ascii_case(inside.substr(0, 5), "color"))
        return false;
    for (const char c : inside.substr(5))
        if (!is_ascii_digit(c)) return false;
    return true;
}

TokenKind bracket_kind(std::string_view inside) {
    if (inside.empty()) return TokenKind::Bracket;
    const char first = inside[0];
    if (first == '$') return TokenKind::Locale;
    if (first == '<' || first == '>' || first == '=') return TokenKind::Condition;
    const char letter = repeated_letter(inside);
    if (letter == 'h' || letter == 'm' || letter == 's') return TokenKind::Elapsed;
    if (is_color_name(inside)) return TokenKind::Color;
    return TokenKind::Bracket;
}

// The tokens of one character that mean the same wherever they stand.
const TokenKind* single_char_kind(char c) {
    static constexpr std::pair<char, TokenKind> kSingles[] = {
        {';', TokenKind::Section}, {'@', TokenKind::Text},     {'0', TokenKind::Zero},
        {'#', TokenKind::Hash},    {'?', TokenKind::Question}, {'.', TokenKind::Point},
        {',', TokenKind::Comma},   {'%', TokenKind::Percent},  {'/', TokenKind::Slash},
    };
    for (const auto& single : kSingles)
        if (single.first == c) return &single.second;
    return nullptr;
}

bool starts_with_ignoring_case(std::string_view code, std::size_t pos, std::string_view word) {
    return code.size() - pos >= word.size() &&
           equals_ignoring_ascii_case(code.substr(pos, word.size()), word);
}

TokenKind date_letter_kind(char lower) {
    switch (lower) {
        case 'y':
            return TokenKind::Year;
        case 'm':
            return TokenKind::Month;
        case 'd':
            return TokenKind::Day;
        case 'h':
            return TokenKind::Hour;
        default:
            return TokenKind::Second;
    }
}

bool is_clock_part(const Token& t, std::string_view code, char unit) {
    if (t.kind == TokenKind::Elapsed) return ascii_lower(code[t.begin + 1]) == unit;
    return unit == 'h' ? t.kind == TokenKind::Hour : t.kind == TokenKind::Second;
}

bool is_date_part(TokenKind k) {
    return k == TokenKind::Year || k == TokenKind::Month || k == TokenKind::Day ||
           k == TokenKind::Hour || k == TokenKind::Minute || k == TokenKind::Second ||
           k == TokenKind::Elapsed;
}

// An 'm' run is minutes when the date or time part before it in its section is an hour, or
// the one after it is a second. In a section that shows elapsed time a run of one or two is
// minutes wherever it stands: a duration has no month.
void mark_minutes(std::vector<Token>& tokens, std::string_view code) {
    std::size_t section_begin = 0;
    bool elapsed = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i == section_begin) {
            elapsed = false;
            for (std::size_t j = i; j < tokens.size() && tokens[j].kind != TokenKind::Section; ++j)
                elapsed = elapsed || tokens[j].kind == TokenKind::Elapsed;
        }
        if (tokens[i].kind == TokenKind::Section) section_begin = i + 1;
        if (tokens[i].kind != TokenKind::Month) continue;
        bool minute = elapsed && tokens[i].size <= 2;
        for (std::size_t j = i; !minute && j-- > 0 && tokens[j].kind != TokenKind::Section;) {
            if (!is_date_part(tokens[j].kind)) continue;
            minute = is_clock_part(tokens[j], code, 'h');
            break;
        }
        for (std::size_t j = i + 1; !minute && j < tokens.size(); ++j) {
            if (tokens[j].kind == TokenKind::Section) break;
            if (!is_date_part(tokens[j].kind)) continue;
            minute = is_clock_part(tokens[j], code, 's');
            break;
        }
        if (minute) tokens[i].kind = TokenKind::Minute;
    }
}

}  // namespace

std::vector<Token> tokenize(std::string_view code) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    const auto add = [&](TokenKind kind, std::size_t size) {
        tokens.push_back({kind, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(size)});
        pos += size;
    };
    while (pos < code.size()) {
        const char c = code[pos];
        const char lower = ascii_lower(c);
        switch (c) {
            case '"': {
                const std::size_t close = code.find('"', pos + 1);
                add(TokenKind::Quoted, close == npos ? code.size() - pos : close + 1 - pos);
                continue;
            }
            case '\\':
            case '*':
            case '_': {
                const TokenKind kind = c == '\\' ? TokenKind::Escaped
                                       : c == '*' ? TokenKind::Fill
                                                  : TokenKind::Space;
                add(kind, pos + 1 < code.size() ? 1 + char_size(code, pos + 1) : 1);
                continue;
            }
            case '[': {
                const std::size_t close = code.find(']', pos + 1);
                if (close == npos) {
                    add(TokenKind::Bracket, code.size() - pos);
                } else {
                    add(bracket_kind(code.substr(pos + 1, close - pos - 1)), close + 1 - pos);
                }
                continue;
            }
            default:
                break;
        }
        const char next = pos + 1 < code.size() ? code[pos + 1] : '\0';
        if (const TokenKind* kind = single_char_kind(c)) {
            add(*kind, 1);
        } else if (lower == 'e' && (next == '+' || next == '-')) {
            add(TokenKind::Exponent, 2);
        } else if (lower == 'g' && starts_with_ignoring_case(code, pos, "general")) {
            add(TokenKind::General, 7);
        } else if (lower == 'a' && starts_with_ignoring_case(code, pos, "am/pm")) {
            add(TokenKind::AmPm, 5);
        } else if (lower == 'a' && starts_with_ignoring_case(code, pos, "a/p")) {
            add(TokenKind::AmPm, 3);
        } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
            std::size_t n = 1;
            while (pos + n < code.size() && ascii_lower(code[pos + n]) == lower)
                ++n;
            add(date_letter_kind(lower), n);
        } else {
            add(TokenKind::Literal, char_size(code, pos));
        }
    }
    mark_minutes(tokens, code);
    return tokens;
}

std::span<const Token> first_section(std::span<const Token> tokens) {
    std::size_t n = 0;
    while (n < tokens.size() && tokens[n].kind != TokenKind::Section)
        ++n;
    return tokens.first(n);
}

FormatClass classify(std::string_view code, DatePolicy policy) {
    const std::vector<Token> tokens = tokenize(code);
    bool date = false;
    for (const Token& t : first_section(tokens)) {
        switch (t.kind) {
            case TokenKind::Elapsed:
                if (policy == DatePolicy::Values) return FormatClass::Duration;
                // "[hh]": the brackets and one or two letters.
                if (t.size <= 4) date = true;
                break;
            case TokenKind::Year:
            case TokenKind::Month:
            case TokenKind::Day:
            case TokenKind::Hour:
            case TokenKind::Minute:
            case TokenKind::Second:
                date = true;
                break;
            case TokenKind::AmPm:
                // AM/PM alone is a time, as readers have always taken its M; A/P alone is
                // read as a number by other readers too.
                if (t.size == 5) date = true;
                break;
            default:
                break;
        }
    }
    return date ? FormatClass::DateTime : FormatClass::Number;
}

}  // namespace belvo::package::numfmt

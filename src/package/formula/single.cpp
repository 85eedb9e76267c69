// The two walks between `@` and `_xlfn.SINGLE(…)`, over the formula's token stream: the tokens
// already hold literals, quoted names and brackets whole, one pass over them pairs every
// parenthesis and brace, and an operand is the run of tokens written against each other from
// where it starts. Each walk copies the text between the tokens it edits, so nested forms are
// handled in the same pass and the work stays linear in the text, however it is nested.
#include "package/formula/single.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/text.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

namespace {

using Kind = FormulaTokenKind;

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kSingle = "_xlfn.SINGLE(";
constexpr std::string_view kSingleName = kSingle.substr(0, kSingle.size() - 1);

bool is_prefix(Kind k) {
    return k == Kind::At || k == Kind::Plus || k == Kind::Minus;
}

// A formula's tokens with each opening parenthesis or brace paired with its close.
class Operands {
  public:
    // False when the text is no token stream (a literal, quoted name or bracket never
    // closed, a group never closed or a close with nothing open).
    bool read(std::string_view text) {
        if (!tokenize_formula_into(text, tokens_)) return false;
        close_.assign(tokens_.size(), 0);
        // The stream counts each kind of group apart, so every close finds some group open.
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < tokens_.size(); ++k) {
            const Kind kind = tokens_[k].kind;
            if (kind == Kind::LeftParen || kind == Kind::LeftBrace) open.push_back(k);
            if (kind == Kind::RightParen || kind == Kind::RightBrace) {
                close_[open.back()] = k;
                open.pop_back();
            }
        }
        return true;
    }

    const std::vector<FormulaToken>& tokens() const { return tokens_; }

    // The token closing the group that token `k` opens.
    std::size_t close_of(std::size_t k) const { return close_[k]; }

    // End (a byte offset) of the operand written from byte `at`, whose tokens start at `k`:
    // prefix operators, then names, literals, references with ':', calls and groups, each
    // written against the one before, up to the first other token or white space.
    std::size_t operand_end(std::size_t k, std::size_t at) const {
        const std::vector<FormulaToken>& t = tokens_;
        // Prefix operators bind tighter than what follows them.
        for (; k < t.size() && t[k].start == at && is_prefix(t[k].kind); ++k)
            at = t[k].end;
        for (; k < t.size() && t[k].start == at; ++k) {
            switch (t[k].kind) {
                case Kind::Name:
                case Kind::Number:
                case Kind::String:
                case Kind::Boolean:
                case Kind::Error:
                case Kind::Colon:
                    break;
                case Kind::LeftParen:
                case Kind::LeftBrace:
                    k = close_[k];
                    break;
                default:
                    return at;
            }
            at = t[k].end;
        }
        return at;
    }

  private:
    std::vector<FormulaToken> tokens_;
    std::vector<std::size_t> close_;  // per opening token: the token closing its group
};

// Whether token `k` names `_xlfn.SINGLE` (any case) called at once.
bool single_call(std::string_view s, const std::vector<FormulaToken>& t, std::size_t k) {
    return t[k].kind == Kind::Name && k + 1 < t.size() && t[k + 1].kind == Kind::LeftParen &&
           t[k + 1].start == t[k].end && equals_ignoring_ascii_case(t[k].text(s), kSingleName);
}

}  // namespace

std::optional<std::string> at_to_single(std::string_view s) {
    if (s.find('@') == npos) return std::nullopt;
    Operands operands;
    if (!operands.read(s)) return std::nullopt;
    const std::vector<FormulaToken>& t = operands.tokens();
    std::string out;
    std::size_t copied = 0;  // the text before it is in `out`
    std::vector<std::size_t> closes;  // offsets before which a ')' is due, next one last
    std::size_t run_until = 0, run_end = 0;
    bool changed = false;
    auto flush = [&](std::size_t at) {
        while (!closes.empty() && closes.back() <= at) {
            out.append(s.substr(copied, closes.back() - copied));
            out.push_back(')');
            copied = closes.back();
            closes.pop_back();
        }
    };
    for (std::size_t k = 0; k < t.size(); ++k) {
        // Closes lie at operand ends, never inside a token.
        flush(t[k].start);
        if (t[k].kind != Kind::At) continue;
        // The `@`s of one run of prefix operators share the operand that follows it.
        if (k >= run_until) {
            run_until = k + 1;
            while (run_until < t.size() && is_prefix(t[run_until].kind)) ++run_until;
            // White space after a prefix operator intersects nothing (no operand stands
            // before it): the operand is the next token, wherever it starts.
            const std::size_t from =
                run_until < t.size() ? t[run_until].start : t[run_until - 1].end;
            run_end = operands.operand_end(run_until, from);
        }
        out.append(s.substr(copied, t[k].start - copied));
        out.append(kSingle);
        copied = t[k].end;
        // An inner operand never ends after its outer one, so the list stays in order.
        closes.insert(std::ranges::upper_bound(closes, run_end, std::greater<>()), run_end);
        changed = true;
    }
    flush(s.size());
    if (!changed) return std::nullopt;
    out.append(s.substr(copied));
    return out;
}

std::optional<std::string> single_to_at(std::string_view s) {
    // Most texts hold no such call: they are answered without tokens.
    const auto found = std::ranges::search(s, kSingle, [](char a, char b) {
        return ascii_lower(a) == ascii_lower(b);
    });
    if (found.begin() == s.end()) return std::nullopt;
    Operands operands;
    if (!operands.read(s)) return std::nullopt;
    const std::vector<FormulaToken>& t = operands.tokens();
    std::string out;
    std::size_t copied = 0;  // the text before it is in `out`
    std::vector<std::uint8_t> dropped(t.size(), 0);  // the ')' of a call written as `@x`
    bool changed = false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (dropped[k]) {
            out.append(s.substr(copied, t[k].start - copied));
            copied = t[k].end;
            continue;
        }
        if (!single_call(s, t, k)) continue;
        const std::size_t open = k + 1;
        const std::size_t close = operands.close_of(open);
        // White space before the operand stays where it is: `@ A1` is stored `( A1)`.
        const bool bare = open + 1 < close &&
                          operands.operand_end(open + 1, t[open + 1].start) == t[close].start;
        out.append(s.substr(copied, t[k].start - copied));
        out.append(bare ? "@" : "@(");
        copied = t[open].end;
        if (bare) dropped[close] = 1;
        changed = true;
        k = open;
    }
    if (!changed) return std::nullopt;
    out.append(s.substr(copied));
    return out;
}

}  // namespace belvo::package

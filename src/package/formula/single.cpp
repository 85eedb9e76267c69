// The two walks between `@` and `_xlfn.SINGLE(…)`. One pass first pairs every parenthesis
// and brace outside literals, quoted names and brackets; each walk then copies the text
// byte by byte and edits at positions found through those pairs, so nested forms are
// handled in the same pass and the work stays linear in the text, however it is nested.
#include "package/formula/single.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/text.hpp"
#include "package/formula/lexical.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kSingle = "_xlfn.SINGLE(";

bool is_name_byte(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_prefix(char c) {
    return c == '@' || c == '+' || c == '-';
}

// End of the skipped run starting at `i` when it opens a literal, quoted name or bracket;
// `i` itself when it opens none; npos when it is never closed.
std::size_t skip_run(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '"' || c == '\'') return formula_quoted_end(s, i);
    if (c == '[') return formula_bracket_end(s, i);
    return i;
}

// The text with each opening parenthesis or brace paired with its close.
class Groups {
  public:
    // False when a run or a group is never closed, or a close has no opening.
    bool read(std::string_view s) {
        text_ = s;
        close_.assign(s.size(), npos);
        std::vector<std::size_t> open;
        for (std::size_t k = 0; k < s.size();) {
            const std::size_t skipped = skip_run(s, k);
            if (skipped == npos) return false;
            if (skipped != k) {
                k = skipped;
                continue;
            }
            if (s[k] == '(' || s[k] == '{') open.push_back(k);
            if (s[k] == ')' || s[k] == '}') {
                if (open.empty()) return false;
                close_[open.back()] = k;
                open.pop_back();
            }
            ++k;
        }
        return open.empty();
    }

    // End (exclusive) of the group opening at `at`.
    std::size_t end_of(std::size_t at) const { return close_[at] + 1; }

    // End of the operand starting at `i` and ending by `limit`: prefix operators, then
    // names, references with ':' and '!', calls and groups, up to the first operator,
    // separator or white space outside them.
    std::size_t operand_end(std::size_t i, std::size_t limit) const {
        std::size_t k = i;
        // Prefix operators bind tighter than what follows them.
        while (k < limit && is_prefix(text_[k]))
            ++k;
        while (k < limit) {
            const char c = text_[k];
            const std::size_t skipped = skip_run(text_, k);
            if (skipped != k) {
                k = skipped;
            } else if (c == '(' || c == '{') {
                k = end_of(k);
            } else if (is_name_byte(c) || c == ':' || c == '!' || c == '$' || c == '#') {
                ++k;
            } else {
                break;
            }
        }
        return k;
    }

  private:
    std::string_view text_;
    std::vector<std::size_t> close_;  // per byte: where the group it opens closes
};

// Copies the literal, quoted name or bracket opening at `i` whole and moves past it; false
// when nothing opens there. Only called on text `Groups::read` accepted.
bool copy_run(std::string_view s, std::size_t& i, std::string& out) {
    const std::size_t end = skip_run(s, i);
    if (end == i) return false;
    out.append(s.substr(i, end - i));
    i = end;
    return true;
}

bool single_at(std::string_view s, std::size_t i) {
    if (i > 0 && is_name_byte(s[i - 1])) return false;
    if (s.size() - i < kSingle.size()) return false;
    return equals_ignoring_ascii_case(s.substr(i, kSingle.size()), kSingle);
}

}  // namespace

std::optional<std::string> at_to_single(std::string_view s) {
    if (s.find('@') == npos) return std::nullopt;
    Groups groups;
    if (!groups.read(s)) return std::nullopt;
    std::string out;
    std::vector<std::size_t> closes;  // positions before which a ')' is due, next one last
    std::size_t run_until = 0, run_end = 0;
    bool changed = false;
    auto flush = [&](std::size_t at) {
        while (!closes.empty() && closes.back() <= at) {
            out.push_back(')');
            closes.pop_back();
        }
    };
    for (std::size_t i = 0; i < s.size();) {
        flush(i);
        // A run ends before any pending close: closes lie at operand ends, never inside.
        if (copy_run(s, i, out)) continue;
        if (s[i] == '@') {
            // The `@`s of one run of prefix operators share the operand that follows it.
            if (i >= run_until) {
                run_until = i + 1;
                while (run_until < s.size() && is_prefix(s[run_until]))
                    ++run_until;
                run_end = groups.operand_end(run_until, s.size());
            }
            const std::size_t end = run_end;
            // An inner operand never ends after its outer one, so the list stays in order.
            out.append(kSingle);
            closes.insert(std::ranges::upper_bound(closes, end, std::greater<>()), end);
            changed = true;
            ++i;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    flush(s.size());
    if (!changed) return std::nullopt;
    return out;
}

std::optional<std::string> single_to_at(std::string_view s) {
    // Most texts hold no such call: they are answered without a copy.
    const auto found = std::ranges::search(s, kSingle, [](char a, char b) {
        return ascii_lower(a) == ascii_lower(b);
    });
    if (found.begin() == s.end()) return std::nullopt;
    Groups groups;
    if (!groups.read(s)) return std::nullopt;
    std::string out;
    std::vector<std::uint8_t> dropped(s.size(), 0);  // the ')' of a call written as `@x`
    bool changed = false;
    for (std::size_t i = 0; i < s.size();) {
        if (copy_run(s, i, out)) continue;
        if (single_at(s, i)) {
            const std::size_t open = i + kSingle.size() - 1;
            const std::size_t close = groups.end_of(open) - 1;
            const bool bare = close > open + 1 && groups.operand_end(open + 1, close) == close;
            out.append(bare ? "@" : "@(");
            if (bare) dropped[close] = 1;
            changed = true;
            i = open + 1;
            continue;
        }
        if (!dropped[i]) out.push_back(s[i]);
        ++i;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace belvo::package

// The two walks between `@` and `_xlfn.SINGLE(…)`. Each copies the text byte by byte and
// edits at positions found on the way; where an operand or a call ends is found by a forward
// scan, so nested forms are handled by the same pass (a multiset of pending closes).
#include "package/formula/single.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/text.hpp"
#include "package/formula/ref_walk.hpp"

namespace belvo::package {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kSingle = "_xlfn.SINGLE(";

bool is_name_byte(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// End of the skipped run starting at `i` when it opens a literal, quoted name, bracket or
// array constant; `i` itself when it opens none; npos when it is never closed.
std::size_t skip_run(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '"' || c == '\'') return formula_quoted_end(s, i);
    if (c == '[') return formula_bracket_end(s, i);
    return i;
}

// End (exclusive) of the parenthesised or braced group opening at `open`; npos when open.
std::size_t group_end(std::string_view s, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t k = open; k < s.size();) {
        const std::size_t skipped = skip_run(s, k);
        if (skipped == npos) return npos;
        if (skipped != k) {
            k = skipped;
            continue;
        }
        if (s[k] == '(' || s[k] == '{') ++depth;
        if ((s[k] == ')' || s[k] == '}') && --depth == 0) return k + 1;
        ++k;
    }
    return npos;
}

// End of the operand starting at `i`: prefix operators, then names, references with ':'
// and '!', calls and groups, up to the first operator, separator or white space outside
// them; npos when a group or literal is never closed.
std::size_t operand_end(std::string_view s, std::size_t i) {
    std::size_t k = i;
    // Prefix operators bind tighter than what follows them.
    while (k < s.size() && (s[k] == '@' || s[k] == '+' || s[k] == '-'))
        ++k;
    while (k < s.size()) {
        const char c = s[k];
        const std::size_t skipped = skip_run(s, k);
        if (skipped == npos) return npos;
        if (skipped != k) {
            k = skipped;
        } else if (c == '(' || c == '{') {
            k = group_end(s, k);
            if (k == npos) return npos;
        } else if (is_name_byte(c) || c == ':' || c == '!' || c == '$' || c == '#') {
            ++k;
        } else {
            break;
        }
    }
    return k;
}

enum class Run : std::uint8_t { None, Copied, Unclosed };

// Copies the literal, quoted name or bracket opening at `i` whole and moves past it.
Run copy_run(std::string_view s, std::size_t& i, std::string& out) {
    const std::size_t end = skip_run(s, i);
    if (end == npos) return Run::Unclosed;
    if (end == i) return Run::None;
    out.append(s.substr(i, end - i));
    i = end;
    return Run::Copied;
}

bool single_at(std::string_view s, std::size_t i) {
    if (i > 0 && is_name_byte(s[i - 1])) return false;
    if (s.size() - i < kSingle.size()) return false;
    return equals_ignoring_ascii_case(s.substr(i, kSingle.size()), kSingle);
}

}  // namespace

std::optional<std::string> at_to_single(std::string_view s) {
    if (s.find('@') == npos) return std::nullopt;
    std::string out;
    std::vector<std::size_t> closes;  // positions before which a ')' is due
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
        const Run run = copy_run(s, i, out);
        if (run == Run::Unclosed) return std::nullopt;
        if (run == Run::Copied) continue;
        if (s[i] == '@') {
            const std::size_t end = operand_end(s, i + 1);
            if (end == npos) return std::nullopt;
            out.append(kSingle);
            // Kept in descending order, the next close last.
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
    const auto it = std::ranges::search(s, kSingle, [](char a, char b) {
                        return ascii_lower(a) == ascii_lower(b);
                    }).begin();
    if (it == s.end()) return std::nullopt;
    std::string out;
    std::vector<std::size_t> dropped;  // the ')' of a call written as a bare `@x`
    bool changed = false;
    for (std::size_t i = 0; i < s.size();) {
        const Run run = copy_run(s, i, out);
        if (run == Run::Unclosed) return std::nullopt;
        if (run == Run::Copied) continue;
        if (single_at(s, i)) {
            const std::size_t open = i + kSingle.size() - 1;
            const std::size_t end = group_end(s, open);
            if (end == npos) return std::nullopt;
            const std::string_view inner = s.substr(open + 1, end - open - 2);
            const bool bare = !inner.empty() && operand_end(inner, 0) == inner.size();
            out.append(bare ? "@" : "@(");
            if (bare) dropped.push_back(end - 1);
            changed = true;
            i = open + 1;
            continue;
        }
        if (s[i] == ')' && std::ranges::find(dropped, i) != dropped.end()) {
            ++i;
            continue;
        }
        out.push_back(s[i]);
        ++i;
    }
    if (!changed) return std::nullopt;
    return out;
}

std::string formula_text_with_at(std::string_view formula) {
    if (auto text = single_to_at(formula)) return std::move(*text);
    return std::string(formula);
}

}  // namespace belvo::package

// The walk is written once over a text's units of either kind: the bytes of an ASCII text, or
// the UTF-16 units of any other; the text is folded as it is read, the pattern when it is made.
#include "calc/wildcard.hpp"

#include <algorithm>
#include <cstdint>

#include "base/utf8.hpp"
#include "calc/meters.hpp"

namespace belvo::calc {

namespace {

char16_t folded(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

char16_t folded(char c) {
    return folded(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// With Prefix, whether the pattern matches a prefix of text[from..]; without, whether it
// matches all of it. Adds the steps it takes to `steps`.
template <bool Prefix, class Unit>
bool walk(std::u16string_view pattern, std::basic_string_view<Unit> text, std::size_t from,
          std::uint64_t& steps) {
    std::size_t i = 0;
    std::size_t j = from;
    bool star = false;
    std::size_t star_i = 0;
    std::size_t star_j = 0;
    std::uint64_t taken = 0;
    bool matched = false;
    for (;; ++taken) {
        if (j == text.size()) {
            while (i < pattern.size() && pattern[i] == u'*')
                ++i;
            matched = i == pattern.size();
            break;
        }
        if (i < pattern.size()) {
            const char16_t c = pattern[i];
            if (c == u'*') {
                star = true;
                star_i = i++;
                star_j = j;
                continue;
            }
            const char16_t t = folded(text[j]);
            if (c == u'?' || c == t) {
                ++i;
                ++j;
                continue;
            }
            if (c == u'~' && i + 1 < pattern.size() && pattern[i + 1] == t) {
                i += 2;
                ++j;
                continue;
            }
        } else if (Prefix) {
            matched = true;
            break;
        }
        if (!star) break;
        j = ++star_j;
        i = star_i + 1;
    }
    steps += taken;
    return matched;
}

// Whether `head` (no '*' or '~' in it) matches text[at..].
template <class Unit>
bool head_matches(std::u16string_view head, std::basic_string_view<Unit> text, std::size_t at,
                  std::uint64_t& steps) {
    for (std::size_t k = 0; k < head.size(); ++k) {
        ++steps;
        if (head[k] != u'?' && head[k] != folded(text[at + k])) return false;
    }
    return true;
}

// Whether the walk from `at` gets past the part of the pattern before its first star (or to
// the text's end) without a mismatch, as the walk goes there: a '~' makes how far that is
// depend on the text.
template <class Unit>
bool head_passes(std::u16string_view pattern, std::basic_string_view<Unit> text, std::size_t at,
                 std::uint64_t& steps) {
    std::size_t i = 0;
    for (std::size_t j = at; j < text.size() && i < pattern.size(); ++j) {
        const char16_t c = pattern[i];
        if (c == u'*') return true;
        ++steps;
        const char16_t t = folded(text[j]);
        if (c == u'?' || c == t)
            ++i;
        else if (c == u'~' && i + 1 < pattern.size() && pattern[i + 1] == t)
            i += 2;
        else
            return false;
    }
    return true;
}

// Only the first place whose walk gets past the part before its first star can start a
// match. A text unit moves a walk one or two pattern characters on (two for a '~' and the
// character it escapes), so a walk started later can never pass one started earlier without
// meeting it; where it meets it, the two go on alike. Whatever star a later walk's match
// passes, the earlier one's is at it or before, and a star that comes sooner can absorb the
// difference. So each place costs at most the part before the first star, and the one walk
// that decides at most |pattern| x |text|. A head without a '~' takes as many units as it
// has, and fits at no place nearer the end than that.
template <class Unit>
std::optional<std::size_t> find_in(std::u16string_view pattern, std::size_t head, bool tilde,
                                   std::basic_string_view<Unit> text, std::size_t start,
                                   std::uint64_t& steps) {
    const auto decide = [&](std::size_t at) {
        return walk<true>(pattern, text, at, steps) ? std::optional(at) : std::nullopt;
    };
    if (tilde) {
        for (std::size_t at = start; at <= text.size(); ++at)
            if (head_passes(pattern, text, at, steps)) return decide(at);
        return std::nullopt;
    }
    for (std::size_t at = start; at + head <= text.size(); ++at)
        if (head_matches(pattern.substr(0, head), text, at, steps)) return decide(at);
    return std::nullopt;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view pattern) : units_(utf16_units(pattern)) {
    for (char16_t& c : units_)
        c = folded(c);
    head_ = std::min(units_.find(u'*'), units_.size());
    tilde_ = units_.substr(0, head_).find(u'~') != std::u16string::npos;
}

bool WildcardPattern::matches(std::string_view text) const {
    // Without a '*' each unit of a match takes a character of the pattern, and a unit is at
    // most three bytes.
    if (head_ == units_.size() && text.size() > 3 * units_.size()) return false;
    std::uint64_t steps = 0;
    bool matched = false;
    if (is_ascii(text)) {
        matched = walk<false>(units_, text, 0, steps);
    } else {
        const std::u16string units = utf16_units(text);
        steps += units.size();
        matched = walk<false>(units_, std::u16string_view(units), 0, steps);
    }
    count_reads(steps);
    return matched;
}

std::optional<std::size_t> WildcardPattern::find(std::string_view text, std::size_t units,
                                                 std::size_t start) const {
    std::uint64_t steps = 0;
    std::optional<std::size_t> at;
    if (units == text.size()) {
        at = find_in(units_, head_, tilde_, text, start, steps);
    } else {
        const std::u16string read = utf16_units(text);
        steps += read.size();
        at = find_in(units_, head_, tilde_, std::u16string_view(read), start, steps);
    }
    count_reads(steps);
    return at;
}

}  // namespace belvo::calc

// Finding, replacing and splitting at a piece of text. Positions are UTF-16 units. A needle
// of valid UTF-8 can only match where a character starts, so exact searches run over the
// bytes and only the answer is turned into a position; SEARCH's patterns work on the UTF-16
// units, so its '?' matches one unit, as the application's does.
#include <vector>

#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"

namespace belvo::calc::text {

namespace {

// Whether `pattern` matches a prefix of text[p..]: '*' any run, '?' one unit, and '~' makes
// the next pattern character literal only where the text holds no '~' itself.
bool matches_at(std::u16string_view pattern, std::u16string_view text, std::size_t p) {
    const std::size_t r = text.size() - p;
    std::size_t i = 0;
    std::size_t j = 0;
    bool star = false;
    std::size_t star_i = 0;
    std::size_t star_j = 0;
    while (j < r) {
        if (i == pattern.size()) return true;
        const char16_t c = pattern[i];
        const char16_t t = text[p + j];
        if (c == u'*') {
            star = true;
            star_i = i;
            star_j = j;
            ++i;
        } else if (c == u'?' || c == t) {
            ++i;
            ++j;
        } else if (c == u'~' && i + 1 < pattern.size() && pattern[i + 1] == t) {
            i += 2;
            ++j;
        } else if (star) {
            j = ++star_j;
            i = star_i + 1;
        } else {
            return false;
        }
    }
    while (i < pattern.size() && pattern[i] == u'*')
        ++i;
    return i == pattern.size();
}

// A 0-or-1 switch of TEXTBEFORE/TEXTAFTER, read as a number and never truncated.
Expected<bool, ErrorKind> switch_arg(const EvalFrame& frame, const Arg& arg) {
    const auto x = BELVO_TRY(number_arg(frame, arg));
    if (x != 0 && x != 1) return std::unexpected(ErrorKind::Value);
    return x == 1;
}

}  // namespace

EvalResult find_search_engine(const EvalFrame& frame, std::span<const Arg> args,
                              std::uint8_t variant) {
    const bool search = static_cast<Seek>(variant) == Seek::Search;
    const auto needle = BELVO_TRY(text_arg(frame, args[0]));
    const auto within = BELVO_TRY(text_arg(frame, args[1]));
    double start = 1;
    if (args.size() == 3) {
        const auto s = BELVO_TRY(count_arg(frame, args[2]));
        start = s;
    }
    if (start < 1) return std::unexpected(ErrorKind::Value);
    if (start - 1 > static_cast<double>(utf16_length(within)))
        return std::unexpected(ErrorKind::Value);
    const auto s = static_cast<std::size_t>(start - 1);
    if (needle.empty()) return Value::number(start);
    if (!search) {
        const std::size_t at = within.find(needle, utf16_ceil_offset(within, s));
        if (at == std::string::npos) return std::unexpected(ErrorKind::Value);
        const std::size_t before = utf16_length(std::string_view(within).substr(0, at));
        return Value::number(static_cast<double>(before + 1));
    }
    const std::u16string pattern = folded_units(needle);
    const std::u16string text = folded_units(within);
    for (std::size_t p = s; p <= text.size(); ++p)
        if (matches_at(pattern, text, p)) return Value::number(static_cast<double>(p + 1));
    return std::unexpected(ErrorKind::Value);
}

EvalResult replace(const EvalFrame& frame, std::span<const Arg> args) {
    const auto old_text = BELVO_TRY(text_arg(frame, args[0]));
    const auto start = BELVO_TRY(count_arg(frame, args[1]));
    const auto n = BELVO_TRY(count_arg(frame, args[2]));
    const auto new_text = BELVO_TRY(text_arg(frame, args[3]));
    if (start < 1 || n < 0) return std::unexpected(ErrorKind::Value);
    const std::string_view text = old_text;
    // A start or an end inside a surrogate pair moves past the pair, so a span that starts or
    // ends there never removes a character it did not reach, and an empty span removes nothing.
    const std::size_t from = utf16_ceil_offset(text, units_within(text, start - 1));
    const std::size_t to = utf16_ceil_offset(text, units_within(text, start - 1 + n));
    std::string out;
    out.reserve(text.size() + new_text.size());
    out.append(text.substr(0, from)).append(new_text).append(text.substr(to));
    return text_result(std::move(out));
}

EvalResult substitute(const EvalFrame& frame, std::span<const Arg> args) {
    const auto s = BELVO_TRY(text_arg(frame, args[0]));
    const auto old_text = BELVO_TRY(text_arg(frame, args[1]));
    const auto new_text = BELVO_TRY(text_arg(frame, args[2]));
    double instance = 0;
    if (args.size() == 4) {
        const auto k = BELVO_TRY(count_arg(frame, args[3]));
        if (k < 1) return std::unexpected(ErrorKind::Value);
        instance = k;
    }
    if (old_text.empty()) return Value::text(s);
    const std::string_view text = s;
    std::string out;
    std::size_t copied = 0;
    double count = 0;
    for (std::size_t p = text.find(old_text); p != std::string::npos;
         p = text.find(old_text, p + old_text.size())) {
        ++count;
        if (instance != 0 && count != instance) continue;
        out.append(text.substr(copied, p - copied)).append(new_text);
        copied = p + old_text.size();
        if (out.size() > kMaxTextResultBytes) return std::unexpected(ErrorKind::Value);
        if (instance != 0) break;
    }
    out.append(text.substr(copied));
    return text_result(std::move(out));
}

EvalResult text_split_engine(const EvalFrame& frame, std::span<const Arg> args,
                             std::uint8_t variant) {
    const bool after = static_cast<Side>(variant) == Side::After;
    const auto s = BELVO_TRY(text_arg(frame, args[0]));
    const auto delimiter = BELVO_TRY(text_arg(frame, args[1]));
    if (delimiter.empty()) return std::unexpected(ErrorKind::Value);
    double k = 1;
    if (args.size() >= 3) {
        const auto n = BELVO_TRY(count_arg(frame, args[2]));
        if (n == 0) return std::unexpected(ErrorKind::Value);
        k = n;
    }
    bool fold_case = false;
    bool match_end = false;
    if (args.size() >= 4) {
        const auto m = BELVO_TRY(switch_arg(frame, args[3]));
        fold_case = m;
    }
    if (args.size() >= 5) {
        const auto m = BELVO_TRY(switch_arg(frame, args[4]));
        match_end = m;
    }
    Value if_not_found = Value::error(ErrorKind::NA);
    if (args.size() == 6) {
        EvalResult v = evaluate_argument(args[5], frame);
        BELVO_CHECK(v);
        if_not_found = std::move(*v);
    }
    // Byte offsets of every occurrence, overlapping ones included; folding ASCII keeps them.
    const std::string haystack = fold_case ? ascii_folded(s) : s;
    const std::string needle = fold_case ? ascii_folded(delimiter) : delimiter;
    std::vector<std::size_t> at;
    for (std::size_t p = haystack.find(needle); p != std::string::npos;
         p = haystack.find(needle, p + 1))
        at.push_back(p);
    if (match_end) at.push_back(s.size());
    const double c = static_cast<double>(at.size());
    double index = -1;
    if (k > 0 && k <= c) index = k - 1;
    if (k < 0 && -k <= c) index = c + k;
    if (index < 0) return if_not_found;
    const std::size_t p = at[static_cast<std::size_t>(index)];
    if (!after) return Value::text(std::string_view(s).substr(0, p));
    if (p + delimiter.size() > s.size()) return Value::text("");
    return Value::text(std::string_view(s).substr(p + delimiter.size()));
}

}  // namespace belvo::calc::text

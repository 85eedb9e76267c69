// Finding, replacing and splitting at a piece of text. Positions are UTF-16 units. A needle
// of valid UTF-8 can only match where a character starts, so exact searches run over the
// bytes and only the answer is turned into a position, which in a text that is all ASCII is
// its offset; SEARCH's patterns work on the UTF-16 units (wildcard.hpp), so its '?' matches
// one unit, as the application's does.
#include <vector>

#include "calc/functions/text/exact_search.hpp"
#include "calc/functions/text/handlers.hpp"
#include "calc/functions/text/support.hpp"
#include "calc/meters.hpp"
#include "calc/wildcard.hpp"

namespace belvo::calc::text {

namespace {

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
    const auto within_arg = BELVO_TRY(TextArg::read(frame, args[1]));
    double start = 1;
    if (args.size() == 3) {
        const auto s = BELVO_TRY(count_arg(frame, args[2]));
        start = s;
    }
    const std::string_view within = within_arg.view();
    const std::size_t units = within_arg.units();
    if (start < 1 || start - 1 > static_cast<double>(units))
        return std::unexpected(ErrorKind::Value);
    const auto s = static_cast<std::size_t>(start - 1);
    if (needle.empty()) return Value::number(start);
    if (search) {
        const auto at = WildcardPattern(needle).find(within, units, s);
        if (!at) return std::unexpected(ErrorKind::Value);
        return Value::number(static_cast<double>(*at + 1));
    }
    const bool ascii = units == within.size();
    // Positions in a text that is not all ASCII are found by walking it: its units count as
    // read, as SEARCH counts them.
    if (!ascii) count_reads(units);
    const std::size_t from = ascii ? s : utf16_ceil_offset(within, s);
    const std::size_t at = ExactSearch(needle, within).find(from);
    if (at == std::string_view::npos) return std::unexpected(ErrorKind::Value);
    const std::size_t before = ascii ? at : utf16_length(within.substr(0, at));
    return Value::number(static_cast<double>(before + 1));
}

EvalResult replace(const EvalFrame& frame, std::span<const Arg> args) {
    const auto old_text = BELVO_TRY(TextArg::read(frame, args[0]));
    const auto start = BELVO_TRY(count_arg(frame, args[1]));
    const auto n = BELVO_TRY(count_arg(frame, args[2]));
    const auto new_text = BELVO_TRY(text_arg(frame, args[3]));
    if (start < 1 || n < 0) return std::unexpected(ErrorKind::Value);
    const std::string_view text = old_text.view();
    // A start or an end inside a surrogate pair moves past the pair, so a span that starts or
    // ends there never removes a character it did not reach, and an empty span removes nothing.
    const std::size_t from = ceil_offset(old_text, start - 1);
    const std::size_t to = ceil_offset(old_text, start - 1 + n);
    TextJoin out;
    out.append(text.substr(0, from));
    out.append(new_text);
    out.append(text.substr(to));
    return out.take();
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
    TextJoin out;
    std::size_t copied = 0;
    double count = 0;
    const auto replaced = [&](std::size_t at) {
        if (instance != 0 && ++count != instance) return true;
        if (!out.append(text.substr(copied, at - copied)) || !out.append(new_text)) return false;
        copied = at + old_text.size();
        return instance == 0;
    };
    ExactSearch(old_text, text).each_apart(replaced);
    out.append(text.substr(copied));
    return out.take();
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
    std::vector<std::size_t> at = ExactSearch(needle, haystack).find_all();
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

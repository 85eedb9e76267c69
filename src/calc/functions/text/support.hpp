// Routines the text family's handlers share: the two ways an argument is read (as one text,
// as a count), a count as UTF-16 units of a text, and a position's byte offset.
#pragma once

#include <cmath>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/utf8.hpp"
#include "calc/args.hpp"
#include "calc/coerce.hpp"
#include "calc/made_text.hpp"
#include "calc/meters.hpp"

namespace belvo::calc::text {

// A text argument read without copying a text value: a Text keeps its shared block, and
// only other values are converted into a string of its own.
class TextArg {
  public:
    static Expected<TextArg, ErrorKind> read(const EvalFrame& frame, const Arg& arg) {
        EvalResult v = evaluate_argument(arg, frame);
        BELVO_CHECK(v);
        TextArg out;
        if (!v->is_text()) {
            auto t = BELVO_TRY(value_to_text(*v));
            out.converted_ = std::move(t);
        }
        out.held_ = std::move(*v);
        return out;
    }
    std::string_view view() const { return held_.is_text() ? held_.as_text() : converted_; }
    // Its length in UTF-16 units; a text value keeps its own.
    std::size_t units() const {
        return held_.is_text() ? held_.text_units() : utf16_length(converted_);
    }

  private:
    Value held_;
    std::string converted_;
};

// A count argument: read as a number and truncated toward zero, so -0.5 is 0.
inline Expected<double, ErrorKind> count_arg(const EvalFrame& frame, const Arg& arg) {
    const auto x = BELVO_TRY(number_arg(frame, arg));
    return std::trunc(x) + 0.0;
}

// A count of UTF-16 units (at least 0) as an argument of the utf16 offsets of `s`. Every unit
// takes at least one byte, so a count past the byte size is past the end and reads as the size.
inline std::size_t units_within(std::string_view s, double n) {
    return n >= static_cast<double>(s.size()) ? s.size() : static_cast<std::size_t>(n);
}

// The byte offset of the position `n` units into a text (a count as units_within takes it),
// moved back (floor) or on (ceil) past a surrogate pair it falls inside. A text all ASCII has
// its positions as its offsets; any other is walked from its start, and the units walked
// count as read, as a search counts what it passes: a call lifted over every position of a
// long text walks it again for each.
inline std::size_t floor_offset(const TextArg& t, double n) {
    const std::size_t units = units_within(t.view(), n);
    if (t.units() == t.view().size()) return units;
    count_reads(units);
    return utf16_floor_offset(t.view(), units);
}
inline std::size_t ceil_offset(const TextArg& t, double n) {
    const std::size_t units = units_within(t.view(), n);
    if (t.units() == t.view().size()) return units;
    count_reads(units);
    return utf16_ceil_offset(t.view(), units);
}

inline std::string ascii_folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

}  // namespace belvo::calc::text

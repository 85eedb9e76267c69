// The handlers of the dynamic-array family and the reading of their yes/no arguments;
// rows.cpp tables them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "calc/args.hpp"
#include "calc/registry.hpp"

namespace belvo::calc::dynamic {

// A yes/no argument: Empty is FALSE, trimmed TRUE/FALSE text itself, other text read as a
// number.
inline constexpr BoolRule kSwitchRule{BoolRule::Text::WordsOrNumber, BoolRule::Empty::False};

// XLOOKUP and XMATCH (xlookup.cpp).
EvalResult xlookup(const EvalFrame& frame, std::span<const Arg> args);
// XLOOKUP giving the row or column it finds in a reference as a reference.
PlaceResult xlookup_place(const EvalFrame& frame, std::span<const Arg> args);
EvalResult xmatch(const EvalFrame& frame, std::span<const Arg> args);

// Selecting and reordering (select.cpp). pick_items is the table with the chosen items in
// order, rows (by_col false) or columns, as CHOOSEROWS and CHOOSECOLS give it too.
EvalResult pick_items(const MatrixArg& a, const std::vector<std::uint32_t>& items, bool by_col);
EvalResult filter(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sort(const EvalFrame& frame, std::span<const Arg> args);
EvalResult sortby(const EvalFrame& frame, std::span<const Arg> args);
EvalResult unique(const EvalFrame& frame, std::span<const Arg> args);

// Building and shaping (shape.cpp).
EvalResult sequence(const EvalFrame& frame, std::span<const Arg> args);
EvalResult randarray(const EvalFrame& frame, std::span<const Arg> args);
// TOROW and TOCOL, CHOOSEROWS and CHOOSECOLS, VSTACK and HSTACK: the variant a Lines.
EvalResult flatten(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult take(const EvalFrame& frame, std::span<const Arg> args);
EvalResult drop(const EvalFrame& frame, std::span<const Arg> args);
EvalResult choose_lines(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);
EvalResult expand(const EvalFrame& frame, std::span<const Arg> args);
EvalResult stack(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

// Splitting text (textsplit.cpp).
EvalResult textsplit(const EvalFrame& frame, std::span<const Arg> args);

}  // namespace belvo::calc::dynamic

// The handlers of the lookup and reference family; rows.cpp tables them.
#pragma once

#include <cstdint>
#include <span>

#include "calc/registry.hpp"

namespace belvo::calc::lookup {

// The vector lookups (vector.cpp).
EvalResult match(const EvalFrame& frame, std::span<const Arg> args);
EvalResult vlookup(const EvalFrame& frame, std::span<const Arg> args);
EvalResult hlookup(const EvalFrame& frame, std::span<const Arg> args);
EvalResult lookup_(const EvalFrame& frame, std::span<const Arg> args);

// Selection and references (reference.cpp).
EvalResult index(const EvalFrame& frame, std::span<const Arg> args);
EvalResult choose(const EvalFrame& frame, std::span<const Arg> args);
EvalResult offset(const EvalFrame& frame, std::span<const Arg> args);
EvalResult indirect(const EvalFrame& frame, std::span<const Arg> args);
// The same, giving a reference when what they pick or build is one.
PlaceResult index_place(const EvalFrame& frame, std::span<const Arg> args);
PlaceResult choose_place(const EvalFrame& frame, std::span<const Arg> args);
PlaceResult offset_place(const EvalFrame& frame, std::span<const Arg> args);
PlaceResult indirect_place(const EvalFrame& frame, std::span<const Arg> args);
EvalResult address(const EvalFrame& frame, std::span<const Arg> args);
EvalResult hyperlink(const EvalFrame& frame, std::span<const Arg> args);
EvalResult areas(const EvalFrame& frame, std::span<const Arg> args);
EvalResult formulatext(const EvalFrame& frame, std::span<const Arg> args);
EvalResult image(const EvalFrame& frame, std::span<const Arg> args);
// WRAPROWS and WRAPCOLS: the variant a Lines.
EvalResult wrap_vector(const EvalFrame& frame, std::span<const Arg> args, std::uint8_t variant);

}  // namespace belvo::calc::lookup

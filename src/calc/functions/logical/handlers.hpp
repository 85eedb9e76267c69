// The handlers of the logical family; rows.cpp tables them.
#pragma once

#include <span>

#include "calc/args.hpp"

namespace belvo::calc::logical {

// The conditionals (conditionals.cpp).
EvalResult if_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ifs(const EvalFrame& frame, std::span<const Arg> args);
EvalResult switch_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult iferror(const EvalFrame& frame, std::span<const Arg> args);
EvalResult ifna(const EvalFrame& frame, std::span<const Arg> args);
// IF, IFS and SWITCH giving the reference they choose when it is one.
PlaceResult if_place(const EvalFrame& frame, std::span<const Arg> args);
PlaceResult ifs_place(const EvalFrame& frame, std::span<const Arg> args);
PlaceResult switch_place(const EvalFrame& frame, std::span<const Arg> args);

// The connectives and constants (connectives.cpp).
EvalResult and_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult or_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult xor_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult not_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult true_(const EvalFrame& frame, std::span<const Arg> args);
EvalResult false_(const EvalFrame& frame, std::span<const Arg> args);

// A condition: a number is TRUE unless 0, Empty FALSE, text #VALUE! (never converted), an
// array its first element (an empty one FALSE).
inline constexpr BoolRule kConditionRule{BoolRule::Text::Refused, BoolRule::Empty::False, true};

}  // namespace belvo::calc::logical

// How validation cuts its work: large parts into pieces checked on the pool, and the parts of
// a package into windows checked side by side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace belvo::validate {

// A large part is checked in pieces on the pool, each from a cut up to the next. A cut is a
// guess that the walks confirm (the piece before must end exactly at it); where one is not,
// the part is checked whole. The findings are those of the whole part however it is cut.
inline constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Parts checked side by side hold at most this many inflated bytes beside the package's
// largest part: the checks' memory follows the largest part, not the package.
inline constexpr std::uint64_t kCheckWindowBytes = std::uint64_t{64} << 20;

}  // namespace belvo::validate

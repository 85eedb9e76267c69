// What the walks share that bound what a formula's nodes may refer to without evaluating it
// (the dependency graph's areas, the cells a pivot cache's defined name reads, the sheets a
// save's stale results follow): how deep they go, and the functions only whose running tells
// where their reference lands.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.hpp"

namespace belvo::calc {

// Deeper nesting than this, counting the names a name reads through, may refer to anything.
inline constexpr std::uint32_t kMaxReachDepth = 64;

// Whether `fn` reads the cells its arguments' text names (INDIRECT): they may be on any sheet.
inline bool reads_by_text(std::string_view fn) {
    return equals_ignoring_ascii_case(fn, "INDIRECT");
}

// Whether `fn` makes the reference it gives while it runs (OFFSET, INDIRECT): from its
// arguments' values, not from a reference among them.
inline bool computes_reference(std::string_view fn) {
    return equals_ignoring_ascii_case(fn, "OFFSET") || reads_by_text(fn);
}

}  // namespace belvo::calc

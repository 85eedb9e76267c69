// What the walks share that bound what a formula's nodes may refer to without evaluating it
// (the dependency graph's areas, the cells a pivot cache's defined name reads, the sheets a
// save's stale results follow): how deep they go, and the functions only whose running tells
// where their reference lands. The walks that look functions up ask their rows
// (FunctionSpec::computes_reference, FunctionSpec::reads_by_text).
#pragma once

#include <cstdint>
#include <string_view>

namespace belvo::calc {

// Deeper nesting than this, counting the names a name reads through, may refer to anything.
inline constexpr std::uint32_t kMaxReachDepth = 64;

// Whether the function named `fn` reads the cells its arguments' text names (INDIRECT): they
// may be on any sheet. False for a name no row defines.
bool reads_by_text(std::string_view fn);

}  // namespace belvo::calc

// UTF-8 validation of a whole large buffer on the worker pool. It sits above both the
// validator and the pool, so that the pool, which logs, stays free to use text.
#pragma once

#include <string_view>

namespace belvo {

// `is_utf8` of a large buffer, checked in slices on the worker pool (so never with the
// interpreter lock held); small buffers are checked on the calling thread.
bool is_utf8_parallel(std::string_view bytes);

}  // namespace belvo

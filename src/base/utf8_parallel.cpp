// Slices of a large buffer validated side by side: each slice is cut where a sequence begins,
// so the slices together judge every byte as one pass over the buffer would.
#include "base/utf8_parallel.hpp"

#include <algorithm>
#include <vector>

#include "base/pool.hpp"
#include "base/utf8.hpp"

namespace belvo {

namespace {

// Below this a slice costs less to check than to hand to a thread (about 0.4 ms of checking).
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;

}  // namespace

bool is_utf8_parallel(std::string_view bytes) {
    const std::size_t slices = std::min(pool_size(), bytes.size() / kParallelBytes);
    if (slices < 2) return is_utf8(bytes);
    // Each slice starts at a byte that begins a sequence, so no well-formed sequence is cut;
    // continuation bytes skipped at a cut are judged at the end of the slice before it,
    // exactly as a single pass judges them.
    std::vector<std::size_t> starts(slices + 1, bytes.size());
    starts[0] = 0;
    for (std::size_t k = 1; k < slices; ++k) {
        std::size_t at = std::max(starts[k - 1], bytes.size() / slices * k);
        while (at < bytes.size() && is_utf8_continuation(bytes[at]))
            ++at;
        starts[k] = at;
    }
    std::vector<char> valid(slices, 0);
    parallel_for(slices, [&](std::size_t k) {
        valid[k] = is_utf8(bytes.substr(starts[k], starts[k + 1] - starts[k]));
    });
    return std::all_of(valid.begin(), valid.end(), [](char v) { return v != 0; });
}

}  // namespace belvo

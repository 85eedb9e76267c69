// Work split in chunks for the recalculation's passes over cells and formulas.
#pragma once

#include <cstddef>

#include "base/pool.hpp"

namespace belvo::calc {

// Whether a step of the calling thread may go to the worker pool: asked for, not inside a
// pool task, allowed here (not under the interpreter lock) and with more than one thread.
inline bool pool_allowed(bool wanted) {
    return wanted && !in_pool_task() && parallel_step_allowed() && pool_size() > 1;
}

// f(c) for every c in [0, n): on the pool when `parallel` (see pool_allowed), else in order
// on the calling thread.
template <class F>
void run_chunks(std::size_t n, bool parallel, F&& f) {
    if (n > 1 && pool_allowed(parallel)) {
        parallel_for(n, f);
    } else {
        for (std::size_t c = 0; c < n; ++c)
            f(c);
    }
}

}  // namespace belvo::calc

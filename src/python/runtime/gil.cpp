// The guard that releases the interpreter lock and each thread's note of holding it.
#include "python/runtime/gil.hpp"

#include "base/internal_error.hpp"
#include "base/pool.hpp"

namespace belvo::py {

namespace {

void refuse_when_lock_held() {
    if (lock_held_here())
        internal_failure("a parallel step started while holding the interpreter lock");
}

}  // namespace

void install_pool_lock_check() {
    set_pool_submit_hook(&refuse_when_lock_held);
}

}  // namespace belvo::py

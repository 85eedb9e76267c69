// The process-wide data-parallel worker pool. One pool serves every parallel step (chunked
// sheet scans and the like): a step hands it `n` coarse, independent tasks and waits for all
// of them, the calling thread working through tasks beside the workers.
//
// Why it is built this way: tasks read shared input and write only their own outputs, so
// the pool needs no work stealing or futures, just a shared counter that every participant
// draws task indices from. A caller never waits for a task nobody has started: it draws
// indices itself until none are left, then waits only for tasks already running. That is
// also why calls from inside a task, and from many threads at once, cannot deadlock: a task
// that calls again (a sheet's inflate inside a load's side task, say) posts its own job,
// which idle workers join, and waits only for tasks of that job already running.
//
// Log records made inside tasks are held in the call's buffer and emitted by the calling
// thread once every task has run, in task order (see base/log.hpp).
//
// Size: `BELVO_NUM_THREADS` when it holds a positive integer, else the processors the
// process may run on (its affinity mask). The threads are started on first use, never at
// import, and live until the process ends.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"

namespace belvo {

// Called on the calling thread at the start of every parallel step, before any task runs.
// The Python layer installs a check here that the step does not hold the interpreter lock
// (this layer cannot see the interpreter). Null removes the hook.
using PoolSubmitHook = void (*)();
void set_pool_submit_hook(PoolSubmitHook hook);

// The processors the process may run on (its affinity mask); 4 when that cannot be had.
std::size_t available_processors();

// Threads that run tasks of one call, the caller included (at least 1). Starts the pool.
std::size_t pool_size();

// False when the submit hook refuses a parallel step on this thread (the Python layer's
// refusal while the interpreter lock is held), for work that can as well run on one core.
bool parallel_step_allowed();

// True while the calling thread runs a task of a parallel step (a worker's or the caller's
// own share): a parallel step started there would find the other threads busy.
bool in_pool_task();

namespace detail {

// The thread count a `BELVO_NUM_THREADS` text asks for: a positive decimal integer, else
// nothing.
std::optional<std::size_t> parse_num_threads(std::string_view text);

void run_parallel(std::size_t n, void (*task)(void* context, std::size_t index), void* context);

void run_broadcast(void (*task)(void* context, std::size_t index), void* context);

void run_beside(void (*side)(void* context, std::size_t index), void* side_context,
                void (*main)(void* context), void* main_context);

std::string exception_text(std::exception_ptr error);

}  // namespace detail

// A task of `parallel_map` that threw: the lowest failing index and the exception's text.
struct PoolError {
    std::size_t index = 0;
    std::string message;
};

// Runs f(i) for every i in [0, n) on the pool and returns when all have run. When tasks
// throw, the tasks not yet started are skipped and the exception of the lowest failing index
// is rethrown here.
template <class F>
void parallel_for(std::size_t n, F&& f) {
    using Fn = std::remove_reference_t<F>;
    detail::run_parallel(
        n, [](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

// f(i) for every i in [0, n) on the pool, the results in index order whatever order the
// tasks finish in. A task that throws comes back as the error value of the lowest failing
// index (the tasks not yet started are skipped); the pool stays usable.
template <class F>
auto parallel_map(std::size_t n, F&& f)
    -> Expected<std::vector<std::invoke_result_t<F&, std::size_t>>, PoolError> {
    using R = std::invoke_result_t<F&, std::size_t>;
    // Slots are filled out of order, so each starts empty rather than default-built.
    std::vector<std::optional<R>> slots(n);
    std::vector<std::exception_ptr> errors(n);
    try {
        parallel_for(n, [&](std::size_t i) {
            try {
                slots[i].emplace(f(i));
            } catch (...) {
                errors[i] = std::current_exception();
                throw;
            }
        });
    } catch (...) {
        std::size_t i = 0;
        while (i + 1 < n && !errors[i])
            ++i;
        return std::unexpected(PoolError{i, detail::exception_text(errors[i])});
    }
    std::vector<R> out;
    out.reserve(n);
    for (auto& slot : slots)
        out.push_back(std::move(*slot));
    return out;
}

// Runs `main()` on the calling thread while `side()` is offered to an idle worker, and
// returns when both have run (the caller runs `side()` itself after `main()` when no worker
// took it, as it always does on a pool of one thread). For a step whose large half should keep the caller, and with it the whole pool
// for its own parallel steps, while a smaller half runs beside it. An exception of either
// propagates once both have ended, `main`'s first.
template <class Side, class Main>
void run_beside(Side&& side, Main&& main) {
    using S = std::remove_reference_t<Side>;
    using M = std::remove_reference_t<Main>;
    detail::run_beside([](void* context, std::size_t) { (*static_cast<S*>(context))(); },
                       const_cast<void*>(static_cast<const void*>(std::addressof(side))),
                       [](void* context) { (*static_cast<M*>(context))(); },
                       const_cast<void*>(static_cast<const void*>(std::addressof(main))));
}

// Runs f(k) once on every thread of the pool (the caller included), k counting the threads
// from 0 to pool_size() - 1, and returns when all have run: for work that has to happen on
// each thread, such as warming a thread-local cache. Called from inside a task, or where the
// pool has no threads, it runs f(0) inline. Exceptions propagate as from parallel_for.
template <class F>
void broadcast(F&& f) {
    using Fn = std::remove_reference_t<F>;
    detail::run_broadcast([](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
                          const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

}  // namespace belvo

// Releasing the interpreter lock around long native work. The guard takes the lock back
// on every exit path, exceptions included, so no Python object is touched without it.
//
// Each thread keeps a note of whether it holds the lock through this runtime (the entry
// guard and `GilAcquire` set it, `GilRelease` clears it, each restoring the previous
// value). The limited API cannot ask the interpreter, and the debug check that no
// parallel step runs with the lock held reads this note.
#pragma once

#include <utility>

#include "base/log.hpp"
#include "python/runtime/python.hpp"

namespace belvo::py {

namespace detail {
inline thread_local bool t_lock_held = false;
}  // namespace detail

// Marks the lock as held (or not) by this thread for the guard's lifetime.
class LockNote {
  public:
    explicit LockNote(bool held) : previous_(std::exchange(detail::t_lock_held, held)) {}
    ~LockNote() { detail::t_lock_held = previous_; }
    LockNote(const LockNote&) = delete;
    LockNote& operator=(const LockNote&) = delete;

  private:
    bool previous_;
};

inline bool lock_held_here() {
    return detail::t_lock_held;
}

class GilRelease {
  public:
    GilRelease() : state_(PyEval_SaveThread()), note_(false) {}
    ~GilRelease() { PyEval_RestoreThread(state_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

  private:
    PyThreadState* state_;
    LockNote note_;
};

// Runs `work` without the interpreter lock and returns its result. Log records made
// meanwhile (on this thread or by its pool tasks) are held back and emitted once the lock
// is back, from this thread.
template <class F>
decltype(auto) allow_threads(F&& work) {
    struct EmitAfter {
        log::Buffer records;
        ~EmitAfter() {
            try {
                records.emit_all();
            } catch (...) {
                // Out of memory while logging: the records are lost, the work's result is not.
            }
        }
    } emit_after;  // declared first, so it runs after `released` has taken the lock back
    GilRelease released;
    const log::Capture capture(emit_after.records, 0);
    return std::forward<F>(work)();
}

// Takes the interpreter lock from a thread that released it (or never had it).
class GilAcquire {
  public:
    GilAcquire() : state_(PyGILState_Ensure()), note_(true) {}
    ~GilAcquire() { PyGILState_Release(state_); }
    GilAcquire(const GilAcquire&) = delete;
    GilAcquire& operator=(const GilAcquire&) = delete;

  private:
    PyGILState_STATE state_;
    LockNote note_;
};

// Installs the pool hook that refuses a parallel step started while this thread holds
// the lock (an internal failure): pool work would otherwise stall every Python thread.
void install_pool_lock_check();

}  // namespace belvo::py

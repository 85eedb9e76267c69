// The worker pool. See pool.hpp for why it is a shared index counter and not a task queue.
//
// State: `jobs_` lists the calls that may still have indices to hand out, oldest first. A
// worker joins the oldest, counting itself in the job's `helpers` under the pool's mutex, and
// draws indices until none are left; it then takes the job off the list and leaves. The
// caller draws indices too, takes its job off the list (so no worker can join any more), and
// waits until `helpers` is 0. Only then does the job, which lives on the caller's stack, go.
#include "base/pool.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/internal_error.hpp"
#include "base/log.hpp"

#if defined(__linux__)
#include <sched.h>

#include <cerrno>
#endif

namespace belvo {

namespace {

// Asked-for sizes beyond this are taken as this many threads: more than any parallel step
// here can use, and few enough not to exhaust the process's threads or address space.
constexpr std::size_t kMaxThreads = 1024;
// When the processor count cannot be had at all.
constexpr std::size_t kUnknownProcessors = 4;

std::size_t wanted_threads() {
    std::optional<std::size_t> asked;
    if (const char* text = std::getenv("BELVO_NUM_THREADS"))
        asked = detail::parse_num_threads(text);
    return std::min(asked ? *asked : available_processors(), kMaxThreads);
}

// The tasks of one call.
struct Job {
    std::size_t n = 0;
    void (*task)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // A broadcast hands each thread exactly one index; `served` (guarded by the pool's
    // mutex) lists the workers that took theirs.
    bool broadcast = false;
    std::vector<std::thread::id> served;
    std::size_t helpers = 0;  // guarded by the pool's mutex
    std::mutex error_mutex;
    std::exception_ptr error;  // of the lowest failing index so far
    std::size_t error_index = 0;
    log::Buffer records;  // keyed by task index
};

// Tasks the calling thread is running, nested ones included.
thread_local std::size_t t_task_depth = 0;

// Draws and runs indices until none are left or a task has failed. An index once drawn
// always runs, and indices are drawn in ascending order, so the lowest index that fails is
// always among those that ran.
void work_through(Job& job) {
    while (!job.failed.load(std::memory_order_relaxed)) {
        if (job.broadcast && job.next.load(std::memory_order_relaxed) >= job.n) return;
        const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.n) return;
        ++t_task_depth;
        try {
            const log::Capture capture(job.records, i);
            job.task(job.context, i);
        } catch (...) {
            const std::lock_guard lock(job.error_mutex);
            if (!job.error || i < job.error_index) {
                job.error = std::current_exception();
                job.error_index = i;
            }
            job.failed.store(true, std::memory_order_relaxed);
        }
        --t_task_depth;
        if (job.broadcast) return;
    }
}

class Pool {
  public:
    static Pool& instance() {
        // Never destroyed: workers still wait on it while the process exits.
        static Pool* const pool = new Pool(wanted_threads());
        return *pool;
    }

    std::size_t size() const { return workers_.size() + 1; }
    // `before_drawing` runs on the caller after the job is posted and before the caller
    // draws any index of it.
    void run(Job& job, void (*before_drawing)(void*) = nullptr, void* before_context = nullptr);
    void run_broadcast(Job& job);

  private:
    explicit Pool(std::size_t threads);
    void serve();
    bool on_worker() const;
    // The oldest job this worker may join, or null; under the mutex.
    Job* joinable(std::thread::id self) const;

    std::mutex mutex_;
    std::condition_variable posted_;  // a job was added to `jobs_`
    std::condition_variable left_;    // a worker left a job
    std::vector<Job*> jobs_;
    std::vector<std::thread> workers_;  // fixed once the constructor returns
    // A forked child inherits the pool but none of its threads; it runs every call inline.
    const pid_t owner_;
};

Pool::Pool(std::size_t threads) : owner_(getpid()) {
    workers_.reserve(threads > 0 ? threads - 1 : 0);
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: run with those we have
        }
    }
}

bool Pool::on_worker() const {
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
}

Job* Pool::joinable(std::thread::id self) const {
    for (Job* job : jobs_)
        if (!job->broadcast ||
            std::find(job->served.begin(), job->served.end(), self) == job->served.end())
            return job;
    return nullptr;
}

void Pool::serve() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    while (true) {
        Job* job = nullptr;
        posted_.wait(lock, [&] { return (job = joinable(self)) != nullptr; });
        ++job->helpers;
        if (job->broadcast) job->served.push_back(self);
        lock.unlock();
        work_through(*job);
        lock.lock();
        // Every index has been handed out (or the job failed): nobody need join it again.
        // A broadcast stays listed until each worker has taken its one index.
        if (!job->broadcast || job->next.load() >= job->n || job->failed.load())
            std::erase(jobs_, job);
        if (--job->helpers == 0) left_.notify_all();
    }
}

void Pool::run_broadcast(Job& job) {
    job.broadcast = true;
    job.n = size();
    if (workers_.empty() || getpid() != owner_ || on_worker()) {
        job.n = 1;
        work_through(job);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(&job);
    }
    posted_.notify_all();
    work_through(job);
    // Unlike a map, the caller cannot take the workers' indices: it waits until each has
    // come for its own (or a task failed, which ends the broadcast early).
    std::unique_lock lock(mutex_);
    left_.wait(lock, [&] {
        return (job.served.size() == workers_.size() || job.failed.load()) && job.helpers == 0;
    });
    std::erase(jobs_, &job);
}

void Pool::run(Job& job, void (*before_drawing)(void*), void* before_context) {
    const bool pooled = !workers_.empty() && getpid() == owner_;
    if (pooled) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        posted_.notify_all();
    }
    // The job's tasks run whatever `before_drawing` throws: with no worker to take them, the
    // caller is the only one left to, and a posted job lives on this stack until its helpers
    // have left.
    std::exception_ptr early;
    if (before_drawing) {
        try {
            before_drawing(before_context);
        } catch (...) {
            early = std::current_exception();
        }
    }
    work_through(job);
    if (pooled) {
        std::unique_lock lock(mutex_);
        std::erase(jobs_, &job);
        left_.wait(lock, [&] { return job.helpers == 0; });
    }
    if (early) std::rethrow_exception(early);
}

std::atomic<PoolSubmitHook> g_submit_hook{nullptr};

}  // namespace

std::size_t available_processors() {
#if defined(__linux__)
    // Machines with more processors than a fixed `cpu_set_t` holds need a larger mask.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int rc = sched_getaffinity(0, bytes, set);
        const int err = errno;
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (rc == 0 && count > 0) return static_cast<std::size_t>(count);
        if (rc == 0 || err != EINVAL) break;
    }
#endif
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : kUnknownProcessors;
}

void set_pool_submit_hook(PoolSubmitHook hook) {
    g_submit_hook.store(hook, std::memory_order_release);
}

std::size_t pool_size() {
    return Pool::instance().size();
}

bool parallel_step_allowed() {
    const PoolSubmitHook hook = g_submit_hook.load(std::memory_order_acquire);
    if (hook == nullptr) return true;
    try {
        hook();
    } catch (const InternalError&) {
        return false;
    }
    return true;
}

bool in_pool_task() {
    return t_task_depth > 0;
}

namespace detail {

std::optional<std::size_t> parse_num_threads(std::string_view text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || value == 0) return std::nullopt;
    return value;
}

void run_parallel(std::size_t n, void (*task)(void*, std::size_t), void* context) {
    if (n == 0) return;
    if (PoolSubmitHook hook = g_submit_hook.load(std::memory_order_acquire)) hook();
    Job job;
    job.n = n;
    job.task = task;
    job.context = context;
    // A single task needs no pool, so it never starts one.
    if (n == 1) {
        work_through(job);
    } else {
        Pool::instance().run(job);
    }
    job.records.emit_all();
    if (job.error) std::rethrow_exception(job.error);
}

void run_broadcast(void (*task)(void*, std::size_t), void* context) {
    if (PoolSubmitHook hook = g_submit_hook.load(std::memory_order_acquire)) hook();
    Job job;
    job.task = task;
    job.context = context;
    Pool::instance().run_broadcast(job);
    job.records.emit_all();
    if (job.error) std::rethrow_exception(job.error);
}

void run_beside(void (*side)(void*, std::size_t), void* side_context, void (*main)(void*),
                void* main_context) {
    if (PoolSubmitHook hook = g_submit_hook.load(std::memory_order_acquire)) hook();
    Job job;
    job.n = 1;
    job.task = side;
    job.context = side_context;
    // The side's log records are emitted even when `main` threw.
    std::exception_ptr main_error;
    try {
        Pool::instance().run(job, main, main_context);
    } catch (...) {
        main_error = std::current_exception();
    }
    job.records.emit_all();
    if (main_error) std::rethrow_exception(main_error);
    if (job.error) std::rethrow_exception(job.error);
}

std::string exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception in a pool task";
    }
}

}  // namespace detail

}  // namespace belvo

// The worker pool: the size from the environment, every index run exactly once, nested and
// concurrent calls without deadlock, exceptions carried back to the caller, forked
// children and single-processor masks, log records of tasks handed back to the caller, and
// the submit hook.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.hpp"
#include "base/log.hpp"
#include "base/pool.hpp"

namespace belvo {
namespace {

TEST(Pool, ThreadCountTextMustBeAPositiveInteger) {
    struct Case {
        const char* text;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"1", 1},
        {"4", 4},
        {"0012", 12},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-2", std::nullopt},
        {"+2", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"2.5", std::nullopt},
        {"two", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::parse_num_threads(c.text), c.want) << '"' << c.text << '"';
}

TEST(Pool, EveryIndexRunsExactlyOnce) {
    EXPECT_GE(pool_size(), 1u);
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> runs(n);
        parallel_for(n, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "index " << i << " of " << n;
    }
}

TEST(Pool, NestedCallsFromTasksComplete) {
    constexpr std::size_t kOuter = 16, kInner = 64;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    parallel_for(kOuter, [&](std::size_t i) {
        parallel_for(kInner, [&](std::size_t j) {
            parallel_for(2, [&](std::size_t k) {
                if (k == 0) runs[i * kInner + j].fetch_add(1);
            });
        });
    });
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
}

// A call made from a worker's task is shared with idle workers, not run on that worker alone:
// a large step started inside a task still finds the idle cores.
TEST(Pool, CallsFromAWorkersTaskAreSharedWithIdleWorkers) {
    if (pool_size() < 3) GTEST_SKIP() << "needs at least three threads";
    const std::thread::id caller = std::this_thread::get_id();
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::mutex mutex;
        std::vector<std::thread::id> inner_threads;
        bool ran_on_worker = false;
        parallel_for(2, [&](std::size_t i) {
            if (i != 1 || std::this_thread::get_id() == caller) return;
            parallel_for(64, [&](std::size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                const std::lock_guard lock(mutex);
                inner_threads.push_back(std::this_thread::get_id());
            });
            const std::lock_guard lock(mutex);
            ran_on_worker = true;
        });
        if (!ran_on_worker) continue;
        std::sort(inner_threads.begin(), inner_threads.end());
        const auto distinct =
            std::unique(inner_threads.begin(), inner_threads.end()) - inner_threads.begin();
        ASSERT_EQ(inner_threads.size(), 64u);
        EXPECT_GT(distinct, 1);
        return;
    }
    GTEST_SKIP() << "no outer task reached a worker";
}

// The main half of run_beside keeps the calling thread; both halves always run, and an
// exception of either reaches the caller only after both have ended.
TEST(Pool, RunBesideKeepsTheCallerForMainAndRunsBoth) {
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> side_runs{0};
        std::thread::id main_thread;
        run_beside([&] { side_runs.fetch_add(1); },
                   [&] { main_thread = std::this_thread::get_id(); });
        ASSERT_EQ(side_runs.load(), 1);
        ASSERT_EQ(main_thread, caller);
    }
    std::atomic<bool> side_done{false};
    EXPECT_THROW(run_beside(
                     [&] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         side_done = true;
                     },
                     [] { throw std::runtime_error("main failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(side_done.load());
    EXPECT_THROW(run_beside([] { throw std::runtime_error("side failed"); }, [] {}),
                 std::runtime_error);
    // Inside a task, too.
    std::atomic<int> inner{0};
    parallel_for(4, [&](std::size_t) { run_beside([&] { ++inner; }, [&] { ++inner; }); });
    EXPECT_EQ(inner.load(), 8);
}

// Every thread that runs a task, the caller's share included, knows it is inside one, also
// after a task that threw and outside every step.
TEST(Pool, TasksKnowTheyRunInsideAStep) {
    EXPECT_FALSE(in_pool_task());
    constexpr std::size_t kTasks = 64;
    std::vector<std::atomic<int>> inside(kTasks);
    parallel_for(kTasks, [&](std::size_t i) {
        inside[i] = in_pool_task() ? 1 : 0;
        parallel_for(2, [&](std::size_t) {});
        if (!in_pool_task()) inside[i] = 0;
    });
    for (std::size_t i = 0; i < kTasks; ++i)
        EXPECT_EQ(inside[i].load(), 1) << i;
    EXPECT_THROW(parallel_for(4, [](std::size_t) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(in_pool_task());
    std::atomic<int> outside_after{0};
    parallel_for(8, [&](std::size_t) { outside_after += in_pool_task() ? 0 : 1; });
    EXPECT_EQ(outside_after.load(), 0);
    EXPECT_FALSE(in_pool_task());
}

TEST(Pool, LowestFailingIndexIsRethrownAndThePoolStaysUsable) {
    for (int round = 0; round < 20; ++round) {
        try {
            parallel_for(200, [](std::size_t i) {
                if (i >= 37 && i % 2 == 1) throw std::runtime_error(std::to_string(i));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "37");
        }
    }
    // A single task runs on the caller; its exception keeps its type.
    EXPECT_THROW(parallel_for(1, [](std::size_t) { throw std::out_of_range("x"); }),
                 std::out_of_range);
    std::atomic<std::size_t> sum = 0;
    parallel_for(100, [&](std::size_t i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950u);
}

TEST(Pool, ManyConcurrentCallers) {
    constexpr int kCallers = 16, kCalls = 50;
    std::vector<std::thread> callers;
    std::atomic<int> wrong = 0;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int k = 0; k < kCalls; ++k) {
                const std::size_t n = 1 + static_cast<std::size_t>((c * 7 + k) % 40);
                std::vector<std::size_t> out(n, 0);
                parallel_for(n, [&](std::size_t i) { out[i] = i * i + 1; });
                for (std::size_t i = 0; i < n; ++i)
                    if (out[i] != i * i + 1) ++wrong;
            }
        });
    }
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

struct SeenRecord {
    std::thread::id thread;
    std::string message;
};
std::mutex g_seen_mutex;
std::vector<SeenRecord> g_seen;

void keep_record(log::Level, std::string_view, std::string_view message) {
    const std::lock_guard lock(g_seen_mutex);
    g_seen.push_back({std::this_thread::get_id(), std::string(message)});
}

std::vector<SeenRecord> take_seen() {
    const std::lock_guard lock(g_seen_mutex);
    return std::exchange(g_seen, {});
}

TEST(Pool, RecordsOfTasksReachTheSinkFromTheCallerInTaskOrder) {
    static const bool installed = log::install(&keep_record);
    ASSERT_TRUE(installed);
    take_seen();
    const std::thread::id caller = std::this_thread::get_id();

    parallel_for(4, [](std::size_t i) {
        parallel_for(2, [&](std::size_t j) { log::warn("belvo::test", i, '.', j); });
        log::warn("belvo::test", i);
    });
    std::vector<std::string> messages;
    for (const SeenRecord& r : take_seen()) {
        EXPECT_EQ(r.thread, caller) << r.message;
        messages.push_back(r.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"0.0", "0.1", "0", "1.0", "1.1", "1", "2.0",
                                                  "2.1", "2", "3.0", "3.1", "3"}));

    // Records of the tasks that ran before a failure still arrive, before the rethrow.
    EXPECT_THROW(parallel_for(1, [](std::size_t) {
                     log::warn("belvo::test", "before");
                     throw std::runtime_error("x");
                 }),
                 std::runtime_error);
    const auto after_failure = take_seen();
    ASSERT_EQ(after_failure.size(), 1u);
    EXPECT_EQ(after_failure[0].message, "before");
}

TEST(Pool, SubmitHookRunsOnTheCallerBeforeAnyTask) {
    set_pool_submit_hook([] { throw std::logic_error("refused"); });
    std::atomic<int> ran = 0;
    EXPECT_THROW(parallel_for(16, [&](std::size_t) { ++ran; }), std::logic_error);
    EXPECT_EQ(ran.load(), 0);
    set_pool_submit_hook(nullptr);
    parallel_for(16, [&](std::size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 16);

    // Asking first: an internal-error refusal answers no, no hook answers yes.
    EXPECT_TRUE(parallel_step_allowed());
    set_pool_submit_hook([] { internal_failure("lock held"); });
    EXPECT_FALSE(parallel_step_allowed());
    set_pool_submit_hook(nullptr);
    EXPECT_TRUE(parallel_step_allowed());
}

// Runs `body` in a fresh child process (after the pool may exist in this one) and expects it
// to exit with 0.
template <class F>
void expect_in_child(F body) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Pool, ForkedChildRunsCallsWithoutTheParentsThreads) {
    parallel_for(8, [](std::size_t) {});  // the pool exists before the fork
    expect_in_child([] {
        std::vector<int> out(64, 0);
        parallel_for(out.size(), [&](std::size_t i) { out[i] = 1; });
        for (int v : out)
            if (v != 1) return false;
        return true;
    });
}

// The size is read once per process, so these checks run in a new process image.
TEST(PoolDeathTest, SizeComesFromTheEnvironmentOrTheAffinityMask) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("BELVO_NUM_THREADS", "3", 1);
            std::exit(pool_size() == 3 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("BELVO_NUM_THREADS", "many", 1);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(2);
            std::exit(pool_size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// What run_beside promises, checked in a process whose pool has `threads` threads: both
// halves run, main on the caller, and an exception (main's before side's) reaches the caller
// only after both have ended, with the side's log records. Says what broke on stderr.
bool run_beside_keeps_its_promise(std::size_t threads) {
    const auto broken = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        return false;
    };
    if (pool_size() != threads) return broken("the pool has another size");
    static std::atomic<int> side_records{0};
    if (!log::install([](log::Level, std::string_view, std::string_view) { ++side_records; }))
        return broken("a log sink was there before");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> side_runs{0};
    bool main_on_caller = false;
    run_beside([&] { ++side_runs; },
               [&] { main_on_caller = std::this_thread::get_id() == caller; });
    if (side_runs != 1 || !main_on_caller) return broken("a plain call");

    side_runs = 0;
    try {
        run_beside(
            [&] {
                log::warn("belvo::test", "side");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++side_runs;
            },
            [] { throw std::runtime_error("main"); });
        return broken("main's exception was lost");
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != "main") return broken("not main's exception");
    }
    if (side_runs != 1) return broken("the side did not run when main threw");
    if (side_records != 1) return broken("the side's record was lost when main threw");

    bool main_ran = false;
    try {
        run_beside([] { throw std::out_of_range("side"); }, [&] { main_ran = true; });
        return broken("the side's exception was lost");
    } catch (const std::out_of_range&) {
    }
    if (!main_ran) return broken("main did not run when the side threw");
    try {
        run_beside([] { throw std::out_of_range("side"); },
                   [] { throw std::runtime_error("main"); });
        return broken("both threw and nothing came back");
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
        return broken("the side's exception came before main's");
    }
    std::atomic<int> inner{0};
    parallel_for(4, [&](std::size_t) { run_beside([&] { ++inner; }, [&] { ++inner; }); });
    if (inner != 8) return broken("calls from tasks");
    return true;
}

// With one thread (one processor, or BELVO_NUM_THREADS=1) the caller runs both halves itself.
TEST(PoolDeathTest, RunBesideKeepsItsPromiseWithAnyNumberOfThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* threads : {"1", "2", "4"}) {
        EXPECT_EXIT(
            {
                setenv("BELVO_NUM_THREADS", threads, 1);
                std::exit(run_beside_keeps_its_promise(std::stoul(threads)) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << threads << " threads";
    }
}

}  // namespace
}  // namespace belvo

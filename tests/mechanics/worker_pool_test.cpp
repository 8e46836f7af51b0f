/*
 * Tests WorkerPool, which runs a job for each index in [0, n) across its threads, and
 * pool_config_from_environment, which builds the pool's thread count and stack size. The tests
 * check that every index runs exactly once, that several threads share the work with the
 * configured stack, and that a job's exception reaches the caller while the pool stays usable.
 * They also check that a forked child, and a pool whose threads cannot start, still give the same
 * sweep results on the calling thread alone.
 */
#include "mechanics/worker_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "mechanics/sweeps.hpp"
#include "platform/environment.hpp"
#include "platform/failure.hpp"

namespace {

using corvane::mechanics::PoolConfig;
using corvane::mechanics::pool_config_from_environment;
using corvane::mechanics::WorkerPool;

// 2 << 20 = 2,097,152 bytes, the stack size the environment test expects by default.
constexpr std::size_t kTwoMiB = std::size_t{2} << 20;

TEST(WorkerPool, EveryIndexRunsExactlyOnce) {
    for (std::size_t threads : {1u, 4u}) {
        WorkerPool pool{PoolConfig{threads, kTwoMiB}};
        // The n = 0 case checks that no call is made at all. The n = 100003 case leaves a
        // remainder of 3 across four threads, so uneven splits are covered.
        for (std::size_t n : {0u, 1u, 2u, 1000u, 100003u}) {
            std::vector<std::atomic<int>> hits(n);
            pool.for_each_index(n, [&](std::size_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); });
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " " << n << " " << i;
        }
    }
}

TEST(WorkerPool, JobsRunOnSeveralThreadsWithTheirStackSize) {
    // A single-thread pool alive beside it must not hold the other one back.
    WorkerPool single{PoolConfig{1, kTwoMiB}};
    WorkerPool pool{PoolConfig{4, kTwoMiB}};
    const auto caller = std::this_thread::get_id();
    std::mutex m;
    std::set<std::thread::id> ids;
    std::vector<std::size_t> worker_stacks;
    pool.for_each_index(64, [&](std::size_t) {
        // Each job sleeps so the work lasts long enough for several threads to take part, rather
        // than one thread draining every index.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::size_t stack = 0;
        // The caller may run jobs itself, and its stack is not the configured one, so only other
        // threads are measured.
        if (std::this_thread::get_id() != caller) {
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
        }
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
        if (stack != 0) worker_stacks.push_back(stack);
    });
    EXPECT_GT(ids.size(), 1u);
    EXPECT_LE(ids.size(), 4u);
    ASSERT_FALSE(worker_stacks.empty());
    for (std::size_t s : worker_stacks) {
        EXPECT_GE(s, kTwoMiB);
        // The reported stack size may be rounded up, so anything less than 64 KiB above the
        // request counts as the request.
        EXPECT_LT(s, kTwoMiB + (std::size_t{64} << 10));
    }
}

TEST(WorkerPool, JobExceptionsReachTheCaller) {
    for (std::size_t threads : {1u, 4u}) {
        WorkerPool pool{PoolConfig{threads, kTwoMiB}};
        EXPECT_THROW(pool.for_each_index(1000, [](std::size_t i) {
            if (i == 777) throw std::bad_alloc();
        }), std::bad_alloc);
        // Every hundredth index fails, so several jobs throw; the caller must still receive one
        // InternalFailure carrying the message passed to fail.
        try {
            pool.for_each_index(1000, [](std::size_t i) {
                if (i % 100 == 99) corvane::fail("broken job");
            });
            FAIL() << "no failure reached the caller";
        } catch (const corvane::InternalFailure& e) {
            EXPECT_STREQ(e.what(), "broken job");
        }
        // The pool keeps working afterwards.
        std::atomic<std::size_t> sum{0};
        pool.for_each_index(100, [&](std::size_t i) { sum += i; });
        // 0 + 1 + … + 99 = 4950, which shows that every index ran once after the two failed runs.
        EXPECT_EQ(sum.load(), 4950u);
    }
}

TEST(WorkerPool, ForkedChildRunsSweepsWithoutHanging) {
    WorkerPool pool{PoolConfig{4, kTwoMiB}};
    std::vector<corvane::mechanics::ForceCurveParams> params(16, {80.0, 4.0, 10.0, 20.0, 0.1, 0.1});
    const auto before = corvane::mechanics::parallel_force_curves(pool, params);
    // After fork the child has only the forking thread. The pool's workers do not exist in the
    // child, yet the sweeps must finish there and match the parent's results.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(60);  // a hang ends the child with SIGALRM instead of blocking the test
        const auto after = corvane::mechanics::parallel_force_curves(pool, params);
        // _exit ends the child without running the test framework's exit handlers, which belong to
        // the parent.
        _exit(after == before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WorkerPool, WorkersThatCannotStartLeaveTheCallingThread) {
    // No thread can map a stack larger than the address space.
    WorkerPool pool{PoolConfig{8, std::size_t{1} << 50}};
    const auto caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    pool.for_each_index(1000, [&](std::size_t) {
        if (std::this_thread::get_id() != caller) ++elsewhere;
    });
    EXPECT_EQ(elsewhere.load(), 0);
    std::vector<corvane::mechanics::ForceCurveParams> params(8, {80.0, 4.0, 10.0, 20.0, 0.1, 0.1});
    // One entry differs from the rest, so a mix-up in result order would show up in the comparison
    // with the single-thread pool.
    params[3].mass_kg = 95.0;
    WorkerPool single{PoolConfig{1, kTwoMiB}};
    EXPECT_EQ(corvane::mechanics::parallel_force_curves(pool, params),
              corvane::mechanics::parallel_force_curves(single, params));
}

TEST(WorkerPool, ConfigurationFromEnvironment) {
    // The expected default thread count is the processor count capped at 256. The cases also show
    // a stack clamped between 64 KiB and 1 GiB, and non-numeric, zero or negative values falling
    // back to the defaults.
    const std::size_t procs = std::min<std::size_t>(corvane::platform::available_processors(), 256);
    struct Case { const char* threads; const char* stack; std::size_t want_threads, want_stack; };
    const Case cases[] = {
        {nullptr, nullptr, procs, kTwoMiB},
        {"3", "1048576", 3, std::size_t{1} << 20},
        {"0", "0", procs, kTwoMiB},
        {"-2", "lots", procs, kTwoMiB},
        {"64", "1", 64, std::size_t{64} << 10},                      // too small to start a thread
        {"1", "99999999999999", 1, std::size_t{1} << 30},            // too large to map
        {"100000", nullptr, 256, kTwoMiB},                           // more than the system can start
    };
    for (const auto& c : cases) {
        if (c.threads) setenv("CORVANE_NUM_THREADS", c.threads, 1); else unsetenv("CORVANE_NUM_THREADS");
        if (c.stack) setenv("CORVANE_THREAD_STACK_SIZE", c.stack, 1); else unsetenv("CORVANE_THREAD_STACK_SIZE");
        const PoolConfig config = pool_config_from_environment();
        EXPECT_EQ(config.threads, c.want_threads) << (c.threads ? c.threads : "unset");
        EXPECT_EQ(config.stack_bytes, c.want_stack) << (c.stack ? c.stack : "unset");
    }
    // The variables are cleared so later tests in the same process see the defaults.
    unsetenv("CORVANE_NUM_THREADS");
    unsetenv("CORVANE_THREAD_STACK_SIZE");
}

}  // namespace

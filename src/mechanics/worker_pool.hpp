#pragma once
// The process's data-parallel worker pool (oneTBB work stealing). A job over
// n indices is split between the pool's threads, the calling thread among
// them, and the call returns when every index has run. Jobs write their own
// result slots, so what a job computes never depends on the thread count.
//
// A process forked from one whose pool has started has no worker threads,
// only the pool's bookkeeping, so there the pool runs every job on the
// calling thread.
#include <cstddef>
#include <memory>
#include <type_traits>

namespace corvane::mechanics {

struct PoolConfig {
    std::size_t threads;      // calling thread included
    std::size_t stack_bytes;  // per worker thread
};

// CORVANE_NUM_THREADS when it is a positive integer, else the processors this
// process may run on, at most 256 either way; CORVANE_THREAD_STACK_SIZE
// (bytes) when it is a positive integer, else 2 MiB, kept within 64 KiB to 1 GiB.
PoolConfig pool_config_from_environment();

class WorkerPool {
public:
    // Uses as many of the configured threads as the system can start, down
    // to the calling thread alone.
    explicit WorkerPool(PoolConfig config);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that run jobs, the calling thread among them.
    std::size_t threads() const;

    // Runs job(i) for every i in [0, n). An exception thrown by a job reaches
    // the caller (the first one, if several jobs throw).
    template <class Job>
    void for_each_index(std::size_t n, Job&& job) {
        run_ranges(n, [](void* ctx, std::size_t begin, std::size_t end) {
            auto& j = *static_cast<std::remove_reference_t<Job>*>(ctx);
            for (std::size_t i = begin; i < end; ++i) j(i);
        }, &job);
    }

private:
    using RangeJob = void (*)(void* ctx, std::size_t begin, std::size_t end);
    void run_ranges(std::size_t n, RangeJob job, void* ctx);

    struct State;
    std::unique_ptr<State> state_;
};

// The process-wide pool, configured from the environment on first use and
// kept for the life of the process.
WorkerPool& worker_pool();

}  // namespace corvane::mechanics

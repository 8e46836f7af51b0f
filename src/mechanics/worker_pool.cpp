#include "mechanics/worker_pool.hpp"

#include <unistd.h>

#include <optional>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "math/bounds.hpp"
#include "platform/environment.hpp"

namespace corvane::mechanics {

namespace {

constexpr std::size_t kDefaultStackBytes = std::size_t{2} << 20;
// Below this a worker thread cannot start; far above it its stack cannot be mapped.
constexpr std::size_t kMinStackBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxStackBytes = std::size_t{1} << 30;

}  // namespace

PoolConfig pool_config_from_environment() {
    const auto threads = platform::env_positive_integer("CORVANE_NUM_THREADS");
    const auto stack = platform::env_positive_integer("CORVANE_THREAD_STACK_SIZE");
    return PoolConfig{threads ? *threads : platform::available_processors(),
                      clamped(stack ? *stack : kDefaultStackBytes, kMinStackBytes, kMaxStackBytes)};
}

struct WorkerPool::State {
    explicit State(const PoolConfig& config)
        : threads(config.threads),
          owner(getpid()),
          stack(tbb::global_control::thread_stack_size, config.stack_bytes),
          arena(static_cast<int>(capped_at<std::size_t>(config.threads, 1u << 30))) {
        // The scheduler lets no more threads run than the machine has unless
        // told otherwise. The limit is process-wide and the smallest one set
        // wins, so it is only ever raised, never lowered.
        if (config.threads > static_cast<std::size_t>(tbb::info::default_concurrency())) {
            parallelism.emplace(tbb::global_control::max_allowed_parallelism, config.threads);
        }
    }

    std::size_t threads;
    pid_t owner;  // the process whose worker threads these are
    // Process-wide as well; the largest size set wins.
    tbb::global_control stack;
    std::optional<tbb::global_control> parallelism;
    tbb::task_arena arena;
};

WorkerPool::WorkerPool(PoolConfig config) : state_(std::make_unique<State>(config)) {}

WorkerPool::~WorkerPool() = default;

std::size_t WorkerPool::threads() const { return state_->threads; }

void WorkerPool::run_ranges(std::size_t n, RangeJob job, void* ctx) {
    if (n == 0) return;
    // One thread, or a forked child that inherited the pool but not its threads.
    if (state_->threads == 1 || getpid() != state_->owner) {
        job(ctx, 0, n);
        return;
    }
    state_->arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                          [&](const tbb::blocked_range<std::size_t>& r) { job(ctx, r.begin(), r.end()); });
    });
}

WorkerPool& worker_pool() {
    // Never destroyed: in a forked child, tearing down the inherited pool
    // could wait for worker threads that do not exist there.
    static WorkerPool* const pool = new WorkerPool(pool_config_from_environment());
    return *pool;
}

}  // namespace corvane::mechanics

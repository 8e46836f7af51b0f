#include "mechanics/worker_pool.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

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
// Far more than a sweep can use; tens of thousands of threads exhaust the
// system's limit on them.
constexpr std::size_t kMaxThreads = 256;

// How many of `wanted` threads with this stack size the system lets run at
// once: each one started waits until every start has been tried. The
// scheduler's own worker threads cannot report a failed start, so the pool
// asks for no more than this.
std::size_t startable_threads(std::size_t wanted, std::size_t stack_bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    std::vector<pthread_t> started;
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    } gate;
    auto wait = [](void* arg) -> void* {
        auto& g = *static_cast<Gate*>(arg);
        std::unique_lock lock(g.m);
        g.cv.wait(lock, [&] { return g.open; });
        return nullptr;
    };
    if (pthread_attr_setstacksize(&attr, stack_bytes) == 0) {
        started.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            pthread_t t;
            if (pthread_create(&t, &attr, wait, &gate) != 0) break;
            started.push_back(t);
        }
    }
    {
        std::lock_guard lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    for (pthread_t t : started) pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    return started.size();
}

}  // namespace

PoolConfig pool_config_from_environment() {
    const auto threads = platform::env_positive_integer("CORVANE_NUM_THREADS");
    const auto stack = platform::env_positive_integer("CORVANE_THREAD_STACK_SIZE");
    return PoolConfig{capped_at(threads ? *threads : platform::available_processors(), kMaxThreads),
                      clamped(stack ? *stack : kDefaultStackBytes, kMinStackBytes, kMaxStackBytes)};
}

struct WorkerPool::State {
    // Workers that cannot be started leave fewer threads, down to the
    // calling thread alone.
    explicit State(const PoolConfig& config)
        : threads(1 + startable_threads(config.threads > 1 ? config.threads - 1 : 0, config.stack_bytes)),
          owner(getpid()),
          stack(tbb::global_control::thread_stack_size, config.stack_bytes),
          arena(static_cast<int>(capped_at<std::size_t>(threads, 1u << 30))) {
        // The scheduler lets no more threads run than the machine has unless
        // told otherwise. The limit is process-wide and the smallest one set
        // wins, so it is only ever raised, never lowered.
        if (threads > static_cast<std::size_t>(tbb::info::default_concurrency())) {
            parallelism.emplace(tbb::global_control::max_allowed_parallelism, threads);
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

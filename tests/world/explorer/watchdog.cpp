/*
 * Tracks the one world call running now in a process-wide record, and has a detached thread poll
 * that record every 250 ms. Once the running call has gone past the limit, the thread passes the
 * call's name and its seconds run to the hang handler. Call fills the record: it stores the name
 * under the mutex, then the start time in the atomic, and its destructor clears the time. The
 * thread reads the time without the lock and takes the lock only to copy the name.
 */
#include "watchdog.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace corvane::world::explore {
namespace {

using Clock = std::chrono::steady_clock;

struct Watched {
    std::mutex mutex;
    std::string call;
    std::string scene;
    // Nanoseconds of the steady clock when the running call began; 0 for
    // none.
    std::atomic<long long> since{0};
};

// Built on first use, so the thread and every Call share this one record.
Watched& watched() {
    static Watched w;
    return w;
}

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

void Watchdog::start(double limit_s, std::function<void(const std::string&, double)> on_hang) {
    static std::once_flag once;
    // Only the first start in the process launches the thread; the limit and handler of any later
    // call are dropped.
    std::call_once(once, [&] {
        std::thread([limit_s, on_hang = std::move(on_hang)] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const long long since = watched().since.load();
                // A start time of 0 means no call is running, so the thread waits for the next
                // tick.
                if (since == 0) continue;
                const double running = double(now_ns() - since) * 1e-9;
                if (running <= limit_s) continue;
                std::string call;
                {
                    const std::lock_guard<std::mutex> lock(watched().mutex);
                    call = watched().call;
                }
                on_hang(call, running);
            }
        }).detach();
    });
}

void Watchdog::set_scene(const std::string& scene) {
    const std::lock_guard<std::mutex> lock(watched().mutex);
    watched().scene = scene;
}

std::string Watchdog::scene() {
    const std::lock_guard<std::mutex> lock(watched().mutex);
    return watched().scene;
}

std::string Watchdog::last_call() {
    const std::lock_guard<std::mutex> lock(watched().mutex);
    return watched().call;
}

Watchdog::Call::Call(std::string what) {
    {
        const std::lock_guard<std::mutex> lock(watched().mutex);
        watched().call = std::move(what);
    }
    watched().since.store(now_ns());
}

Watchdog::Call::~Call() { watched().since.store(0); }

}  // namespace corvane::world::explore

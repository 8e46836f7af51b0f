#pragma once
// Every call a scene makes of the world runs under a watchdog: a thread
// that reads, a few times a second, which call is running and since when,
// and on a call that has run longer than the limit calls the hang handler
// (which ends the process: a call that never returns cannot be taken back
// from inside). The limit is generous, only to catch a call that never
// ends; it is no rate, and nothing is checked against the time a call
// took.
#include <functional>
#include <string>

namespace corvane::world::explore {

class Watchdog {
public:
    // Starts the watching thread, once per process: `on_hang(call, seconds)`
    // runs on it when a call outlives `limit_s`, and must not return.
    static void start(double limit_s, std::function<void(const std::string&, double)> on_hang);

    // The scene being run, for the hang's report.
    static void set_scene(const std::string& scene);
    static std::string scene();
    // The call running now, or the last one to have run.
    static std::string last_call();

    // Marks a call from construction to destruction.
    class Call {
    public:
        explicit Call(std::string what);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
    };
};

}  // namespace corvane::world::explore

/*
 * Runs each job in a forked child that reports back through a pipe. The child sets its memory
 * limit, starts the watchdog, runs the scene, writes the result text to the pipe and `_exit`s; on
 * a hang, the watchdog's callback writes a failed `ends` report and exits with 3. The parent keeps
 * at most `parallel` children, polls their pipes, and gathers text until end of file. It then
 * reaps the child and turns the text, or its exit status, into a result for `done`. Children that
 * pass `scene_s` are sent SIGKILL. `run_here` runs one job in the calling process instead.
 */
#include "runner.hpp"

#include "scene.hpp"
#include "watchdog.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace corvane::world::explore {
namespace {

using Clock = std::chrono::steady_clock;

// Retries interrupted calls and partial writes; on any other error it drops the rest. The parent
// then reads text without an `end` line, and `ended` reports the status instead.
void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= std::size_t(n);
    }
}

// The only check is a failed `ends`, with the hang's seconds as its figure.
SceneResult hung(const Job& job, const std::string& call, double seconds) {
    SceneResult r;
    r.cls = job.cls;
    r.seed = job.seed;
    r.size = job.size;
    char note[96];
    std::snprintf(note, sizeof note, " had not returned after %.0f s", seconds);
    r.checks.push_back(Check{kEnds, false, seconds, 0, call + note});
    r.wall_s = seconds;
    return r;
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::size_t job = 0;
    std::string text;
    Clock::time_point began;
    // Set when the parent kills the child, so the kill is sent once and `ended` says the process
    // was ended.
    bool ended_by_us = false;
};

// The child's part: the scene, under the watchdog, its result down `fd`.
[[noreturn]] void run_child(const Job& job, const RunLimits& limits, int fd) {
    // RLIMIT_AS is in bytes: 4 GB gives 4 × 2^30 = 4294967296.
    if (limits.memory_gb > 0 && !under_address_sanitizer()) {
        const rlim_t bytes = rlim_t(limits.memory_gb * 1024 * 1024 * 1024);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    Watchdog::start(limits.call_s, [job, fd](const std::string& call, double seconds) {
        write_all(fd, to_text(hung(job, call, seconds)));
        // `_exit` skips exit handlers and stdio flushing; the report has already gone down the
        // pipe.
        _exit(3);
    });
    const SceneResult r = run_scene(draw_scene(job.cls, job.seed, job.size));
    write_all(fd, to_text(r));
    _exit(0);
}

SceneResult ended(const Job& job, const Child& c, int status) {
    // Text that parses wins over the exit status, so a hang report (exit 3) comes back as written.
    if (std::optional<SceneResult> r = from_text(c.text)) return *r;
    SceneResult r;
    r.cls = job.cls;
    r.seed = job.seed;
    r.size = job.size;
    r.wall_s = std::chrono::duration<double>(Clock::now() - c.began).count();
    std::string note;
    char text[160];
    if (c.ended_by_us) {
        std::snprintf(text, sizeof text, "the scene's process was ended after %.0f s", r.wall_s);
    } else if (WIFSIGNALED(status)) {
        std::snprintf(text, sizeof text, "the scene's process ended by signal %d (%s)", WTERMSIG(status),
                      strsignal(WTERMSIG(status)));
    } else {
        std::snprintf(text, sizeof text, "the scene's process exited with %d and no result",
                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    r.checks.push_back(Check{kEnds, false, r.wall_s, 0, text});
    return r;
}

}  // namespace

// GCC defines `__SANITIZE_ADDRESS__`, and Clang reports the sanitizer through `__has_feature`.
bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void run_isolated(const std::vector<Job>& jobs, int parallel, const RunLimits& limits,
                  const std::function<void(const SceneResult&)>& done) {
    std::vector<Child> running;
    std::size_t next = 0;
    // Closes the read end, reaps the child while retrying on EINTR, and removes it from `running`
    // before handing the result to `done`.
    const auto finish = [&](std::size_t i) {
        Child& c = running[i];
        close(c.fd);
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        SceneResult r = ended(jobs[c.job], c, status);
        // A hang's report carries no description: draw it again here.
        if (r.about.empty()) r.about = draw_scene(r.cls, r.seed, r.size).about();
        running.erase(running.begin() + std::ptrdiff_t(i));
        done(r);
    };
    while (next < jobs.size() || !running.empty()) {
        // A `parallel` below 1 counts as 1.
        while (int(running.size()) < std::max(1, parallel) && next < jobs.size()) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("pipe");
                return;
            }
            // Flushing before fork keeps buffered output from being printed twice, once by each
            // process.
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                // The child inherits the read ends of earlier children's pipes and closes them; it
                // keeps only its own write end.
                for (const Child& c : running) close(c.fd);
                run_child(jobs[next], limits, fds[1]);
            }
            // The parent closes its write end so that the read returns 0 once the child's copy
            // closes, which happens when it exits or is killed.
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                std::perror("fork");
                return;
            }
            running.push_back(Child{pid, fds[0], next, {}, Clock::now(), false});
            ++next;
        }
        std::vector<pollfd> polled;
        for (const Child& c : running) polled.push_back(pollfd{c.fd, POLLIN, 0});
        // The 500 ms timeout lets the `scene_s` check below run even when no child writes.
        const int ready = poll(polled.data(), nfds_t(polled.size()), 500);
        if (ready < 0 && errno != EINTR) {
            std::perror("poll");
            return;
        }
        // From the back, so that finishing one leaves the indices before it.
        for (std::size_t i = polled.size(); i-- > 0;) {
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[65536];
            const ssize_t n = read(running[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                running[i].text.append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                finish(i);
            }
        }
        for (Child& c : running) {
            // A killed child's pipe then reaches end of file, and `finish` reports it as ended
            // after its wall time.
            if (!c.ended_by_us && std::chrono::duration<double>(Clock::now() - c.began).count() > limits.scene_s) {
                kill(c.pid, SIGKILL);
                c.ended_by_us = true;
            }
        }
    }
}

SceneResult run_here(const Job& job, const RunLimits& limits, double trace_every_s) {
    // On a hang, the report is printed to stdout and the process ends with 3, so nothing is
    // returned.
    Watchdog::start(limits.call_s, [job](const std::string& call, double seconds) {
        std::printf("%s", to_text(hung(job, call, seconds)).c_str());
        std::fflush(stdout);
        std::_Exit(3);
    });
    return run_scene(draw_scene(job.cls, job.seed, job.size), trace_every_s);
}

}  // namespace corvane::world::explore

#pragma once
// Asserts that a statement returns within a time limit. It runs on a thread of
// its own; one that never returns cannot be stopped, so the test process then
// ends at once with the failure instead of hanging the whole run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace corvane::geometry {

template <class Body>
void expect_ends_within(std::chrono::seconds limit, Body&& body) {
    std::packaged_task<void()> task(std::forward<Body>(body));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "still running after " << limit.count() << " s";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    done.get();  // the body's own exception, if any
}

}  // namespace corvane::geometry

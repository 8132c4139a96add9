// Runs `body(t)` on `threads` threads at once and waits for them all, at
// most `limit`: past it the test fails at once, saying `what` hung, and
// then still waits for the threads, until the test's own time limit ends
// the run. A hang shows as a failure, not as a silent stop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tavlora::testing {

inline void RunThreadsWithin(int threads, std::chrono::seconds limit, const std::string& what,
                             const std::function<void(int)>& body) {
    auto work = std::async(std::launch::async, [threads, &body] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back(body, t);
        for (std::thread& w : workers) w.join();
    });
    if (work.wait_for(limit) != std::future_status::ready) ADD_FAILURE() << what << " hung";
}

}  // namespace tavlora::testing

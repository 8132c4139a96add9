// A thread's priority with the real thread calls of Windows: lowest when its
// owner asks, normal again when the owner raises it (as a stop does).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "join/thread_priority.h"

using namespace tavlora;

namespace {

TEST(ThreadPriorityWin, LowestUntilRaisedToNormal) {
    ThreadPriorityControl control;
    std::mutex lock;  // its owner guards every call with one lock
    std::atomic<int> step{0};
    std::atomic<int> atLowest{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<int> afterRaise{THREAD_PRIORITY_ERROR_RETURN};
    auto waitFor = [&step](int wanted) {
        while (step != wanted) Sleep(1);
    };
    std::thread thread([&] {
        {
            const std::lock_guard guard(lock);
            control.Attach();
        }
        step = 1;
        waitFor(2);
        atLowest = GetThreadPriority(GetCurrentThread());
        step = 3;
        waitFor(4);
        afterRaise = GetThreadPriority(GetCurrentThread());
        const std::lock_guard guard(lock);
        control.Detach();
    });
    waitFor(1);
    {
        const std::lock_guard guard(lock);
        EXPECT_TRUE(control.Apply(ThreadPriority::Lowest));
    }
    step = 2;
    waitFor(3);
    {
        const std::lock_guard guard(lock);
        EXPECT_TRUE(control.Apply(ThreadPriority::Normal));
    }
    step = 4;
    thread.join();
    EXPECT_EQ(atLowest, THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(afterRaise, THREAD_PRIORITY_NORMAL);
}

}  // namespace

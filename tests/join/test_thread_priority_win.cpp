// The worker's priority with the real thread calls of Windows: lowest from
// its start, normal again when the owner asks (as a stop does).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "join/worker_thread.h"

using namespace tavlora;

namespace {

class PriorityProbe : public WorkerThread {
public:
    using WorkerThread::WorkerThread;
    ~PriorityProbe() override { EndBeforeDestruction(); }

    std::atomic<int> at_start{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<int> after_raise{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<bool> started{false};
    std::atomic<bool> raised{false};

protected:
    void Execute() override {
        at_start = GetThreadPriority(GetCurrentThread());
        started = true;
        while (!raised) Sleep(1);
        after_raise = GetThreadPriority(GetCurrentThread());
    }
};

TEST(WorkerThreadPriority, RunsAtLowestUntilRaisedToNormal) {
    MainThreadQueue main{[] {}};
    PriorityProbe probe(main);
    ASSERT_TRUE(probe.SetPriority(ThreadPriority::Lowest));  // kept until the thread begins
    probe.Start();
    while (!probe.started) Sleep(1);
    EXPECT_EQ(probe.at_start, THREAD_PRIORITY_LOWEST);

    EXPECT_TRUE(probe.SetPriority(ThreadPriority::Normal));
    EXPECT_EQ(probe.Priority(), ThreadPriority::Normal);
    probe.raised = true;
    probe.WaitFor();
    EXPECT_EQ(probe.after_raise, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(probe.FatalException(), nullptr);
}

}  // namespace

// The join thread's priority with the real thread calls of Windows: lowest
// from its start, normal once a stop is asked for.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "fake_file_system.h"
#include "join/join_thread.h"
#include "platform/collator.h"

using namespace tavlora;
using namespace tavlora::testing;

namespace {

// Looks at the priority of the thread that reports the progress: the join's.
class PriorityProbe : public JoinProgress {
public:
    void TileStarted(unsigned) override {
        at_start = GetThreadPriority(GetCurrentThread());
        started = true;
        while (!raised) Sleep(1);
    }
    void Saving() override { after_raise = GetThreadPriority(GetCurrentThread()); }

    std::atomic<int> at_start{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<int> after_raise{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<bool> started{false};
    std::atomic<bool> raised{false};
};

TEST(JoinThreadPriority, RunsAtLowestUntilAStopRaisesItToNormal) {
    FakeFileSystem fs;
    fs.AddFile("/p/a.bmp", BmpBytes(Solid(2, 2, 1, 2, 3)));
    PriorityProbe probe;
    const auto collator = MakeCollator("");
    JoinJob job;
    job.input_folder = "/p/";
    job.output_name = "/p/out";
    job.rows = 1;
    job.columns = 1;
    job.format = ImageFormat::Bmp;
    JoinThread thread(job, JoinContext{fs, probe, *collator}, [](const JoinOutcome&) {});
    while (!probe.started) Sleep(1);
    EXPECT_EQ(probe.at_start, THREAD_PRIORITY_LOWEST);
    thread.RequestStop();
    EXPECT_EQ(thread.Priority(), ThreadPriority::Normal);
    probe.raised = true;
    thread.Wait();
    EXPECT_EQ(probe.after_raise, THREAD_PRIORITY_NORMAL);
}

}  // namespace

// The windows' job runner with a real join on the in-memory file system:
// the progress reaches the window as UM_PROGRESS messages and the outcome
// follows them, as a value, on the window's thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "fake_file_system.h"
#include "platform/collator.h"
#include "window_logic/threaded_job_runner.h"
#include "window_logic/window_messages.h"

namespace tavlora {
namespace {

using ::testing::ElementsAre;
using testing::FakeFileSystem;

struct Message {
    WindowHandle target;
    std::uint32_t msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    bool operator==(const Message&) const = default;
};

// The window's message queue: posted messages and posted routines in one
// line, handled on the test's own thread.
class MessageQueue : public MessagePoster, public UiThreadPoster {
public:
    void PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) override {
        Push(Message{target, msg, wparam, lparam});
    }
    void Post(std::function<void()> routine) override { Push(std::move(routine)); }
    void WaitUntil(const std::function<bool()>& done) override {
        ++waits;
        while (!done()) HandleNext();
    }

    // Blocks until something is queued, then handles it: a message is
    // recorded, a routine runs. Returns whether it was a routine.
    bool HandleNext() {
        Entry entry;
        {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [this] { return !entries_.empty(); });
            entry = std::move(entries_.front());
            entries_.pop_front();
        }
        if (auto* message = std::get_if<Message>(&entry)) {
            handled.push_back(*message);
            return false;
        }
        std::get<std::function<void()>>(entry)();
        return true;
    }
    // Handles what is queued now, without waiting for more.
    void HandleQueued() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (entries_.empty()) return;
            }
            HandleNext();
        }
    }
    // Blocks until a routine is queued, without running it.
    void WaitForRoutine() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] {
            for (const Entry& e : entries_)
                if (std::holds_alternative<std::function<void()>>(e)) return true;
            return false;
        });
    }

    std::vector<Message> handled;
    int waits = 0;

private:
    using Entry = std::variant<Message, std::function<void()>>;
    void Push(Entry entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(std::move(entry));
        }
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Entry> entries_;
};

class RecordingListener : public JobListener {
public:
    std::vector<JoinOutcome> outcomes;
    std::size_t messages_before = 0;
    std::function<void()> during;
    const MessageQueue* queue = nullptr;
    void JobFinished(const JoinOutcome& outcome) override {
        outcomes.push_back(outcome);
        messages_before = queue->handled.size();
        if (during) during();
    }
};

struct ThreadedJobRunnerTest : ::testing::Test {
    ThreadedJobRunnerTest() {
        fs.AddFile("/in/a.bmp", testing::BmpBytes(testing::Solid(3, 2, 255, 0, 0)));
        fs.AddFile("/in/b.bmp", testing::BmpBytes(testing::Solid(4, 2, 0, 0, 255)));
        job.input_folder = "/in/";
        job.output_name = "/in/in";
        job.rows = 1;
        job.columns = 2;
        job.format = ImageFormat::Bmp;
        listener.queue = &queue;
    }

    FakeFileSystem fs;
    std::unique_ptr<Collator> collator = MakeCollator("");
    MessageQueue queue;
    int window = 0;
    ProgressMessages progress{queue, &window};
    ThreadedJobRunner runner{fs, *collator, progress, queue};
    RecordingListener listener;
    JoinJob job;

    // Handles the window's messages until `count` outcomes have come.
    void HandleUntilOutcomes(std::size_t count) {
        while (listener.outcomes.size() < count) queue.HandleNext();
    }
};

TEST_F(ThreadedJobRunnerTest, NoticesAsWindowMessagesThenTheOutcome) {
    runner.Start(job, listener);
    EXPECT_TRUE(runner.Running());
    HandleUntilOutcomes(1);
    EXPECT_THAT(queue.handled, ElementsAre(Message{&window, 1026, 0, 0}, Message{&window, 1026, 50, 0},
                                           Message{&window, 1026, 0, 1}));
    ASSERT_EQ(listener.outcomes.size(), 1u);
    EXPECT_EQ(listener.messages_before, 3u);
    EXPECT_EQ(listener.outcomes[0].result, JoinResult::Done);
    EXPECT_EQ(listener.outcomes[0].width, 7);
    EXPECT_EQ(listener.outcomes[0].output_file, "/in/in.bmp");
    EXPECT_FALSE(runner.Running());

    // The next job starts afresh.
    runner.Start(job, listener);
    HandleUntilOutcomes(2);
    EXPECT_EQ(listener.outcomes.size(), 2u);
    EXPECT_EQ(listener.outcomes[1].result, JoinResult::WrongCount);  // the first picture now lies among the tiles
}

TEST_F(ThreadedJobRunnerTest, OneJobAtATime) {
    runner.Start(job, listener);
    EXPECT_THROW(runner.Start(job, listener), std::logic_error);
    HandleUntilOutcomes(1);
    EXPECT_EQ(listener.outcomes.size(), 1u);
}

// The window closing just after the join handed its outcome over: the
// outcome is applied while the window waits, once, and Stop returns after it.
TEST_F(ThreadedJobRunnerTest, AnOutcomeHandedOverBeforeTheStopIsStillApplied) {
    runner.Start(job, listener);
    queue.WaitForRoutine();
    runner.Stop();
    EXPECT_FALSE(runner.Running());
    ASSERT_EQ(listener.outcomes.size(), 1u);
    EXPECT_EQ(listener.outcomes[0].result, JoinResult::Done);
    queue.HandleQueued();
    EXPECT_EQ(listener.outcomes.size(), 1u) << "applied twice";
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
}

// A stop request before the hand-over: the join writes its file, nothing is
// handed over. The join holds at its first notice until a routine queued
// before Stop runs, which is inside Stop's wait, after the stop request.
TEST_F(ThreadedJobRunnerTest, AStopBeforeTheHandOverAppliesNothing) {
    struct HeldProgress : JoinProgress {
        std::atomic<bool> reached{false};
        std::atomic<bool> release{false};
        void TileStarted(unsigned) override {
            reached = true;
            while (!release) std::this_thread::yield();
        }
        void Saving() override {}
    } held;
    ThreadedJobRunner local(fs, *collator, held, queue);
    local.Start(job, listener);
    while (!held.reached) std::this_thread::yield();
    queue.Post([&] { held.release = true; });
    local.Stop();
    queue.HandleQueued();
    EXPECT_TRUE(listener.outcomes.empty());
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
}

// The window closing while the result box is open: nothing is left to wait for.
TEST_F(ThreadedJobRunnerTest, StoppingFromInsideTheHandOverReturnsAtOnce) {
    listener.during = [this] { runner.Stop(); };
    runner.Start(job, listener);
    HandleUntilOutcomes(1);
    EXPECT_EQ(listener.outcomes.size(), 1u);
    EXPECT_FALSE(runner.Running());
}

// A window that goes away while its job runs: once the join has begun, it
// runs on to its file while the window goes on handling its messages, and
// nothing is handed over.
TEST_F(ThreadedJobRunnerTest, DestroyingTheRunnerWaitsForTheJobsFile) {
    {
        ThreadedJobRunner local(fs, *collator, progress, queue);
        local.Start(job, listener);
        while (queue.handled.empty()) {
            ASSERT_FALSE(queue.HandleNext()) << "the job ended before its first notice was seen";
        }
    }
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_EQ(queue.waits, 1);
    // What is still queued belonged to the runner that has gone; a window
    // drops it with the runner.
    EXPECT_TRUE(listener.outcomes.empty());
}

}  // namespace
}  // namespace tavlora

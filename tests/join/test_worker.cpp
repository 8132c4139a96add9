/*
 * Drives the worker thread that joins tiles and checks which thread its callbacks run on, their
 * order, and what stopping, failing, self-release and destruction do to them. A test fills a fake
 * file system, starts a worker bound to the loop's queue, then serves that queue on its own thread
 * through RunUntil or WaitFor. The later tests run small scripted bodies on the base thread class,
 * with no join at all. A worker blocks in Synchronize until the queue is served, so a test has to
 * serve or wait before it reads what the worker wrote.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

#include "fake_file_system.h"
#include "join_fixture.h"
#include "join/collator.h"
#include "join/join_error.h"
#include "join/worker.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Stands in for the window's event loop: Synchronize requests wake it and
// are run here, on the test's own (main) thread.
class TestMainLoop {
public:
    TestMainLoop()
        : queue([this] {
              // Uses members declared after queue, so the queue must not call this before the
              // constructor has finished. The lock is needed because requests come from worker
              // threads.
              std::lock_guard lock(mutex_);
              ++wakes_;
              woken_.notify_all();
          }) {}

    // Serves requests until `done` holds; `done` may only change inside the
    // routines served here.
    void RunUntil(const std::function<bool()>& done) {
        for (;;) {
            // The count is taken before serving, so a request that arrives during or after
            // CheckSynchronize is not slept through: with seen at 1, such a request makes wakes_ 2
            // and the wait below returns at once. Read after serving, the count could already
            // include it and the loop would hang.
            std::uint64_t seen;
            {
                std::lock_guard lock(mutex_);
                seen = wakes_;
            }
            // Called without the mutex, since a worker that queues meanwhile needs it for the wake
            // callback.
            queue.CheckSynchronize();
            if (done()) return;
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [&] { return wakes_ != seen; });
        }
    }

    // Blocks until a worker has queued something, without serving it.
    void WaitForWake() {
        // The count never goes back, so this returns at once if a wake has ever happened, even one
        // already served. It is of use for the first request only.
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return wakes_ != 0; });
    }

    MainThreadQueue queue;
    // Taken at construction, so the loop must be created on the thread that will serve it.
    const std::thread::id main_id = std::this_thread::get_id();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
};

// Two BMP tiles side by side (lossless, cheap).
void AddTwoTiles(FakeFileSystem& fs) {
    // The joined row is 3 + 4 = 7 pixels wide and 2 high, which the hand-over test expects as
    // "7x2".
    fs.AddFile("/in/a.bmp", BmpBytes(Solid(3, 2, 255, 0, 0)));
    fs.AddFile("/in/b.bmp", BmpBytes(Solid(4, 2, 0, 0, 255)));
}

// The default grid of one row and two columns fits AddTwoTiles. The output name has no extension;
// with this kind the tests find the result at "/in/in.bmp". The window handle is only recorded and
// compared, so any distinct value will do.
void SetJob(CThread& t, int rows = 1, int cols = 2) {
    t.FInputDir = "/in/";
    t.FOutputDir = "/in/";
    t.FOutputName = "/in/in";
    t.FRows = rows;
    t.FCols = cols;
    t.FKind = 1;
    t.UserWinMsg = UM_PROGRESS;
    t.UserMsgForm = reinterpret_cast<WindowHandle>(0x1234);
}

// A worker that says when it is destroyed.
class WatchedThread : public CThread {
public:
    // The promise is held by reference and must outlive the worker, which may delete itself on
    // another thread's schedule.
    WatchedThread(MainThreadQueue& main, const JoinContext& context, std::promise<void>& destroyed)
        : CThread(main, context), destroyed_(destroyed) {}
    ~WatchedThread() override { destroyed_.set_value(); }

private:
    std::promise<void>& destroyed_;
};

// The context is built from the file system, the poster and the collator, so these must stay
// declared before it. Members are destroyed in reverse order, which also lets them outlast it.
struct WorkerTest : ::testing::Test {
    FakeFileSystem fs;
    RecordingPoster poster;
    std::unique_ptr<Collator> collator = MakeCollator("");
    JoinContext context{fs, poster, *collator};
    TestMainLoop loop;
    std::vector<std::string> events;  // touched on the main thread only
};

TEST_F(WorkerTest, HandsOverOnTheMainThreadThenNotifiesAndReleasesItself) {
    AddTwoTiles(fs);
    std::promise<void> destroyed;
    // On the heap because the worker deletes itself. Once the end notification has run, the
    // pointer must not be used again.
    auto* t = new WatchedThread(loop.queue, context, destroyed);
    SetJob(*t);
    bool ended = false;
    t->ApplyResults = [&] {
        EXPECT_EQ(std::this_thread::get_id(), loop.main_id);
        events.push_back("apply " + std::to_string(t->FRes) + " " + std::to_string(t->FWidth) + "x" +
                         std::to_string(t->FHeight));
    };
    t->SetPriority(ThreadPriority::Lowest);
    t->SetFreeOnTerminate(true);
    t->SetOnTerminate([&](WorkerThread&) {
        EXPECT_EQ(std::this_thread::get_id(), loop.main_id);
        events.push_back("end");
        ended = true;
    });
    t->Start();
    loop.RunUntil([&] { return ended; });
    // The end notification comes before the deletion, so the test waits here too; otherwise the
    // promise and the fixture could go away under the worker.
    destroyed.get_future().wait();

    EXPECT_THAT(events, ElementsAre("apply 1 7x2", "end"));
    EXPECT_THAT(poster.Summary(), ElementsAre(0, 50, -1));
    for (const Post& p : poster.posts()) {
        EXPECT_EQ(p.target, reinterpret_cast<WindowHandle>(0x1234));
        EXPECT_EQ(p.msg, UM_PROGRESS);
    }
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
}

TEST_F(WorkerTest, ResultsOtherThanDoneAreHandedOverWithoutNotices) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> setup;
        JoinResult expected;
    };
    const Case cases[] = {
        {"missing folder", [](FakeFileSystem&) {}, jrError},
        {"no files", [](FakeFileSystem& f) { f.AddFolder("/in"); }, jrNoFiles},
        {"wrong count", [](FakeFileSystem& f) { f.AddFile("/in/a.bmp", BmpBytes(Solid(1, 1, 0, 0, 0))); },
         jrWrongCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file system and poster for each case, so files or notices of one case cannot
        // affect the next. The grid wants 1 x 2 = 2 tiles, hence one file is a wrong count.
        FakeJoin local(*collator);
        c.setup(local.fs);
        CThread t(loop.queue, local.context);
        SetJob(t);
        std::int32_t handed = -1;
        t.ApplyResults = [&] { handed = t.FRes; };
        t.Start();
        t.WaitFor();
        EXPECT_EQ(handed, c.expected);
        EXPECT_FALSE(t.FFailed);  // a plain result, not a failure inside the join
        EXPECT_TRUE(local.poster.posts().empty());
    }
}

TEST_F(WorkerTest, AFailedJoinIsHandedOverAsErrorWithItsCause) {
    AddTwoTiles(fs);
    fs.FailRead("/in/b.bmp", "Input/output error");
    CThread t(loop.queue, context);
    SetJob(t);
    int applied = 0;
    t.ApplyResults = [&] {
        ++applied;
        EXPECT_EQ(t.FRes, jrError);
    };
    t.Start();
    t.WaitFor();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(t.FError, "/in/b.bmp: Input/output error");
    EXPECT_TRUE(t.FFailed);
    // The error was caught inside the worker's body and turned into a result, so nothing escaped
    // to the base class. FFailed is what tells it from a plain jrError such as a missing folder.
    EXPECT_FALSE(t.FatalException());
    EXPECT_FALSE(fs.Exists("/in/in.bmp"));
}

TEST_F(WorkerTest, StopBeforeStartDoesNothingButTheEndNotification) {
    AddTwoTiles(fs);
    CThread t(loop.queue, context);
    SetJob(t);
    bool applied = false, ended = false;
    t.ApplyResults = [&] { applied = true; };
    t.SetOnTerminate([&](WorkerThread&) { ended = true; });
    // Stopped before it starts, the worker still runs through to its end notification but skips
    // the join: no reads, no notices, and FRes stays at jrError.
    t.Terminate();
    t.Start();
    t.WaitFor();
    EXPECT_FALSE(applied);
    EXPECT_TRUE(ended);
    EXPECT_EQ(t.FRes, jrError);
    EXPECT_TRUE(poster.posts().empty());
    EXPECT_TRUE(fs.reads().empty());
    EXPECT_FALSE(fs.Exists("/in/in.bmp"));
}

TEST_F(WorkerTest, StopDuringTheWalkStillWritesTheFileButHandsNothingOver) {
    AddTwoTiles(fs);
    // The first notice stops the job from inside, as a window closing at
    // that moment would.
    struct StoppingPoster : RecordingPoster {
        WorkerThread* thread = nullptr;
        void PostMessage(WindowHandle t, std::uint32_t m, std::uintptr_t w, std::intptr_t l) override {
            RecordingPoster::PostMessage(t, m, w, l);
            // Terminate is only a request. It is repeated at each notice, yet the join goes on to
            // its last notice, writes the file and sets jrDone; only the hand-over is dropped.
            thread->Terminate();
        }
    } stopping;
    JoinContext local{fs, stopping, *collator};
    CThread t(loop.queue, local);
    // The poster needs the worker and the worker needs the poster's context, so the pointer is
    // filled in afterwards. It must be set before Start, as the first notice uses it.
    stopping.thread = &t;
    SetJob(t);
    bool applied = false, ended = false;
    t.ApplyResults = [&] { applied = true; };
    t.SetOnTerminate([&](WorkerThread&) { ended = true; });
    t.Start();
    t.WaitFor();
    EXPECT_THAT(stopping.Summary(), ElementsAre(0, 50, -1));
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_EQ(t.FRes, jrDone);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(ended);
}

TEST_F(WorkerTest, WaitForServesAPendingHandOverAndEndNotification) {
    AddTwoTiles(fs);
    CThread t(loop.queue, context);
    SetJob(t);
    t.ApplyResults = [&] {
        EXPECT_EQ(std::this_thread::get_id(), loop.main_id);
        events.push_back("apply");
    };
    t.SetOnTerminate([&](WorkerThread&) { events.push_back("end"); });
    t.Start();
    // Nothing serves the queue but WaitFor itself.
    t.WaitFor();
    EXPECT_THAT(events, ElementsAre("apply", "end"));
}

// The window's StopWorker: the self-releasing worker is taken over from
// inside a routine that runs on the main thread before the end.
TEST_F(WorkerTest, SelfReleaseSwitchedOffBeforeTheEndKeepsTheObject) {
    AddTwoTiles(fs);
    std::promise<void> destroyed;
    auto* t = new WatchedThread(loop.queue, context, destroyed);
    SetJob(*t);
    t->SetFreeOnTerminate(true);
    bool taken_over = false;
    t->ApplyResults = [&] {
        taken_over = true;
        // The worker is still waiting for this routine to return, so it cannot reach its end while
        // self-release and the notification are switched off.
        t->SetFreeOnTerminate(false);
        t->SetOnTerminate(nullptr);
        t->Terminate();
    };
    bool notified = false;
    t->SetOnTerminate([&](WorkerThread&) { notified = true; });
    t->Start();
    // Only the hand-over is served here; the rest by WaitFor.
    loop.RunUntil([&] { return taken_over; });
    // Allowed only because self-release is off by now; on a self-releasing worker WaitFor throws.
    t->WaitFor();
    EXPECT_FALSE(notified);
    // A promise gives out its future once, so it is kept for both checks. A zero wait merely
    // polls: timeout means the object still exists, ready means the delete below reached its
    // destructor.
    auto future = destroyed.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(t->FRes, jrDone);
    delete t;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// The thread class on its own.
class ScriptedThread : public WorkerThread {
public:
    using WorkerThread::WorkerThread;
    // The thread must end here, while body and the Execute override still exist. In the base
    // destructor both would already be gone.
    ~ScriptedThread() override { EndBeforeDestruction(); }
    // Runs on the worker, so it must be set before Start; calling an empty function would throw.
    std::function<void(ScriptedThread&)> body;
    using WorkerThread::Synchronize;

protected:
    void Execute() override { body(*this); }
};

TEST(WorkerThreadTest, WhatEscapesTheBodyIsKeptAndTheEndStillNotified) {
    TestMainLoop loop;
    ScriptedThread t(loop.queue);
    t.body = [](ScriptedThread&) { throw std::runtime_error("boom"); };
    bool ended = false;
    t.SetOnTerminate([&](WorkerThread&) { ended = true; });
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(ended);
    // Has to be an ASSERT, since rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(t.FatalException());
    try {
        std::rethrow_exception(t.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
}

// The window's StopWorker when the worker has already asked for its end
// notification: removing it still counts.
TEST(WorkerThreadTest, AnEndNotificationRemovedWhileQueuedDoesNotRun) {
    TestMainLoop loop;
    ScriptedThread t(loop.queue);
    t.body = [](ScriptedThread&) {};
    bool notified = false;
    t.SetOnTerminate([&](WorkerThread&) { notified = true; });
    t.Start();
    // The body does nothing, so the first wake can only be the request for the end notification.
    // The handler is looked up when that request is served, so removing it now still works.
    loop.WaitForWake();
    t.SetOnTerminate(nullptr);
    t.WaitFor();
    EXPECT_FALSE(notified);
}

TEST(WorkerThreadTest, SynchronizeCarriesAnExceptionBackToTheWorker) {
    TestMainLoop loop;
    ScriptedThread t(loop.queue);
    std::string caught;
    t.body = [&](ScriptedThread& self) {
        try {
            // The routine throws on the main thread inside WaitFor, but the exception surfaces in
            // the waiting worker, not in WaitFor. Caught there, it does not count as fatal.
            self.Synchronize([] { throw std::logic_error("from main"); });
        } catch (const std::logic_error& e) {
            caught = e.what();
        }
    };
    t.Start();
    t.WaitFor();
    EXPECT_EQ(caught, "from main");
    EXPECT_FALSE(t.FatalException());
}

TEST(WorkerThreadTest, MisuseIsRefused) {
    TestMainLoop loop;
    ScriptedThread never_started(loop.queue);
    never_started.WaitFor();  // returns at once

    ScriptedThread t(loop.queue);
    std::promise<void> release;
    // A shared future because std::function needs a copyable callable, and a plain future can only
    // be moved.
    auto released = release.get_future().share();
    t.body = [released](ScriptedThread&) { released.wait(); };
    t.Start();
    EXPECT_THROW(t.Start(), std::logic_error);
    t.SetFreeOnTerminate(true);
    EXPECT_THROW(t.WaitFor(), std::logic_error);
    // Must come before the release: the worker is a local object and may not delete itself.
    t.SetFreeOnTerminate(false);
    release.set_value();
    t.WaitFor();
}

TEST(WorkerThreadTest, DestroyingARunningThreadWaitsAndServesIt) {
    TestMainLoop loop;
    // Declared outside the block, so it is still there when the destructor serves the routine that
    // increments it.
    int served = 0;
    {
        ScriptedThread t(loop.queue);
        t.body = [&](ScriptedThread& self) { self.Synchronize([&] { ++served; }); };
        t.Start();
    }
    EXPECT_EQ(served, 1);
}

#ifdef __linux__
// Lowest must be undoable by an ordinary user: SCHED_BATCH, never SCHED_IDLE.
TEST(WorkerThreadTest, LowestPriorityIsBatchSchedulingAndCanGoBackToNormal) {
    // A new thread takes over its creator's policy, so under another policy the return to
    // SCHED_OTHER could not be expected.
    if (sched_getscheduler(0) != SCHED_OTHER) GTEST_SKIP() << "test process does not run as SCHED_OTHER";
    TestMainLoop loop;
    ScriptedThread t(loop.queue);
    // Start values that no successful call returns: policies are not negative and nice values run
    // from -20 to 19.
    int at_start = -1, after_raise = -1, nice_after = -100;
    bool raised = false;
    t.body = [&](ScriptedThread& self) {
        at_start = sched_getscheduler(0);
        // The main thread raises the priority while this thread waits.
        self.Synchronize([&] { raised = self.SetPriority(ThreadPriority::Normal); });
        after_raise = sched_getscheduler(0);
        nice_after = getpriority(PRIO_PROCESS, 0);
    };
    // A new thread starts with its creator's nice value; Normal returns to it
    // whether or not Lowest could raise it.
    const int nice_before = getpriority(PRIO_PROCESS, 0);
    // Set before Start, so the body must already find itself under SCHED_BATCH on its first line.
    EXPECT_TRUE(t.SetPriority(ThreadPriority::Lowest));
    t.Start();
    t.WaitFor();
    EXPECT_EQ(at_start, SCHED_BATCH);
    EXPECT_TRUE(raised);
    EXPECT_EQ(after_raise, SCHED_OTHER);
    EXPECT_EQ(nice_after, nice_before);
    EXPECT_EQ(t.Priority(), ThreadPriority::Normal);
}
#endif

}  // namespace

// The windows' job runner with a real join on the in-memory file system:
// the join's notices and its outcome reach the listener through the one
// UiThreadPoster, as values, on the window's thread, in the order the join
// made them. The last test drives every order in which the join's thread
// and the window's thread can meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "fake_file_system.h"
#include "platform/collator.h"
#include "window_logic/threaded_job_runner.h"

namespace tavlora {
namespace {

using ::testing::ElementsAre;
using testing::FakeFileSystem;

// Longer than any step of these tests takes: past it a wait is a hang.
constexpr auto kHang = std::chrono::seconds(20);

// The window's queue: posted routines in one line, run on the test's own
// thread. Stepped, it holds the join's thread inside the post of each of
// its first `held_posts` deliveries (the notices) until the test lets it go
// on, so that the test chooses where the two threads meet. The outcome's
// post and the end's wake-up are not held: a window that has taken the
// outcome waits for the thread's end, which a held thread would never reach.
class WindowQueue : public UiThreadPoster {
public:
    explicit WindowQueue(std::size_t held_posts = 0) : held_posts_(held_posts) {}

    void Post(std::function<void()> routine) override {
        std::unique_lock lock(mutex_);
        if (held_posts_ > 0 && std::this_thread::get_id() != window_thread_) {
            // The runner's deliveries are all one lambda; the first post
            // of a job is one, its notice of the first tile.
            if (delivery_type_ == nullptr) delivery_type_ = &routine.target_type();
            if (routine.target_type() != *delivery_type_) {
                worker_done_ = true;
            } else if (deliveries_held_ < held_posts_) {
                ++deliveries_held_;
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                released_ = false;
                held_ = false;
            }
        }
        routines_.push_back(std::move(routine));
        changed_.notify_all();
    }

    void WaitUntil(const std::function<bool()>& done) override {
        ++waits;
        while (!done()) {
            if (inside_wait) {
                if (!inside_wait()) throw std::runtime_error("the window waits for nothing that can come");
            } else {
                HandleNext();
            }
        }
    }

    // Blocks until a routine is queued, then runs it.
    void HandleNext() {
        std::function<void()> routine;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, kHang, [this] { return !routines_.empty(); })) {
                throw std::runtime_error("nothing came to the window");
            }
            routine = std::move(routines_.front());
            routines_.pop_front();
        }
        routine();
    }
    // Runs what is queued now, without waiting for more.
    void HandleQueued() {
        while (Queued() > 0) HandleNext();
    }
    std::size_t Queued() const {
        const std::lock_guard lock(mutex_);
        return routines_.size();
    }
    // Blocks until `count` routines are queued, running none.
    void WaitForQueued(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kHang, [&] { return routines_.size() >= count; })) {
            throw std::runtime_error("the join posted too little");
        }
    }

    // Stepped: whether the join's thread is held in a post.
    bool Held() const {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    // Stepped: lets the held join's thread post and go on until it is held
    // again or has posted its end.
    void Release() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !released_; });
        WaitForWorkerLocked(lock);
    }
    // Stepped: blocks until the join's thread is held or has posted its end.
    void WaitForWorker() {
        std::unique_lock lock(mutex_);
        WaitForWorkerLocked(lock);
    }
    bool WorkerDone() const {
        const std::lock_guard lock(mutex_);
        return worker_done_;
    }

    int waits = 0;
    // Stepped: chooses the next step while the window waits; false when there is none.
    std::function<bool()> inside_wait;

private:
    void WaitForWorkerLocked(std::unique_lock<std::mutex>& lock) {
        if (!changed_.wait_for(lock, kHang, [this] { return held_ || worker_done_; })) {
            throw std::runtime_error("the join's thread neither posted nor ended");
        }
    }

    const std::size_t held_posts_;
    std::size_t deliveries_held_ = 0;
    const std::thread::id window_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> routines_;
    const std::type_info* delivery_type_ = nullptr;
    bool held_ = false;
    bool released_ = false;
    bool worker_done_ = false;
};

// What the listener heard, in order: "tile 50", "saving", "outcome".
class RecordingListener : public JobListener {
public:
    std::vector<std::string> heard;
    std::vector<JoinOutcome> outcomes;
    std::function<void()> during;
    void TileStarted(unsigned percent) override { heard.push_back("tile " + std::to_string(percent)); }
    void Saving() override { heard.push_back("saving"); }
    void JobFinished(const JoinOutcome& outcome) override {
        heard.push_back("outcome");
        outcomes.push_back(outcome);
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
    }

    FakeFileSystem fs;
    std::unique_ptr<Collator> collator = MakeCollator("");
    WindowQueue queue;
    ThreadedJobRunner runner{fs, *collator, queue};
    RecordingListener listener;
    JoinJob job;

    // Handles the window's routines until `count` outcomes have come.
    void HandleUntilOutcomes(std::size_t count) {
        while (listener.outcomes.size() < count) queue.HandleNext();
    }
};

const std::vector<std::string> kTwoTilesNotices = {"tile 0", "tile 50", "saving"};

TEST_F(ThreadedJobRunnerTest, NoticesThenTheOutcomeInOneLine) {
    runner.Start(job, listener);
    EXPECT_TRUE(runner.Running());
    HandleUntilOutcomes(1);
    EXPECT_THAT(listener.heard, ElementsAre("tile 0", "tile 50", "saving", "outcome"));
    ASSERT_EQ(listener.outcomes.size(), 1u);
    EXPECT_EQ(listener.outcomes[0].result, JoinResult::Done);
    EXPECT_EQ(listener.outcomes[0].width, 7);
    EXPECT_EQ(listener.outcomes[0].output_file, "/in/in.bmp");
    EXPECT_FALSE(runner.Running());

    // The next job starts afresh; deliveries of the first still queued
    // bring nothing of it. The first picture now lies among the tiles: the
    // count is wrong before any tile is opened.
    listener.heard.clear();
    runner.Start(job, listener);
    HandleUntilOutcomes(2);
    queue.HandleQueued();
    EXPECT_THAT(listener.heard, ElementsAre("outcome"));
    EXPECT_EQ(listener.outcomes[1].result, JoinResult::WrongCount);
}

TEST_F(ThreadedJobRunnerTest, OneJobAtATime) {
    runner.Start(job, listener);
    EXPECT_THROW(runner.Start(job, listener), std::logic_error);
    HandleUntilOutcomes(1);
    EXPECT_EQ(listener.outcomes.size(), 1u);
}

// The window closing just after the join handed its outcome over: the
// notices and then the outcome are applied while the window waits, once,
// and Stop returns after them.
TEST_F(ThreadedJobRunnerTest, AnOutcomeHandedOverBeforeTheStopIsStillApplied) {
    runner.Start(job, listener);
    queue.WaitForQueued(kTwoTilesNotices.size() + 1);
    runner.Stop();
    EXPECT_FALSE(runner.Running());
    EXPECT_THAT(listener.heard, ElementsAre("tile 0", "tile 50", "saving", "outcome"));
    ASSERT_EQ(listener.outcomes.size(), 1u);
    EXPECT_EQ(listener.outcomes[0].result, JoinResult::Done);
    queue.HandleQueued();
    EXPECT_EQ(listener.outcomes.size(), 1u) << "applied twice";
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
}

// A hang anywhere (a wait that nothing ends) fails the whole program.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return over_; })) {
                  std::fprintf(stderr, "the exploration hung\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread thread_;
};

// A stop request before the hand-over: the join writes its file, its
// notices all arrive before Stop returns, the outcome does not. The join
// is held in its first post until Stop has asked it to stop.
TEST(ThreadedJobRunnerStepped, AStopBeforeTheHandOverDeliversTheNoticesOnly) {
    const Watchdog watchdog(std::chrono::minutes(1));
    FakeFileSystem fs;
    fs.AddFile("/in/a.bmp", testing::BmpBytes(testing::Solid(3, 2, 255, 0, 0)));
    fs.AddFile("/in/b.bmp", testing::BmpBytes(testing::Solid(4, 2, 0, 0, 255)));
    JoinJob job;
    job.input_folder = "/in/";
    job.output_name = "/in/in";
    job.rows = 1;
    job.columns = 2;
    job.format = ImageFormat::Bmp;
    const std::unique_ptr<Collator> collator = MakeCollator("");
    WindowQueue queue(kTwoTilesNotices.size());
    RecordingListener listener;
    ThreadedJobRunner runner(fs, *collator, queue);
    queue.inside_wait = [&] {
        if (queue.Held()) {
            queue.Release();
        } else if (queue.Queued() > 0) {
            queue.HandleNext();
        } else {
            return false;
        }
        return true;
    };
    runner.Start(job, listener);
    queue.WaitForWorker();
    ASSERT_TRUE(queue.Held());
    runner.Stop();
    EXPECT_EQ(listener.heard, kTwoTilesNotices);
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    queue.HandleQueued();
    EXPECT_EQ(listener.heard, kTwoTilesNotices) << "heard after Stop";
}

// The window closing while the result box is open: nothing is left to wait for.
TEST_F(ThreadedJobRunnerTest, StoppingFromInsideTheHandOverReturnsAtOnce) {
    listener.during = [this] { runner.Stop(); };
    runner.Start(job, listener);
    HandleUntilOutcomes(1);
    EXPECT_EQ(listener.outcomes.size(), 1u);
    EXPECT_FALSE(runner.Running());
    EXPECT_EQ(queue.waits, 0);
}

// A window that goes away while its job runs: once the join has begun, it
// runs on to its file while the window goes on running its routines, and
// the listener hears nothing more.
TEST_F(ThreadedJobRunnerTest, DestroyingTheRunnerWaitsForTheJobsFile) {
    // The join's thread is held in the post of its first delivery until the
    // runner goes, so the job surely runs when the runner is destroyed (a
    // free join of two small tiles could end before the window heard it).
    WindowQueue held(1);
    held.inside_wait = [&] {
        if (held.Held()) {
            held.Release();
        } else {
            held.HandleNext();
        }
        return true;
    };
    {
        ThreadedJobRunner local(fs, *collator, held);
        local.Start(job, listener);
        held.WaitForWorker();
        ASSERT_TRUE(held.Held());
    }
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_EQ(held.waits, 1);
    // What the join posted belonged to the runner that has gone; a window
    // drops it with the runner.
    EXPECT_TRUE(listener.heard.empty());
}

// One run of a two-tile job in which the test makes every choice: let the
// join's thread post its next delivery, run the window's next routine, or
// (once, while the job runs) stop it, also from inside Stop's wait.
class SteppedRun {
public:
    // `choices` are taken first; past them the first possible step. Each
    // point's number of possible steps lands in Widths.
    explicit SteppedRun(const std::vector<std::size_t>& choices) : choices_(choices) {
        fs_.AddFile("/in/a.bmp", testing::BmpBytes(testing::Solid(3, 2, 255, 0, 0)));
        fs_.AddFile("/in/b.bmp", testing::BmpBytes(testing::Solid(4, 2, 0, 0, 255)));
        job_.input_folder = "/in/";
        job_.output_name = "/in/in";
        job_.rows = 1;
        job_.columns = 2;
        job_.format = ImageFormat::Bmp;
        queue_.inside_wait = [this] { return Step(false); };
    }

    // Runs the job to its end and returns the first rule broken, if any.
    std::optional<std::string> Run() {
        runner_.Start(job_, listener_);
        queue_.WaitForWorker();
        while (Step(true)) {
        }
        if (!queue_.WorkerDone()) return Broken("the join's thread did not end");
        if (runner_.Running()) return Broken("the runner still runs with nothing left to come");
        if (!fs_.Exists("/in/in.bmp")) return Broken("no file written");
        std::vector<std::string> expected = kTwoTilesNotices;
        // Without a stop, or with one after the hand-over, the outcome
        // comes after every notice; a stop before it leaves it out.
        if (!stopped_ || handed_over_at_stop_) expected.push_back("outcome");
        if (listener_.heard != expected) return Broken("heard " + Joined(listener_.heard));
        if (stopped_ && heard_at_stop_ != listener_.heard.size()) return Broken("heard something after Stop");
        if (!listener_.outcomes.empty() && listener_.outcomes[0].result != JoinResult::Done) return Broken("not done");
        return std::nullopt;
    }

    const std::vector<std::size_t>& Widths() const { return widths_; }
    const std::vector<std::size_t>& Taken() const { return taken_; }
    // How many notices' posts the join had made when Stop came; nothing
    // without a stop.
    std::optional<std::size_t> StopPoint() const { return stop_point_; }

private:
    enum class Move { Release, RunRoutine, Stop };

    // Takes one step; false when none is possible.
    bool Step(bool outside_wait) {
        std::vector<Move> moves;
        if (queue_.Held()) moves.push_back(Move::Release);
        if (queue_.Queued() > 0) moves.push_back(Move::RunRoutine);
        if (outside_wait && !stopped_ && runner_.Running()) moves.push_back(Move::Stop);
        if (moves.empty()) return false;
        const std::size_t point = widths_.size();
        widths_.push_back(moves.size());
        const std::size_t choice = point < choices_.size() ? choices_[point] : 0;
        taken_.push_back(choice);
        trace_ << " " << "WUX"[static_cast<int>(moves[choice])];
        switch (moves[choice]) {
            case Move::Release:
                queue_.Release();
                break;
            case Move::RunRoutine:
                queue_.HandleNext();
                break;
            case Move::Stop:
                stopped_ = true;
                // Let go past its saving notice, the join has run to its
                // end and handed the outcome over.
                handed_over_at_stop_ = posts_released_ >= kTwoTilesNotices.size();
                stop_point_ = posts_released_;
                runner_.Stop();
                heard_at_stop_ = listener_.heard.size();
                break;
        }
        if (moves[choice] == Move::Release) ++posts_released_;
        return true;
    }

    std::string Broken(const std::string& what) const { return what + "; steps (W the join posts, U the window runs a routine, X stop):" + trace_.str(); }
    static std::string Joined(const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& w : words) text += "[" + w + "]";
        return text;
    }

    std::vector<std::size_t> choices_;
    std::vector<std::size_t> widths_;
    std::vector<std::size_t> taken_;
    std::ostringstream trace_;
    FakeFileSystem fs_;
    JoinJob job_;
    std::unique_ptr<Collator> collator_ = MakeCollator("");
    WindowQueue queue_{kTwoTilesNotices.size()};
    RecordingListener listener_;
    ThreadedJobRunner runner_{fs_, *collator_, queue_};
    bool stopped_ = false;
    bool handed_over_at_stop_ = false;
    std::size_t posts_released_ = 0;
    std::size_t heard_at_stop_ = 0;
    std::optional<std::size_t> stop_point_;
};

// Every order of the two threads' steps, each a fresh job: the notices
// arrive in the join's order and the outcome after all of them, once, or
// not at all when the stop came before the hand-over; Stop delivers what
// is left and nothing is heard after it; the file is always written.
TEST(ThreadedJobRunnerStepped, EveryOrderOfTheTwoThreadsKeepsTheJoinsOrder) {
    const Watchdog watchdog(std::chrono::minutes(5));
    std::vector<std::size_t> choices;
    std::set<std::optional<std::size_t>> stop_points;
    for (;;) {
        SteppedRun run(choices);
        const auto broken = run.Run();
        ASSERT_FALSE(broken) << *broken;
        stop_points.insert(run.StopPoint());
        // The next order: the last point with a step left takes its next
        // one; the points after it start again from their first.
        std::vector<std::size_t> next = run.Taken();
        while (!next.empty() && next.back() + 1 >= run.Widths()[next.size() - 1]) next.pop_back();
        if (next.empty()) break;
        ++next.back();
        choices = std::move(next);
    }
    // No stop, a stop while the join was held in each notice's post, and
    // one after its end came among the orders.
    EXPECT_THAT(stop_points, ElementsAre(std::nullopt, 0u, 1u, 2u, 3u));
}

}  // namespace
}  // namespace tavlora

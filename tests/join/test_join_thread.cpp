// One join on a thread of its own: the outcome handed over as a value, the
// priority, and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/join_thread.h"
#include "platform/collator.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;

namespace {

// Two BMP tiles side by side (lossless, cheap).
void AddTwoTiles(FakeFileSystem& fs) {
    fs.AddFile("/in/a.bmp", BmpBytes(Solid(3, 2, 255, 0, 0)));
    fs.AddFile("/in/b.bmp", BmpBytes(Solid(4, 2, 0, 0, 255)));
}

JoinJob TwoTileJob() {
    JoinJob job;
    job.input_folder = "/in/";
    job.output_name = "/in/in";
    job.rows = 1;
    job.columns = 2;
    job.format = ImageFormat::Bmp;
    return job;
}

// The policy the calling thread runs under, where the system tells.
int Policy() {
#ifdef __linux__
    return sched_getscheduler(0);
#else
    return -1;
#endif
}

struct JoinThreadTest : ::testing::Test {
    FakeFileSystem fs;
    RecordingProgress progress;
    std::unique_ptr<Collator> collator = MakeCollator("");
    JoinContext context{fs, progress, *collator};
};

TEST_F(JoinThreadTest, HandsTheOutcomeOverOnItsOwnThreadAfterTheNotices) {
    AddTwoTiles(fs);
    std::promise<std::pair<JoinOutcome, std::thread::id>> handed;
    JoinThread thread(TwoTileJob(), context, [&](const JoinOutcome& outcome) {
        handed.set_value({outcome, std::this_thread::get_id()});
    });
    thread.Wait();
    const auto [outcome, on] = handed.get_future().get();
    EXPECT_NE(on, std::this_thread::get_id());
    EXPECT_EQ(outcome.result, JoinResult::Done);
    EXPECT_EQ(outcome.width, 7);
    EXPECT_EQ(outcome.height, 2);
    EXPECT_EQ(outcome.output_file, "/in/in.bmp");
    EXPECT_EQ(outcome.error_kind, JoinErrorKind::None);
    EXPECT_THAT(progress.Summary(), ElementsAre(0, 50, -1));
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_EQ(thread.Priority(), ThreadPriority::Lowest);
}

TEST_F(JoinThreadTest, EveryEndIsAnOutcome) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> setup;
        JoinResult result;
        JoinErrorKind error_kind;
        const char* error;
    };
    const Case cases[] = {
        {"missing folder", [](FakeFileSystem&) {}, JoinResult::Error, JoinErrorKind::NoFolder, "/in/: no such folder"},
        {"no files", [](FakeFileSystem& f) { f.AddFolder("/in"); }, JoinResult::NoFiles, JoinErrorKind::None, ""},
        {"wrong count", [](FakeFileSystem& f) { f.AddFile("/in/a.bmp", BmpBytes(Solid(1, 1, 0, 0, 0))); },
         JoinResult::WrongCount, JoinErrorKind::None, ""},
        {"unreadable tile",
         [](FakeFileSystem& f) {
             AddTwoTiles(f);
             f.FailRead("/in/b.bmp", "Input/output error");
         },
         JoinResult::Error, JoinErrorKind::Failed, "/in/b.bmp: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileSystem local;
        RecordingProgress notices;
        c.setup(local);
        std::optional<JoinOutcome> handed;
        {
            JoinThread thread(TwoTileJob(), JoinContext{local, notices, *collator},
                              [&](const JoinOutcome& outcome) { handed = outcome; });
            thread.Wait();
        }
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->result, c.result);
        EXPECT_EQ(handed->error_kind, c.error_kind);
        EXPECT_EQ(handed->ErrorText(), c.error);
        EXPECT_FALSE(local.Exists("/in/in.bmp"));
        if (c.error_kind != JoinErrorKind::Failed) {
            EXPECT_TRUE(notices.Empty());
        }
    }
}

// The window closing during the walk: the join runs on to its file at
// normal priority, and nothing is handed over.
TEST_F(JoinThreadTest, StopDuringTheWalkRaisesThePriorityAndWritesTheFileButHandsNothingOver) {
    AddTwoTiles(fs);
    // At the first notice the join waits until the owner has asked it to
    // stop; the stop request and the normal priority come in one step.
    struct StopWaitingProgress : RecordingProgress {
        std::atomic<JoinThread*> thread{nullptr};
        std::atomic<bool> begun{false};
        int policy_before = -2, policy_after = -2;
        void TileStarted(unsigned percent) override {
            if (percent == 0) {
                policy_before = Policy();
                begun = true;
                JoinThread* t;
                while ((t = thread.load()) == nullptr || t->Priority() != ThreadPriority::Normal) {
                    std::this_thread::yield();
                }
                policy_after = Policy();
            }
            RecordingProgress::TileStarted(percent);
        }
    } stopping;
    bool handed = false;
    JoinThread thread(TwoTileJob(), JoinContext{fs, stopping, *collator}, [&](const JoinOutcome&) { handed = true; });
    stopping.thread = &thread;
    // A stop before the join has begun would skip the join altogether.
    while (!stopping.begun) std::this_thread::yield();
    thread.Stop();

    EXPECT_THAT(stopping.Summary(), ElementsAre(0, 50, -1));
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_FALSE(handed);
#ifdef __linux__
    if (sched_getscheduler(0) == SCHED_OTHER) {
        EXPECT_EQ(stopping.policy_before, SCHED_BATCH);
        EXPECT_EQ(stopping.policy_after, SCHED_OTHER);
    }
#endif
}

TEST_F(JoinThreadTest, DestroyingARunningThreadWaitsForItsFile) {
    AddTwoTiles(fs);
    struct BeginningProgress : RecordingProgress {
        std::atomic<bool> begun{false};
        void TileStarted(unsigned percent) override {
            RecordingProgress::TileStarted(percent);
            begun = true;
        }
    } beginning;
    {
        // Whether the outcome comes before the stop request is a race; that
        // a join once begun ends with its file is not.
        JoinThread thread(TwoTileJob(), JoinContext{fs, beginning, *collator}, [](const JoinOutcome&) {});
        while (!beginning.begun) std::this_thread::yield();
    }
    EXPECT_TRUE(fs.Exists("/in/in.bmp"));
    EXPECT_THAT(beginning.Summary(), ElementsAre(0, 50, -1));
}

TEST(JoinImagesTest, AFailureInsideTheJoinIsAnOutcomeNamingTheFile) {
    FakeFileSystem fs;
    AddTwoTiles(fs);
    fs.FailCreate("Read-only file system");
    RecordingProgress progress;
    const auto collator = MakeCollator("");
    const JoinOutcome outcome = JoinImages(TwoTileJob(), JoinContext{fs, progress, *collator});
    EXPECT_EQ(outcome.result, JoinResult::Error);
    EXPECT_EQ(outcome.error_kind, JoinErrorKind::Failed);
    const JoinError e = ExpectJoinFailure(outcome);
    EXPECT_EQ(e.path(), "/in/in.bmp");
    EXPECT_EQ(e.cause(), "Read-only file system");
    EXPECT_EQ(outcome.ErrorText(), "/in/in.bmp: Read-only file system");
}

// Whatever a join meets, nothing is thrown out of it: a lack of memory is
// the output's, another error speaks for itself, and even an unknown one
// becomes a failure naming the folder.
TEST(JoinImagesTest, AFailureOfAnyKindIsAnOutcome) {
    struct ThrowingOutput : FakeFileSystem {
        std::function<void()> fail;
        std::unique_ptr<OutputFile> CreateOutput(const std::string&) override {
            fail();
            return nullptr;
        }
    };
    const struct {
        const char* what;
        std::function<void()> fail;
        const char* error;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "/in/in: not enough memory"},
        {"another error", [] { throw std::runtime_error("the disk went away"); }, "the disk went away"},
        {"not an exception", [] { throw 7; }, "/in/: the join failed for an unknown reason"},
    };
    const auto collator = MakeCollator("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThrowingOutput fs;
        AddTwoTiles(fs);
        fs.fail = c.fail;
        RecordingProgress progress;
        JoinOutcome outcome;
        EXPECT_NO_THROW(outcome = JoinImages(TwoTileJob(), JoinContext{fs, progress, *collator}));
        EXPECT_EQ(outcome.result, JoinResult::Error);
        EXPECT_EQ(outcome.error_kind, JoinErrorKind::Failed);
        EXPECT_EQ(outcome.ErrorText(), c.error);
        EXPECT_EQ(outcome.output_file, "");
        EXPECT_FALSE(fs.Exists("/in/in.bmp"));
    }
}

}  // namespace

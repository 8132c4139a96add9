// A thread the system refuses, made so with glibc's default thread
// attributes (a stack larger than any address space): the join and the
// encoder end with an error that says so, instead of ending the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>

#include "fake_file_system.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "join/join_thread.h"
#include "platform/byte_sink.h"
#include "platform/collator.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;

namespace {

// While it lives, no new thread of this process can get its stack.
class NoNewThreads {
public:
    NoNewThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t saved_;
};

TEST(HelperThreadsRefused, TheEncoderFailsNamingTheOutput) {
    MemorySink sink;
    const NoNewThreads refused;
    try {
        ParallelJpegEncoder encoder(sink, {64, 64, 90}, 3, "/out/joined.jpg");
        FAIL() << "the encoder started without threads";
    } catch (const JoinError& e) {
        EXPECT_EQ(e.path(), "/out/joined.jpg");
        EXPECT_THAT(e.cause(), HasSubstr("cannot start a thread"));
    }
}

// The join's own thread starts; its decoders, started after the first
// notice, cannot.
TEST(HelperThreadsRefused, AJoinWhoseDecodersCannotStartFailsWithThatCause) {
    FakeFileSystem fs;
    fs.AddFile("/in/a.jpg", JpegBytes(Solid(16, 16, 1, 2, 3)));
    fs.AddFile("/in/b.jpg", JpegBytes(Solid(16, 16, 4, 5, 6)));
    fs.AddFolder("/out");
    struct RefusingProgress : JoinProgress {
        std::optional<NoNewThreads> refused;
        void TileStarted(unsigned percent) override {
            if (percent == 0) refused.emplace();
        }
        void Saving() override {}
    } progress;
    const auto collator = MakeCollator("");
    JoinJob job;
    job.input_folder = "/in/";
    job.output_name = "/out/joined";
    job.rows = 1;
    job.columns = 2;
    const JoinOutcome outcome = JoinImages(job, JoinContext{fs, progress, *collator});
    progress.refused.reset();
    EXPECT_EQ(outcome.result, JoinResult::Error);
    EXPECT_EQ(outcome.error_kind, JoinErrorKind::Failed);
    EXPECT_THAT(outcome.ErrorText(), HasSubstr("/out/joined"));
    EXPECT_THAT(outcome.ErrorText(), HasSubstr("cannot start a thread"));
    EXPECT_FALSE(fs.Exists("/out/joined.jpg"));
}

}  // namespace

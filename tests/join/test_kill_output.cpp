// A process stopped while it writes its output leaves the old file or none
// under the final name, never a torn one, and no temporary file beside it.
// The writer runs in a forked child that the test stops with a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "fake_file_system.h"
#include "join/join.h"
#include "platform/collator.h"
#include "platform/file_system.h"

using namespace tavlora;
using namespace tavlora::testing;
namespace fsys = std::filesystem;

namespace {

std::optional<std::string> ReadWhole(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const fsys::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `body` in a child process, which ends when it returns (exit code 0)
// or throws (1), never going back into the test runner.
pid_t Fork(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int code = 0;
    try {
        body();
    } catch (...) {
        code = 1;
    }
    _exit(code);
}

// Reads `count` bytes from the child's pipe; false when the child closed it
// first (it ended or failed early).
bool AwaitSignals(int fd, int count) {
    for (char c; count > 0; --count)
        if (read(fd, &c, 1) != 1) return false;
    return true;
}

// The child's signals to the test, one pipe per child so that nothing a
// killed child wrote is read for the next.
struct Pipe {
    Pipe() {
        if (pipe(fd) != 0) throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        close(fd[0]);
        close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-kill-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fsys::remove_all(root_); }

    // Entries of `folder` besides `name`: what a stopped writer left there.
    static std::vector<std::string> Leftovers(const fsys::path& folder, const std::string& name) {
        std::vector<std::string> left;
        for (const auto& entry : fsys::directory_iterator(folder))
            if (entry.path().filename() != name) left.push_back(entry.path().filename().string());
        return left;
    }

    fsys::path root_;
};

// Stops the child with `signal` and reaps it; the text says how it ended.
std::string StopAndReap(pid_t pid, int signal) {
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exited with " + std::to_string(WEXITSTATUS(status));
}

// The child stops for good in the middle of its output, so the signal always
// falls between two writes of an uncommitted file. An unnamed temporary file
// goes with the process, whatever ends it; a named one (a file system
// without unnamed files) is removed by the handlers of every signal that
// stops a process and can be handled, and only SIGKILL leaves it.
TEST_F(KillTest, AStopInTheMiddleOfWritingLeavesTheOldFileOrNone) {
    const struct {
        const char* what;
        FileSystem& disk;
        int signal;
        bool leaves_the_temporary_file;
    } cases[] = {
        {"unnamed, SIGKILL", RealFileSystem(), SIGKILL, false},
        {"unnamed, SIGTERM", RealFileSystem(), SIGTERM, false},
        {"named, SIGTERM", RealFileSystemWithNamedTemporaries(), SIGTERM, false},
        {"named, SIGINT", RealFileSystemWithNamedTemporaries(), SIGINT, false},
        {"named, SIGHUP", RealFileSystemWithNamedTemporaries(), SIGHUP, false},
        {"named, SIGQUIT", RealFileSystemWithNamedTemporaries(), SIGQUIT, false},
        {"named, SIGXCPU", RealFileSystemWithNamedTemporaries(), SIGXCPU, false},
        {"named, SIGALRM", RealFileSystemWithNamedTemporaries(), SIGALRM, false},
        {"named, SIGUSR1", RealFileSystemWithNamedTemporaries(), SIGUSR1, false},
        {"named, SIGUSR2", RealFileSystemWithNamedTemporaries(), SIGUSR2, false},
        {"named, SIGVTALRM", RealFileSystemWithNamedTemporaries(), SIGVTALRM, false},
        {"named, SIGPROF", RealFileSystemWithNamedTemporaries(), SIGPROF, false},
        {"named, SIGKILL", RealFileSystemWithNamedTemporaries(), SIGKILL, true},
    };
    for (const auto& c : cases) {
        for (const bool had_old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (had_old ? ", over an older file" : ", as a new file"));
            const fsys::path folder = root_ / "out";
            fsys::create_directory(folder);
            const fsys::path output = folder / "joined.bmp";
            if (had_old) WriteWhole(output, "the older picture");

            const Pipe signals;
            const pid_t child = Fork([&] {
                // SIGQUIT and SIGXCPU would dump a core where the test runs.
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                RemoveTemporaryOutputsOnStop();
                const auto file = c.disk.CreateOutput(output.string());
                file->Write("the first half of a new pic", 27);
                const char half = 'h';
                if (write(signals.fd[1], &half, 1) != 1) throw std::runtime_error("pipe");
                for (;;) pause();
            });
            ASSERT_TRUE(AwaitSignals(signals.fd[0], 1));
            EXPECT_EQ(StopAndReap(child, c.signal), "signal " + std::to_string(c.signal));

            EXPECT_EQ(ReadWhole(output), had_old ? std::optional<std::string>("the older picture") : std::nullopt);
            const std::vector<std::string> left = Leftovers(folder, "joined.bmp");
            if (c.leaves_the_temporary_file) {
                // Hidden, and of one length whatever the output's name.
                ASSERT_EQ(left.size(), 1u);
                EXPECT_TRUE(std::regex_match(left[0], std::regex("\\.tavlora-[a-z0-9]{8}\\.part"))) << left[0];
                EXPECT_EQ(ReadWhole(folder / left[0]), "the first half of a new pic");
            } else {
                EXPECT_THAT(left, ::testing::IsEmpty());
            }
            fsys::remove_all(folder);
        }
    }
}

// Each notice of the child's join is a byte on the pipe.
class PipeProgress : public JoinProgress {
public:
    explicit PipeProgress(int fd) : fd_(fd) {}
    void TileStarted(unsigned) override { Signal(); }
    void Saving() override { Signal(); }

private:
    void Signal() {
        const char notice = 'n';
        if (write(fd_, &notice, 1) != 1) throw std::runtime_error("pipe");
    }
    int fd_;
};

class NoProgress : public JoinProgress {
public:
    void TileStarted(unsigned) override {}
    void Saving() override {}
};

// A whole join killed at one of its notices: the output is the old file or
// the complete new one, whichever the kill allowed; never a mixture, and
// nothing else.
TEST_F(KillTest, AJoinKilledAtAnyNoticeLeavesTheOldFileOrTheWholeNewOne) {
    const fsys::path in = root_ / "in";
    fsys::create_directories(in);
    // Large enough that decoding and writing take a moment.
    for (int k = 0; k < 4; ++k) {
        const std::vector<std::uint8_t> tile = JpegBytes(Solid(900, 700, static_cast<std::uint8_t>(60 * k), 120, 30));
        std::ofstream(in / (std::string(1, static_cast<char>('a' + k)) + ".jpg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(tile.data()), static_cast<std::streamsize>(tile.size()));
    }
    const auto collator = MakeCollator("");
    auto job_for = [&](const fsys::path& output, int kind) {
        JoinJob job;
        job.input_folder = in.string() + "/";
        job.output_name = output.string();
        job.columns = job.rows = 2;
        job.format = static_cast<ImageFormat>(kind);
        return job;
    };

    for (const int kind : {0, 1}) {
        const std::string name = kind == 0 ? "joined.jpg" : "joined.bmp";
        const fsys::path out = root_ / (kind == 0 ? "jpeg" : "bmp");
        fsys::create_directory(out);
        // The whole new file, made without interruption for comparison.
        NoProgress quiet;
        JoinJob reference = job_for(root_ / name, kind);
        ASSERT_EQ(JoinImages(reference, JoinContext{RealFileSystem(), quiet, *collator}).result, JoinResult::Done);
        const std::optional<std::string> whole = ReadWhole(root_ / name);
        ASSERT_TRUE(whole);

        // Four progress notices, then the saving notice.
        for (const int notices : {1, 3, 5}) {
            SCOPED_TRACE(name + ", killed at notice " + std::to_string(notices));
            WriteWhole(out / name, "the older picture");
            const Pipe signals;
            const pid_t child = Fork([&] {
                PipeProgress progress(signals.fd[1]);
                JoinJob job = job_for(out / name, kind);
                JoinImages(job, JoinContext{RealFileSystem(), progress, *collator});
                for (;;) pause();  // done: wait for the kill like the others
            });
            ASSERT_TRUE(AwaitSignals(signals.fd[0], notices));
            ASSERT_EQ(StopAndReap(child, SIGKILL), "signal " + std::to_string(SIGKILL));

            const std::optional<std::string> after = ReadWhole(out / name);
            ASSERT_TRUE(after);
            EXPECT_TRUE(*after == "the older picture" || *after == *whole)
                << "torn output of " << after->size() << " bytes (whole: " << whole->size() << ")";
            EXPECT_THAT(Leftovers(out, name), ::testing::IsEmpty());
        }
    }
}

}  // namespace

// Runs the built tavlora-join on generated folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "join/bmp_reader.h"
#include "join/bmp_writer.h"
#include "join/byte_sink.h"
#include "join/image.h"
#include "join/jpeg_reader.h"
#include "join/jpeg_writer.h"
#include "tavlora_version.h"

extern char** environ;

using namespace tavlora;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
namespace fsys = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

RgbImage Solid(int w, int h, std::uint8_t v) { return MakeRgbImage(w, h, v, "tile"); }

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fsys::remove_all(dir); }

    // Runs the program in `dir` (stdin, stdout and stderr are no terminal).
    Outcome Join(std::vector<std::string> args) const {
        const fsys::path out = dir / ".stdout", err = dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string cwd = dir.string();
        args.insert(args.begin(), TAVLORA_JOIN_EXE);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Relative paths in the arguments are taken against `dir`.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, TAVLORA_JOIN_EXE, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome run;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << TAVLORA_JOIN_EXE;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        fsys::remove(out);
        fsys::remove(err);
        return run;
    }

    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        fsys::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void Bmp(const std::string& name, const RgbImage& image) const {
        MemorySink sink;
        WriteBmp(sink, image, name);
        WriteFile(name, sink.bytes());
    }
    void Jpeg(const std::string& name, const RgbImage& image) const {
        MemorySink sink;
        WriteJpeg(sink, image, 90, false, name);
        WriteFile(name, sink.bytes());
    }
    // Four 10 x 5 BMP tiles of grey levels 0, 60, 120, 180.
    void Grid(const std::string& folder) const {
        for (int k = 0; k < 4; ++k) Bmp(folder + "/t" + std::to_string(k) + ".bmp", Solid(10, 5, 60 * k));
    }
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(dir / folder)) names.push_back(e.path().filename().string());
        return names;
    }

    fsys::path dir;
};

TEST_F(CliTest, JoinsAFolderIntoItselfAndReportsPlainProgress) {
    Grid("set1");
    const Outcome run = Join({"-c", "2", "-r", "2", "--progress", "plain", "set1"});
    EXPECT_EQ(run.status, 0);
    const std::string output = (dir / "set1" / "set1.jpg").string();
    EXPECT_EQ(run.out, "set1: joined 20x10 into " + output + "\n");
    EXPECT_THAT(Lines(run.err), ElementsAre("progress 0", "progress 25", "progress 50", "progress 75", "saving"));
    const std::string bytes = ReadAll(output);
    ASSERT_GT(bytes.size(), 2u);
    const JpegInfo info =
        ReadJpegInfo(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), output);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
}

TEST_F(CliTest, LayoutFormatAndDestinationFollowTheOptions) {
    Grid("set1");
    fsys::create_directory(dir / "joined");
    const Outcome run = Join({"-c2", "-r2", "--by-columns", "-f", "bmp", "-d", "joined", "set1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");  // no progress when stderr is no terminal
    const std::string bytes = ReadAll(dir / "joined" / "set1.bmp");
    const RgbImage out = ReadBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "out");
    ASSERT_EQ(out.width, 20);
    ASSERT_EQ(out.height, 10);
    // By columns: t1 below t0, t2 right of t0.
    EXPECT_EQ(out.row(0)[0], 0);
    EXPECT_EQ(out.row(5)[0], 60);
    EXPECT_EQ(out.row(0)[10 * 3], 120);
    EXPECT_EQ(out.row(9)[19 * 3], 180);
    EXPECT_THAT(Names("set1"), UnorderedElementsAre("t0.bmp", "t1.bmp", "t2.bmp", "t3.bmp"));
}

TEST_F(CliTest, OutputNameGetsTheExtensionOnlyWhenItHasNone) {
    Grid("set1");
    EXPECT_EQ(Join({"-c2", "-r2", "-o", "big", "set1"}).status, 0);
    EXPECT_TRUE(fsys::exists(dir / "big.jpg"));
    EXPECT_EQ(Join({"-c2", "-r2", "-f", "bmp", "-o", "big.final", "set1"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "big.final").substr(0, 2), "BM");
}

TEST_F(CliTest, EveryFolderGetsItsLineAndTheWorstStatusWins) {
    Grid("good");
    fsys::create_directory(dir / "empty");
    Bmp("short/a.bmp", Solid(2, 2, 0));
    Jpeg("wide/a.jpg", Solid(32751, 1, 0));
    Jpeg("wide/b.jpg", Solid(32750, 1, 0));
    Jpeg("wide/c.jpg", Solid(8, 1, 0));
    Jpeg("wide/d.jpg", Solid(8, 1, 0));
    struct Case {
        std::vector<std::string> folders;
        int status;
    };
    const Case cases[] = {
        {{"good", "empty"}, 2},
        {{"short", "good"}, 3},
        {{"good", "wide", "short"}, 4},
        {{"missing", "good"}, 1},
        {{"good", "empty", "short", "wide", "missing"}, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-c", "2", "-r", "2", "-f", "bmp", "-d", "."};
        args.insert(args.end(), c.folders.begin(), c.folders.end());
        const Outcome run = Join(args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.folders);
        EXPECT_EQ(Lines(run.out).size(), c.folders.size());
    }
    const Outcome all = Join({"-c", "2", "-r", "2", "-d", ".", "good", "empty", "short", "wide", "missing"});
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "good: joined 20x10 into " + (dir / "good.jpg").string());
    EXPECT_EQ(lines[1], "empty: No JPEG or BMP files were found in that folder.");
    EXPECT_EQ(lines[2], "short: Selected folder does not have exactly 4 images (JPEG or BMP).");
    EXPECT_THAT(lines[3], StartsWith("wide: The joined picture would be too large"));
    EXPECT_THAT(lines[3], HasSubstr("(65501x2)"));
    EXPECT_EQ(lines[4], "missing: failed: " + (dir / "missing").string() + "/: no such folder");
    EXPECT_FALSE(fsys::exists(dir / "wide.jpg"));
}

TEST_F(CliTest, AFailedJoinNamesTheTileAndLeavesTheOldOutput) {
    Grid("set1");
    WriteFile("set1/t3.bmp", {'B', 'M', 0, 0});
    WriteFile("joined.bmp", {'o', 'l', 'd'});
    const Outcome run = Join({"-c2", "-r2", "-f", "bmp", "--progress", "plain", "-o", "joined", "set1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, StartsWith("set1: failed: " + (dir / "set1" / "t3.bmp").string() + ": "));
    // t3 is read only in the walk: its notice comes, nothing after it.
    EXPECT_THAT(Lines(run.err), ElementsAre("progress 0", "progress 25", "progress 50", "progress 75"));
    EXPECT_EQ(ReadAll(dir / "joined.bmp"), "old");
    EXPECT_THAT(Names("."), UnorderedElementsAre("set1", "joined.bmp"));
}

TEST_F(CliTest, BadUsageExitsWith64AndOneLine) {
    Grid("set1");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-c", "0", "set1"}, {"-q", "256", "set1"}, {"-f", "gif", "set1"}, {"--nope", "set1"},
             {"-o", "x", "set1", "set1"}, {"--progress", "fast", "set1"}, {"set1", "-r"}}) {
        const Outcome run = Join(args);
        EXPECT_EQ(run.status, 64) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u);
        EXPECT_THAT(run.err, StartsWith("tavlora-join: "));
    }
    EXPECT_THAT(Names("set1"), UnorderedElementsAre("t0.bmp", "t1.bmp", "t2.bmp", "t3.bmp"));
}

TEST_F(CliTest, BarProgressRedrawsOneLineAndClearsIt) {
    Grid("set1");
    const Outcome run = Join({"-c2", "-r2", "--progress", "bar", "set1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find('\n'), std::string::npos);
    EXPECT_THAT(run.err, StartsWith("\rset1 [....."));
    EXPECT_THAT(run.err, HasSubstr("] 75%"));
    EXPECT_THAT(run.err, HasSubstr("\rset1 saving..."));
    // Cleared at the end: blanks over the last text, back to the start.
    EXPECT_EQ(run.err.back(), '\r');
    EXPECT_EQ(run.out, "set1: joined 20x10 into " + (dir / "set1" / "set1.jpg").string() + "\n");
}

TEST_F(CliTest, HelpAndVersion) {
    const Outcome help = Join({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: tavlora-join [OPTIONS] FOLDER..."));
    EXPECT_THAT(help.out, HasSubstr("--by-columns"));
    const Outcome version = Join({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavlora-join " TAVLORA_VERSION "\n");
}

}  // namespace

// Runs the built tavlora-join on generated folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/image.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "colour_profiles.h"
#include "exif_segments.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "platform/byte_sink.h"
#include "tavlora_version.h"

extern char** environ;

using namespace tavlora;
using tavlora::testing::LibjpegQuantisationTables;
using tavlora::testing::QuantisationTables;
using tavlora::testing::WithLastScanRepeated;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
namespace fsys = std::filesystem;

namespace {

struct Outcome {
    int status = -1;  // the exit status; -1 when a signal ended the program
    int signal = 0;   // the signal that ended it
    std::string out, err;
    long peak_memory_kib = 0;  // the child's largest resident set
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

// How the program is started besides its arguments.
struct Launch {
    // The environment; empty: this process's own.
    std::vector<std::string> env = {};
    // Resource limits (RLIMIT_*, bytes) set in the child before it starts.
    std::vector<std::pair<int, rlim_t>> limits = {};
    // Soft limits set in the child, the hard ones left as they are.
    std::vector<std::pair<int, rlim_t>> soft_limits = {};
    // A control group's cgroup.procs that the child moves itself into.
    std::string control_group_procs = {};
    // Standard output: the pipe, or this file (such as /dev/full).
    const char* stdout_file = nullptr;
    // A folder the program starts in and that is removed under it.
    std::string removed_cwd = {};
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fsys::remove_all(dir); }

    // A started program: its id and the reading ends of its stdout and
    // stderr pipes.
    struct Child {
        pid_t pid = -1;
        int out = -1;
        int err = -1;
    };

    // Starts the program in `dir` (stdin none, stdout and stderr pipes: no
    // terminal, and no file-size limit on what it says). Relative paths in
    // the arguments are taken against `dir`.
    Child Start(std::vector<std::string> args, const Launch& launch = {}) const {
        args.insert(args.begin(), TAVLORA_JOIN_EXE);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string cwd = dir.string();
        const char* const procs = launch.control_group_procs.empty() ? nullptr : launch.control_group_procs.c_str();

        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return {};
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here to exec.
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 || chdir(cwd.c_str()) != 0)
                _exit(126);
            if (launch.stdout_file) {
                const int file = open(launch.stdout_file, O_WRONLY);
                if (file < 0 || dup2(file, 1) < 0) _exit(126);
            }
            if (!launch.removed_cwd.empty() && (chdir(launch.removed_cwd.c_str()) != 0 || rmdir(launch.removed_cwd.c_str()) != 0))
                _exit(126);
            for (const auto& [resource, bytes] : launch.limits) {
                const rlimit limit{bytes, bytes};
                if (setrlimit(resource, &limit) != 0) _exit(126);
            }
            for (const auto& [resource, soft] : launch.soft_limits) {
                rlimit limit{};
                if (getrlimit(resource, &limit) != 0) _exit(126);
                limit.rlim_cur = soft;
                if (setrlimit(resource, &limit) != 0) _exit(126);
            }
            if (procs) {
                // "0" moves the writing process itself.
                const int fd = open(procs, O_WRONLY);
                if (fd < 0 || write(fd, "0", 1) != 1) _exit(126);
                close(fd);
            }
            // As a shell leaves it: the joiner itself turns a write beyond
            // the file-size limit into an error instead of its end.
            signal(SIGXFSZ, SIG_DFL);
            execve(argv[0], argv.data(), launch.env.empty() ? environ : envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << TAVLORA_JOIN_EXE;
            close(out[0]);
            close(err[0]);
            return {};
        }
        return {pid, out[0], err[0]};
    }

    // Reads what the child still says (from the pipes not closed yet, -1
    // for one closed) and waits for its end.
    static Outcome Finish(const Child& child) {
        Outcome run;
        auto drain = [](int fd) {
            std::string text;
            if (fd < 0) return text;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                text.append(buffer, static_cast<std::size_t>(n));
            }
            close(fd);
            return text;
        };
        if (child.pid < 0) return run;
        run.out = drain(child.out);
        run.err = drain(child.err);
        int status = 0;
        rusage usage{};
        wait4(child.pid, &status, 0, &usage);
        run.peak_memory_kib = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        EXPECT_NE(run.status, 126) << "the child could not be set up";
        EXPECT_NE(run.status, 127) << "cannot start " << TAVLORA_JOIN_EXE;
        return run;
    }

    // Runs the program to its end.
    Outcome Join(std::vector<std::string> args, const Launch& launch = {}) const {
        return Finish(Start(std::move(args), launch));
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
    EXPECT_EQ(QuantisationTables(Bytes(bytes.begin(), bytes.end())), LibjpegQuantisationTables(95));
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

    // The quality reaches the JPEG file: libjpeg's tables for it.
    ASSERT_EQ(Join({"-c2", "-r2", "--by-columns", "-q", "30", "-d", "joined", "set1"}).status, 0);
    const std::string jpeg = ReadAll(dir / "joined" / "set1.jpg");
    const Bytes file(jpeg.begin(), jpeg.end());
    EXPECT_EQ(QuantisationTables(file), LibjpegQuantisationTables(30));
    const RgbImage decoded = DecodeJpeg(file, "set1.jpg");
    ASSERT_EQ(decoded.width, 20);
    ASSERT_EQ(decoded.height, 10);
    for (const auto& [x, y, grey] : {std::tuple{5, 2, 0}, {5, 7, 60}, {15, 2, 120}, {15, 7, 180}})
        EXPECT_NEAR(decoded.row(y)[x * 3], grey, 12) << x << "," << y;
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

// A tile whose colour profile cannot be read is joined as an untagged one;
// the joiner says so after the progress, naming the tile, and succeeds.
TEST_F(CliTest, AnUnreadableColourProfileIsToldOnStderrAndTheJoinGoesOn) {
    MemorySink plain;
    WriteJpeg(plain, Solid(10, 5, 90), 90, false, "tile");
    const Bytes garbage(300, 0x42);
    Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    chunk.insert(chunk.end(), garbage.begin(), garbage.end());
    WriteFile("set1/a.jpg", plain.bytes());
    WriteFile("set1/b.jpg", tavlora::testing::WithApp2(plain.bytes(), {chunk}));
    const Outcome run = Join({"-c2", "-r1", "--progress", "plain", "set1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "set1: joined 20x5 into " + (dir / "set1" / "set1.jpg").string() + "\n");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 4u) << run.err;
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("progress 0", "progress 50", "saving"));
    EXPECT_THAT(lines[3], StartsWith("tavlora-join: " + (dir / "set1" / "b.jpg").string() +
                                     ": colour profile not used, the tile is shown as sRGB: "));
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

// The environment as the program would get it from a user with `settings`:
// this process's own without any locale variable, then those given.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("LC_") || entry.starts_with("LANG=") || entry.starts_with("LANGUAGE=")) continue;
        env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// Swedish sorts "ä" after "z", ICU's root order next to "a", and the bytes
// put "B" before "a": each order gives another picture.
TEST_F(CliTest, NamesAreOrderedByTheLocaleOfTheEnvironment) {
    const std::pair<const char*, int> tiles[] = {{"a.bmp", 0}, {"B.bmp", 60}, {"z.bmp", 120}, {"\xC3\xA4.bmp", 180}};
    for (const auto& [name, grey] : tiles) Bmp(std::string("set1/") + name, Solid(4, 2, static_cast<std::uint8_t>(grey)));
    const std::vector<int> swedish{0, 60, 120, 180}, root{0, 180, 60, 120};
    struct Case {
        std::vector<std::string> settings;
        std::vector<int> greys;  // of the tiles from left to right
    };
    const Case cases[] = {
        {{"LANG=sv_SE.UTF-8"}, swedish},
        {{"LC_ALL=sv_SE.UTF-8", "LANG=en_US.UTF-8"}, swedish},
        {{"LC_COLLATE=sv_SE", "LANG=en_US.UTF-8"}, swedish},
        {{"LC_ALL=en_US.UTF-8", "LC_COLLATE=sv_SE.UTF-8"}, root},
        {{"LC_ALL=C", "LANG=sv_SE.UTF-8"}, root},
        {{}, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.settings));
        const Outcome run = Join({"-c", "4", "-r", "1", "-f", "bmp", "-o", "joined", "set1"}, {EnvironmentWith(c.settings)});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string bytes = ReadAll(dir / "joined.bmp");
        const RgbImage out = ReadBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "out");
        ASSERT_EQ(out.width, 16);
        std::vector<int> greys;
        for (int x = 0; x < 16; x += 4) greys.push_back(out.row(0)[x * 3]);
        EXPECT_EQ(greys, c.greys);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kNoAddressSpaceLimit =
    "the sanitizer's shadow memory needs far more address space than any limit that leaves a join to fail";
#else
constexpr const char* kNoAddressSpaceLimit = nullptr;
#endif

// Real failures of the system, not the test fake's: a file-size limit cuts
// the output's writes short, an address-space limit leaves a progressive
// tile no room. The join says which file and why, leaves nothing behind and
// keeps the older output.
TEST_F(CliTest, AShortWriteAFailedAllocationOrNoThreadFailsTheJoinAndKeepsTheOldFile) {
    Grid("small");
    // Joins go band by band and need no canvas; a progressive tile is held
    // whole by libjpeg (coefficients of 16000 x 16000 pixels: over 700 MB).
    WriteFile("deep/a.jpg", tavlora::testing::JpegHeaderOnly(16000, 16000, true));
    WriteFile("deep/b.jpg", tavlora::testing::JpegHeaderOnly(16000, 16000));
    constexpr rlim_t kAddressSpace = 512u << 20;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* output;
        std::pair<int, rlim_t> limit;
        std::string failure;  // what the line names after "FOLDER: failed: "
    };
    const std::string deep_tile = (dir / "deep" / "a.jpg").string();
    const Case cases[] = {
        {"BMP output, no byte may be written", {"-c2", "-r2", "-f", "bmp", "-o", "joined", "small"}, "joined.bmp",
         {RLIMIT_FSIZE, 0}, "joined.bmp: cannot write: File too large"},
        {"BMP output cut short", {"-c2", "-r2", "-f", "bmp", "-o", "joined", "small"}, "joined.bmp",
         {RLIMIT_FSIZE, 300}, "joined.bmp: cannot write: File too large"},
        {"JPEG output cut short", {"-c2", "-r2", "-o", "joined", "small"}, "joined.jpg", {RLIMIT_FSIZE, 300},
         "joined.jpg: cannot write: File too large"},
        {"no address space for libjpeg", {"-c2", "-r1", "-o", "joined", "deep"}, "joined.jpg",
         {RLIMIT_AS, kAddressSpace}, deep_tile + ": not enough memory for decoding a progressive picture of 16000 x 16000"},
        // Threads take their stack size from this limit: none can start.
        {"no thread can start", {"-c2", "-r2", "-o", "joined", "small"}, "joined.jpg", {RLIMIT_STACK, rlim_t{1} << 46},
         "cannot start the join's thread: Resource temporarily unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.limit.first == RLIMIT_AS && kNoAddressSpaceLimit) {
            std::printf("skipped \"%s\": %s\n", c.what, kNoAddressSpaceLimit);
            continue;
        }
        WriteFile(c.output, {'o', 'l', 'd'});
        const auto before = Names(".");
        const Outcome run = Join(c.args, {.limits = {c.limit}});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_THAT(run.out, StartsWith(c.args.back() + ": failed: " + c.failure));
        EXPECT_TRUE(ReadAll(dir / c.output) == "old") << "the older output was changed";
        EXPECT_THAT(Names("."), ::testing::UnorderedElementsAreArray(before));
        fsys::remove(dir / c.output);
    }
}

// The "N MB available" of a refusal.
double AvailableMegabytes(const std::string& line) {
    const auto end = line.find(" MB available");
    if (end == std::string::npos) return -1;
    const auto start = line.rfind(' ', end - 1);
    return std::stod(line.substr(start + 1, end - start - 1));
}

// The memory a process may take is limited by more than the machine: its
// address-space and data limits are read, so a join that cannot fit is
// refused before its first progress line, with the room the limit leaves,
// instead of failing an allocation half-way (or being killed).
TEST_F(CliTest, AddressSpaceAndDataLimitsRefuseTheJoinBeforeTheFirstNotice) {
    // Coefficients of 8000 x 8000 pixels: 384 MB, held while the tile is
    // decoded; without a limit this joins. The last tile is baseline, so the
    // output is too.
    WriteFile("deep/a.jpg", tavlora::testing::JpegHeaderOnly(8000, 8000, true));
    WriteFile("deep/b.jpg", tavlora::testing::JpegHeaderOnly(8000, 8000));
    constexpr rlim_t kLimit = 300u << 20;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
        if (kNoAddressSpaceLimit) {
            std::printf("skipped: %s\n", kNoAddressSpaceLimit);
            return;
        }
        const Outcome run = Join({"-c2", "-r1", "--progress", "plain", "-o", "joined", "deep"},
                                 {.limits = {{resource, kLimit}}});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_THAT(run.out, StartsWith("deep: failed: " + (dir / "deep" / "a.jpg").string() +
                                        ": not enough memory for decoding a progressive picture of 8000 x 8000 "
                                        "pixels ("));
        const double available = AvailableMegabytes(run.out);
        EXPECT_GT(available, 0);
        EXPECT_LT(available, 300 * 1.048576) << "the limit was not read";
        EXPECT_EQ(run.err, "") << "a notice came before the refusal";
        EXPECT_THAT(Names("."), UnorderedElementsAre("deep"));
    }
}

// The memory control group the joiner runs in (a systemd MemoryMax=, a
// container) is read with its parents: a join above its limit is refused
// before its first notice instead of being killed by the kernel, and a join
// within it goes on. Run in a new group of the test's own, where the system
// lets it make one.
TEST_F(CliTest, AMemoryControlGroupsLimitRefusesTheJoinBeforeTheFirstNotice) {
    if (geteuid() != 0) {
        std::printf("skipped: making a memory control group needs root\n");
        return;
    }
    std::ifstream groups("/proc/self/cgroup");
    std::string line, v1, v2;
    bool has_v2 = false;
    while (std::getline(groups, line)) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (controllers == "memory") v1 = line.substr(second + 1);
        if (line.compare(0, 2, "0:") == 0 && controllers.empty()) {
            v2 = line.substr(second + 1);
            has_v2 = true;
        }
    }
    fsys::path parent;
    const char* limit_file = nullptr;
    if (!v1.empty() && fsys::exists("/sys/fs/cgroup/memory" + v1 + "/memory.limit_in_bytes")) {
        parent = "/sys/fs/cgroup/memory" + v1;
        limit_file = "memory.limit_in_bytes";
    } else if (has_v2 && ReadAll("/sys/fs/cgroup" + v2 + "/cgroup.subtree_control").find("memory") != std::string::npos) {
        parent = "/sys/fs/cgroup" + v2;
        limit_file = "memory.max";
    } else {
        std::printf("skipped: no memory control group whose children may be limited here\n");
        return;
    }
    const fsys::path group = parent / ("tavlora-test-" + std::to_string(getpid()));
    std::error_code error;
    if (!fsys::create_directory(group, error)) {
        std::printf("skipped: cannot make %s: %s\n", group.c_str(), error.message().c_str());
        return;
    }
    constexpr std::uint64_t kLimit = 200u << 20;
    std::ofstream(group / limit_file) << kLimit;
    WriteFile("deep/a.jpg", tavlora::testing::JpegHeaderOnly(8000, 8000, true));
    WriteFile("deep/b.jpg", tavlora::testing::JpegHeaderOnly(8000, 8000));
    Grid("small");
    const Launch in_group{.control_group_procs = (group / "cgroup.procs").string()};

    const Outcome refused = Join({"-c2", "-r1", "--progress", "plain", "-o", "joined", "deep"}, in_group);
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.out, StartsWith("deep: failed: " + (dir / "deep" / "a.jpg").string() +
                                        ": not enough memory for decoding a progressive picture"));
    const double available = AvailableMegabytes(refused.out);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, kLimit / 1e6) << "the group's limit was not read";
    EXPECT_EQ(refused.err, "") << "a notice came before the refusal";
    EXPECT_EQ(refused.signal, 0);

    const Outcome joined = Join({"-c2", "-r2", "-o", "joined", "small"}, in_group);
    EXPECT_EQ(joined.status, 0) << joined.out << joined.err;
    fsys::remove(group, error);
    EXPECT_FALSE(error) << "the test's control group stays: " << error.message();
}

// A small hostile tile costs bounded work: a progressive tile repeating a
// scan thousands of times is refused from its markers before the first
// notice, naming the file and the cause and leaving nothing behind.
TEST_F(CliTest, ATileOfThousandsOfScansFailsNamingTheCause) {
    MemorySink sink;
    RgbImage picture = Solid(640, 480, 0);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 13 % 256);
    WriteJpeg(sink, picture, 90, true, "bomb.jpg");
    WriteFile("set/a.jpg", WithLastScanRepeated(sink.bytes(), 3000));
    Jpeg("set/b.jpg", Solid(640, 480, 90));
    const Outcome run = Join({"-c2", "-r1", "--progress", "plain", "-o", "joined", "set"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, StartsWith("set: failed: " + (dir / "set" / "a.jpg").string() +
                                    ": its scans pass over the picture more than 20 times"));
    EXPECT_EQ(run.err, "") << "a notice came before the refusal";
    EXPECT_THAT(Names("."), UnorderedElementsAre("set"));
}

// A photo that its EXIF data turns joins upright unless the joiner is asked
// to keep it as stored; turning it leaves nothing behind.
TEST_F(CliTest, PhotosJoinUprightUnlessKeptAsStored) {
    MemorySink sink;
    WriteJpeg(sink, Solid(40, 16, 200), 90, false, "turned.jpg");
    WriteFile("set/a.jpg", tavlora::testing::WithApp1(sink.bytes(), tavlora::testing::ExifPayload(6)));
    const Outcome upright = Join({"-c1", "-r1", "-o", "upright", "set"});
    EXPECT_EQ(upright.status, 0) << upright.err;
    EXPECT_THAT(upright.out, HasSubstr("joined 16x40"));
    const Outcome stored = Join({"-c1", "-r1", "--as-stored", "-o", "stored", "set"});
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_THAT(stored.out, HasSubstr("joined 40x16"));
    const std::string bytes = ReadAll(dir / "upright.jpg");
    const JpegInfo info = ReadJpegInfo(Bytes(bytes.begin(), bytes.end()), "upright.jpg");
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 40);
    EXPECT_EQ(info.orientation, 1);
    // The turned photo's scratch file is gone with the join.
    EXPECT_THAT(Names("."), UnorderedElementsAre("set", "upright.jpg", "stored.jpg"));
}

// An 8-bit run-length BMP of width x height pixels, each row stripes of
// 250 pixels in two colours: 1.2 MB of data for 12000 x 12000 pixels.
Bytes StripedRle8Bmp(std::uint32_t width, std::uint32_t height) {
    Bytes runs;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; x += 250)
            runs.insert(runs.end(), {static_cast<std::uint8_t>(std::min(250u, width - x)),
                                     static_cast<std::uint8_t>(x / 250 % 2)});
        runs.insert(runs.end(), {0, 0});
    }
    runs.insert(runs.end(), {0, 1});
    Bytes b(14 + 40 + 8, 0);
    const auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size() + runs.size()));
    put32(10, static_cast<std::uint32_t>(b.size()));
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;   // planes
    b[28] = 8;   // bits per pixel
    put32(30, 1);  // RLE8
    put32(34, static_cast<std::uint32_t>(runs.size()));
    put32(46, 2);  // colours
    b[58] = b[59] = b[60] = 255;  // entry 1 white, entry 0 black
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

// A run-length tile is decoded band by band like any other: a 1.2 MB file
// of 12000 x 12000 pixels (432 MB as RGB) joins in a small part of that.
TEST_F(CliTest, ARunLengthTileIsDecodedBandByBand) {
    constexpr std::uint32_t kSide = 12000;
    WriteFile("set/a.bmp", StripedRle8Bmp(kSide, kSide));
    const Outcome run = Join({"-c1", "-r1", "-o", "joined", "set"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "set: joined 12000x12000 into joined.jpg\n");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("peak memory not checked (%ld KiB): the sanitizer's allocator keeps freed memory\n",
                run.peak_memory_kib);
#else
    const long whole_kib = static_cast<long>(kSide) * kSide * 3 / 1024;
    EXPECT_LT(run.peak_memory_kib, whole_kib / 4) << "the tile was held whole";
#endif
    const std::string bytes = ReadAll(dir / "joined.jpg");
    const JpegInfo info =
        ReadJpegInfo(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "joined.jpg");
    EXPECT_EQ(info.width, 12000);
    EXPECT_EQ(info.height, 12000);
}

// A band of a long row reads every tile of the row. Debian's soft limit of
// 1024 open files is far below its hard limit: the joiner lifts its soft
// limit to the hard one. Where the hard limit itself is low, the join keeps
// half the limit open and reopens the rest in turn.
TEST_F(CliTest, ALongRowJoinsUnderALowLimitOfOpenFiles) {
    constexpr int kTiles = 300;
    for (int k = 0; k < kTiles; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "row/%04d.jpg", k);
        Jpeg(name, Solid(32, 100, static_cast<std::uint8_t>(k % 256)));
    }
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct {
        const char* what;
        Launch launch;
    } cases[] = {
        {"a low soft limit", {.soft_limits = {{RLIMIT_NOFILE, 64}}}},
        {"a low hard limit", {.limits = {{RLIMIT_NOFILE, 64}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.launch.soft_limits.empty() && limit.rlim_max < 2 * kTiles) {
            std::printf("skipped \"%s\": the hard limit of open files is below %d\n", c.what, 2 * kTiles);
            continue;
        }
        fsys::remove(dir / "joined.jpg");
        const Outcome run = Join({"-c", std::to_string(kTiles), "-r1", "-o", "joined", "row"}, c.launch);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "row: joined 9600x100 into joined.jpg\n");
    }
}

// The temporary file's name does not grow with the output's: an output
// name of the longest length a folder takes, given or made from the
// folder's own name, is written like any other.
TEST_F(CliTest, AnOutputNameOfTheLongestLengthIsWritten) {
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 10);
    const std::string given = std::string(static_cast<std::size_t>(longest) - 4, 'g') + ".jpg";
    const std::string folder = std::string(static_cast<std::size_t>(longest) - 4, 'f');
    Grid(folder);
    const Outcome named = Join({"-c2", "-r2", "-o", given, folder});
    EXPECT_EQ(named.status, 0) << named.out;
    EXPECT_EQ(ReadAll(dir / given).substr(0, 2), "\xFF\xD8");
    const Outcome by_folder = Join({"-c2", "-r2", folder});
    EXPECT_EQ(by_folder.status, 0) << by_folder.out;
    EXPECT_EQ(ReadAll(dir / folder / (folder + ".jpg")).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Names(folder).size(), 5u);
}

// Reads the child's `fd` up to the end of its `count`th line; false when
// the pipe ends first.
bool AwaitLines(int fd, int count) {
    for (char c; count > 0;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (c == '\n') --count;
    }
    return true;
}

// A join stopped at any point of its work, by any signal, leaves nothing in
// the output's folder but the older output or the whole new one. A reader
// of its progress or of its result that goes away early (`| head`) stops
// nothing: the join ends as if it still listened.
class CliStopTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // 16 tiles of 800 x 600: a join that takes a while to decode and
        // write, with 16 progress lines and a saving line.
        for (int k = 0; k < 16; ++k)
            Jpeg("tiles/t" + std::to_string(k / 10) + std::to_string(k % 10) + ".jpg",
                 Solid(800, 600, static_cast<std::uint8_t>(16 * k)));
        fsys::create_directory(dir / "out");
        const Outcome reference = Join({"-o", "whole.jpg", "tiles"});
        ASSERT_EQ(reference.status, 0) << reference.out;
        whole = ReadAll(dir / "whole.jpg");
    }

    Child StartJoin() const { return Start({"--progress", "plain", "-o", "out/joined.jpg", "tiles"}); }

    // What is in the output's folder besides the older file or the whole
    // new one.
    std::vector<std::string> Leftovers(const std::optional<std::string>& older) const {
        std::vector<std::string> left;
        for (const std::string& name : Names("out")) {
            if (name == "joined.jpg") {
                const std::string bytes = ReadAll(dir / "out" / name);
                if (bytes == whole || bytes == older) continue;
                left.push_back(name + " (torn: " + std::to_string(bytes.size()) + " bytes)");
            } else {
                left.push_back(name);
            }
        }
        return left;
    }

    std::string whole;
};

TEST_F(CliStopTest, ASignalAtAnyPointLeavesNothingBehind) {
    const struct {
        const char* name;
        int signal;
    } signals[] = {{"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    // Lines on stderr before the signal: "progress 0", "progress 50",
    // "saving".
    for (const int lines : {1, 9, 17}) {
        for (const auto& [name, signal] : signals) {
            for (const bool older : {false, true}) {
                SCOPED_TRACE(std::string(name) + " after " + std::to_string(lines) + " progress lines" +
                             (older ? ", over an older file" : ""));
                if (older) WriteFile("out/joined.jpg", {'o', 'l', 'd'});
                Child child = StartJoin();
                ASSERT_TRUE(AwaitLines(child.err, lines));
                kill(child.pid, signal);
                const Outcome run = Finish(child);
                // The join may have ended just before the signal came.
                EXPECT_TRUE(run.signal == signal || run.status == 0) << run.status << " " << run.signal;
                EXPECT_THAT(Leftovers(older ? std::optional<std::string>("old") : std::nullopt), ::testing::IsEmpty());
                fsys::remove_all(dir / "out");
                fsys::create_directory(dir / "out");
            }
        }
    }
}

TEST_F(CliStopTest, AReaderThatGoesAwayStopsTheLinesNotTheJoin) {
    for (const bool progress_reader : {true, false}) {
        SCOPED_TRACE(progress_reader ? "the progress reader went away" : "the result reader went away");
        Child child = StartJoin();
        if (progress_reader) {
            ASSERT_TRUE(AwaitLines(child.err, 1));
            close(std::exchange(child.err, -1));
        } else {
            close(std::exchange(child.out, -1));
        }
        const Outcome run = Finish(child);
        // The lines are the result: one lost fails the run, though the join
        // itself goes on. The progress lines are not.
        if (progress_reader) {
            EXPECT_EQ(run.status, 0) << "signal " << run.signal;
        } else {
            EXPECT_EQ(run.status, 1) << "signal " << run.signal;
            EXPECT_THAT(run.err, ::testing::EndsWith("saving\ntavlora-join: cannot write the result lines: Broken pipe\n"));
        }
        EXPECT_TRUE(ReadAll(dir / "out" / "joined.jpg") == whole);
        EXPECT_THAT(Names("out"), ElementsAre("joined.jpg"));
        fsys::remove(dir / "out" / "joined.jpg");
    }
}

// An output that the join must not replace fails before the first progress
// line, not after the whole join, and stays as it was.
TEST_F(CliTest, AFolderOrAWriteProtectedOutputFailsBeforeTheFirstProgressLine) {
    Grid("set1");
    fsys::create_directory(dir / "folder.jpg");
    WriteFile("protected.jpg", {'o', 'l', 'd'});
    fsys::permissions(dir / "protected.jpg", fsys::perms::owner_read | fsys::perms::group_read);
    const std::string too_long(static_cast<std::size_t>(pathconf(dir.c_str(), _PC_NAME_MAX)) + 1, 'n');
    for (const auto& [output, cause] :
         {std::pair<std::string, std::string>{"folder.jpg", "is a folder; the joined picture needs a file name"},
          {"protected.jpg", "is write-protected; the join does not replace it"},
          {"nowhere/joined.jpg", "the folder nowhere does not exist"},
          {too_long + ".jpg", "the path is too long for this system (at most " + std::to_string(too_long.size() - 1) +
                                  " bytes a name, " + std::to_string(PATH_MAX - 1) + " bytes a whole path)"}}) {
        SCOPED_TRACE(output);
        const Outcome run = Join({"-c2", "-r2", "--progress", "plain", "-o", output, "set1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, std::string("set1: failed: ") + output + ": " + cause + "\n");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(ReadAll(dir / "protected.jpg"), "old");
    EXPECT_TRUE(fsys::is_empty(dir / "folder.jpg"));
    EXPECT_THAT(Names("."), UnorderedElementsAre("set1", "folder.jpg", "protected.jpg"));
}

// The result lines are what the joiner says: a line that cannot be written
// (a full disk) fails the run, said on stderr, after the joins themselves.
TEST_F(CliTest, AResultLineThatCannotBeWrittenFailsTheRun) {
    Grid("set1");
    const Outcome joined = Join({"-c2", "-r2", "-o", "joined", "set1"}, {.stdout_file = "/dev/full"});
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.err, "tavlora-join: cannot write the result lines: No space left on device\n");
    EXPECT_EQ(ReadAll(dir / "joined.jpg").substr(0, 2), "\xFF\xD8");
    const Outcome version = Join({"--version"}, {.stdout_file = "/dev/full"});
    EXPECT_EQ(version.status, 1);
    EXPECT_THAT(version.err, HasSubstr("No space left on device"));
}

// The working folder is needed only to make a relative path whole: where it
// has been removed, an absolute folder still joins and a relative one fails
// on its own line.
TEST_F(CliTest, AnAbsoluteFolderJoinsWithoutTheWorkingFolder) {
    Grid("set1");
    fsys::create_directory(dir / "gone");
    const std::string set1 = (dir / "set1").string();
    const Outcome run = Join({"-c2", "-r2", set1, "set1"}, {.removed_cwd = (dir / "gone").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, set1 + ": joined 20x10 into " + set1 + "/set1.jpg\n" +
                           "set1: failed: set1: is a relative path, and the current folder cannot be told: No such "
                           "file or directory\n");
    EXPECT_TRUE(fsys::exists(dir / "set1" / "set1.jpg"));
}

// A name cannot forge lines: the failure of a tile whose name holds a line
// break and a made-up result is one line, the name's control characters
// escaped, and so is a folder's own line.
TEST_F(CliTest, ControlCharactersInNamesCannotForgeOutputLines) {
    Grid("set1");
    const std::string forged = "z\nFORGED: joined 1x1 into x\x1B[2J.bmp";
    WriteFile("set1/" + forged, {'B', 'M', 'n', 'o', 't'});
    const Outcome failed = Join({"-c5", "-r1", "-o", "joined", "set1"});
    EXPECT_EQ(failed.status, 1);
    ASSERT_EQ(Lines(failed.out).size(), 1u) << failed.out;
    EXPECT_THAT(failed.out,
                StartsWith("set1: failed: " + (dir / "set1").string() + "/z\\nFORGED: joined 1x1 into x\\x1B[2J.bmp: "));

    Grid("two\nlines");
    const Outcome joined = Join({"-c2", "-r2", "two\nlines"});
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.out, "two\\nlines: joined 20x10 into " + (dir / "two\\nlines" / "two\\nlines.jpg").string() + "\n");
    EXPECT_TRUE(fsys::exists(dir / "two\nlines" / "two\nlines.jpg"));
}

}  // namespace

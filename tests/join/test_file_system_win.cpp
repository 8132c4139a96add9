// The Windows disk layer on the real system (run under Wine here): listing
// with attributes, the temporary output and its replacement of an old file,
// read failures, paths longer than MAX_PATH and names outside the ANSI code
// page, up to whole joins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "read_whole_file.h"
#include "join/join.h"
#include "join/tile_list.h"
#include "platform/collator.h"
#include "platform/file_system.h"
#include "platform/join_error.h"
#include "platform/wide_text.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace tavlora {
bool operator==(const DirEntry& a, const DirEntry& b) {
    return a.name == b.name && a.is_directory == b.is_directory && a.hidden == b.hidden;
}
void PrintTo(const DirEntry& e, std::ostream* os) { *os << e.name << (e.is_directory ? "\\" : "") << (e.hidden ? " (hidden)" : ""); }
}  // namespace tavlora

namespace {

using Bytes = std::vector<std::uint8_t>;

// Extended form, so that the test's own calls reach long paths too.
std::wstring Long(const std::string& path) { return L"\\\\?\\" + WideFromUtf8(path); }

class WindowsDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        ASSERT_GT(length, 0u);
        dir = Utf8FromWide({temp, length}) + "tavlora-disk-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(CreateDirectoryW(Long(dir).c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override { RemoveTree(dir); }

    static void RemoveTree(const std::string& path) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((Long(path) + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::string child = path + "\\" + Utf8FromWide(name);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(child);
                } else {
                    SetFileAttributesW(Long(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(Long(child).c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(Long(path).c_str());
    }

    std::string Path(const std::string& name) const { return dir + "\\" + name; }

    static void Write(const std::string& path, const Bytes& content) {
        const HANDLE file =
            CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        CloseHandle(file);
    }
    static void Write(const std::string& path, const std::string& content) {
        Write(path, Bytes(content.begin(), content.end()));
    }
    static void MakeFolder(const std::string& path) {
        ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr)) << path << ": " << GetLastError();
    }
    static DWORD Attributes(const std::string& path) { return GetFileAttributesW(Long(path).c_str()); }

    // Names in the folder, by the system's own search.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const DirEntry& e : real.ListDirectory(folder)) names.push_back(e.name);
        return names;
    }

    std::string dir;
    FileSystem& real = RealFileSystem();
};

TEST_F(WindowsDiskTest, ListingTellsHiddenAndSystemFilesAndFolders) {
    Write(Path("a.jpg"), "x");
    Write(Path("hidden.jpg"), "x");
    Write(Path("system.jpg"), "x");
    ASSERT_TRUE(SetFileAttributesW(Long(Path("hidden.jpg")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(Long(Path("system.jpg")).c_str(), FILE_ATTRIBUTE_SYSTEM));
    MakeFolder(Path("x.jpg"));

    EXPECT_THAT(real.ListDirectory(dir),
                UnorderedElementsAre(DirEntry{"a.jpg", false, false}, DirEntry{"hidden.jpg", false, true},
                                     DirEntry{"system.jpg", false, true}, DirEntry{"x.jpg", true, false}));
    EXPECT_TRUE(real.IsDirectory(dir));
    EXPECT_TRUE(real.IsDirectory(Path("x.jpg")));
    EXPECT_FALSE(real.IsDirectory(Path("a.jpg")));
    EXPECT_FALSE(real.IsDirectory(Path("nothing")));
    EXPECT_THROW(real.ListDirectory(Path("nothing")), JoinError);

    // Hidden and system files are tiles; the folder is not.
    const auto collator = MakeCollator("");
    EXPECT_THAT(CollectTiles(real, *collator, dir).paths,
                ::testing::ElementsAre(Path("a.jpg"), Path("hidden.jpg"), Path("system.jpg")));
}

TEST_F(WindowsDiskTest, ReadFailuresNameTheFileAndTheCause) {
    MakeFolder(Path("x.jpg"));
    Write(Path("locked.jpg"), "x");
    // Held open without sharing, as another program may hold a file.
    const HANDLE holder = CreateFileW(Long(Path("locked.jpg")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // A pipe never ends, or blocks.
    const std::string pipe = "\\\\.\\pipe\\tavlora-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(WideFromUtf8(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64,
                                           0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const struct {
        std::string path;
        const char* cause;
    } bad[] = {
        {Path("missing.jpg"), "cannot open"},
        {Path("x.jpg"), "is a folder"},
        {Path("locked.jpg"), "cannot open"},
        {pipe, "not a regular file"},
        {"NUL", "reserves for a device"},
    };
    for (const auto& b : bad) {
        try {
            ReadWholeFile(real, b.path);
            ADD_FAILURE() << b.path << " was read";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), b.path);
            EXPECT_THAT(e.cause(), HasSubstr(b.cause)) << b.path;
        }
    }
    CloseHandle(server);
    CloseHandle(holder);
    EXPECT_EQ(ReadWholeFile(real, Path("locked.jpg")), Bytes{'x'});
}

TEST_F(WindowsDiskTest, OutputAppearsOnlyWhenCommittedAndKeepsTheOldFilesAttributes) {
    {
        auto out = real.CreateOutput(Path("new.bmp"));
        out->Write("hello", 5);
        out->WriteAt(1, "EL", 2);
        EXPECT_EQ(Attributes(Path("new.bmp")), INVALID_FILE_ATTRIBUTES);
        out->Commit();
    }
    EXPECT_EQ(ReadWholeFile(real, Path("new.bmp")), (Bytes{'h', 'E', 'L', 'l', 'o'}));
    {
        auto out = real.CreateOutput(Path("dropped.bmp"));
        out->Write("partial", 7);
    }
    EXPECT_THAT(Names(dir), UnorderedElementsAre("new.bmp"));

    // A hidden system file stays one when a join replaces it; a failed
    // replacement leaves it as it was.
    Write(Path("out.jpg"), "old");
    ASSERT_TRUE(SetFileAttributesW(Long(Path("out.jpg")).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    {
        auto out = real.CreateOutput(Path("out.jpg"));
        out->Write("half", 4);
    }
    EXPECT_EQ(ReadWholeFile(real, Path("out.jpg")), (Bytes{'o', 'l', 'd'}));
    {
        auto out = real.CreateOutput(Path("out.jpg"));
        out->Write("new", 3);
        out->Commit();
    }
    EXPECT_EQ(ReadWholeFile(real, Path("out.jpg")), (Bytes{'n', 'e', 'w'}));
    const DWORD attributes = Attributes(Path("out.jpg"));
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM) << attributes;
    EXPECT_THAT(Names(dir), UnorderedElementsAre("new.bmp", "out.jpg"));

    EXPECT_THROW(real.CreateOutput(Path("no\\such\\folder.bmp")), JoinError);
}

// Joins the two-tile folder `folder` into `output` on the real disk.
// Its notices go to `notices` when given.
JoinOutcome JoinTwo(const std::string& folder, const std::string& output, int kind,
                    RecordingProgress* notices = nullptr) {
    RecordingProgress own;
    JoinContext context{RealFileSystem(), notices ? *notices : own, UserCollator()};
    JoinJob job;
    job.input_folder = folder + "\\";
    job.output_name = output;
    job.rows = 1;
    job.columns = 2;
    job.format = static_cast<ImageFormat>(kind);
    job.quality = 90;
    return JoinImages(job, context);
}

TEST_F(WindowsDiskTest, NamesOutsideTheAnsiCodePageJoinLikeAnyOther) {
    // Greek, CJK and an emoji (a surrogate pair in UTF-16), in folder and tile names.
    const std::string folder = Path("\xCE\xA6\xCF\x89\xCF\x84\xCE\xBF_\xE5\x86\x99\xE7\x9C\x9F_\xF0\x9F\x93\xB7");
    MakeFolder(folder);
    const std::string first = folder + "\\\xCE\xB1-\xE4\xB8\x80.jpg";
    const std::string second = folder + "\\\xCE\xB2-\xF0\x9F\x8C\x8A.JPG";
    Write(first, JpegBytes(Solid(8, 8, 200, 10, 10)));
    Write(second, JpegBytes(Solid(8, 8, 10, 200, 10)));

    const std::string output = folder + "\\\xE7\xB5\x90\xE6\x9E\x9C";
    ASSERT_EQ(JoinTwo(folder, output, 0).result, JoinResult::Done);
    const Bytes joined = ReadWholeFile(real, output + ".jpg");
    ASSERT_GT(joined.size(), 2u);
    EXPECT_EQ(joined[0], 0xFF);
    EXPECT_EQ(joined[1], 0xD8);
    EXPECT_THAT(Names(folder), UnorderedElementsAre("\xCE\xB1-\xE4\xB8\x80.jpg", "\xCE\xB2-\xF0\x9F\x8C\x8A.JPG",
                                                    "\xE7\xB5\x90\xE6\x9E\x9C.jpg"));
}

TEST_F(WindowsDiskTest, PathsLongerThanMaxPathWork) {
    std::string folder = dir;
    for (int level = 0; folder.size() <= MAX_PATH + 40; ++level) {
        folder += "\\folder-of-a-deep-tree-" + std::to_string(level);
        MakeFolder(folder);
    }
    ASSERT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
    const std::string tiles = folder + "\\tiles";
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\2.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));

    EXPECT_TRUE(real.IsDirectory(tiles));
    EXPECT_THAT(Names(tiles), UnorderedElementsAre("1.bmp", "2.bmp"));
    ASSERT_EQ(JoinTwo(tiles, folder + "\\joined", 1).result, JoinResult::Done);
    // 6 x 2 pixels, rows of 18 bytes padded to 20.
    EXPECT_EQ(ReadWholeFile(real, folder + "\\joined.bmp").size(), 54u + 2 * 20);
    // Written over: the replacement works as deep down too.
    ASSERT_EQ(JoinTwo(tiles, folder + "\\joined", 1).result, JoinResult::Done);
    EXPECT_THAT(Names(folder), UnorderedElementsAre("tiles", "joined.bmp"));
}

// A process ended in the middle of its output, as the task manager ends
// one, leaves the old file or none, and no temporary file: the system
// removes the file marked for deletion together with the process.
TEST_F(WindowsDiskTest, AProcessEndedWhileWritingLeavesNothingBehind) {
    std::string probe = TAVLORA_OUTPUT_WRITER_PROBE;
    if (probe.starts_with('/')) probe = "Z:" + probe;  // the build's path, on Wine's drive for the root
    std::replace(probe.begin(), probe.end(), '/', '\\');
    for (const bool had_old : {true, false}) {
        SCOPED_TRACE(had_old ? "over an older file" : "as a new file");
        const std::string folder = Path(had_old ? "over" : "new");
        MakeFolder(folder);
        const std::string output = folder + "\\joined.bmp";
        if (had_old) Write(output, "the older picture");

        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write_end;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = L"\"" + WideFromUtf8(probe) + L"\" \"" + WideFromUtf8(output) + L"\"";
        PROCESS_INFORMATION process{};
        const BOOL started =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        CloseHandle(write_end);
        ASSERT_TRUE(started) << probe << ": " << GetLastError();
        std::string said;
        char buffer[64];
        DWORD got = 0;
        while (said.find('\n') == std::string::npos && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            said.append(buffer, got);
        CloseHandle(read_end);
        EXPECT_THAT(said, ::testing::StartsWith("ready"));
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        if (had_old) {
            EXPECT_THAT(Names(folder), UnorderedElementsAre("joined.bmp"));
            const std::string older = "the older picture";
            EXPECT_EQ(ReadWholeFile(real, output), Bytes(older.begin(), older.end()));
        } else {
            EXPECT_THAT(Names(folder), ::testing::IsEmpty());
        }
    }
}

// The temporary file's name does not grow with the output's: an output of
// the longest name a folder takes (255 UTF-16 units) is written like any
// other.
TEST_F(WindowsDiskTest, AnOutputNameOfTheLongestLengthIsWritten) {
    const std::string tiles = Path("tiles");
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\2.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));
    const std::string name = std::string(251, 'n') + ".bmp";
    ASSERT_EQ(JoinTwo(tiles, Path(name), 1).result, JoinResult::Done);
    EXPECT_THAT(Names(dir), UnorderedElementsAre("tiles", name));
}

// What a join must not replace, or cannot name, fails before the first
// notice, naming the output and the cause; nothing is written.
TEST_F(WindowsDiskTest, OutputsThatMustNotBeReplacedAreRefusedBeforeTheJoin) {
    const std::string tiles = Path("tiles");
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\2.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));
    MakeFolder(Path("folder.bmp"));
    Write(Path("read-only.bmp"), "old");
    ASSERT_TRUE(SetFileAttributesW(Long(Path("read-only.bmp")).c_str(), FILE_ATTRIBUTE_READONLY));
    // Held open by another program (a viewer) without delete sharing: no
    // other file can take its name while it is open.
    Write(Path("in-use.bmp"), "old");
    const HANDLE viewer = CreateFileW(Long(Path("in-use.bmp")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<std::string> names = {"tiles", "folder.bmp", "read-only.bmp", "in-use.bmp"};
    struct Refused {
        std::string name;
        std::string cause;
    };
    std::vector<Refused> refused = {
        {"folder.bmp", "is a folder"},
        {"read-only.bmp", "is write-protected"},
        {"in-use.bmp", "is in use by another program"},
        {"missing\\joined.bmp", "the folder " + Path("missing") + " does not exist"},
        {std::string(256, 'n') + ".bmp", "the path is too long for this system (at most 255 characters a name"},
        {"aux.bmp", "reserves for a device"},
        {"com1.bmp", "reserves for a device"},
        {"LPT9.bmp", "reserves for a device"},
        {"Con .tar.bmp", "reserves for a device"},
        {"nul", "reserves for a device"},
    };
    Write(Path("linked.bmp"), "old");
    if (CreateHardLinkW(Long(Path("other-name.bmp")).c_str(), Long(Path("linked.bmp")).c_str(), nullptr)) {
        refused.push_back({"linked.bmp", "has 2 names (hard links)"});
        names.insert(names.end(), {"linked.bmp", "other-name.bmp"});
    } else {
        std::printf("skipped the hard link: this system makes none (error %lu)\n", GetLastError());
        names.push_back("linked.bmp");
    }
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        RecordingProgress progress;
        const JoinError e = ExpectJoinFailure(JoinTwo(tiles, Path(r.name), 1, &progress));
        EXPECT_EQ(e.path(), Path(r.name) + (r.name == "nul" ? ".bmp" : ""));
        EXPECT_THAT(e.cause(), HasSubstr(r.cause));
        EXPECT_TRUE(progress.Empty());
    }
    EXPECT_EQ(ReadWholeFile(real, Path("read-only.bmp")), (Bytes{'o', 'l', 'd'}));
    EXPECT_THAT(Names(dir), ::testing::UnorderedElementsAreArray(names));
    // Closed by the viewer, it is replaced like any other.
    CloseHandle(viewer);
    EXPECT_EQ(JoinTwo(tiles, Path("in-use.bmp"), 1).result, JoinResult::Done);
    EXPECT_EQ(ReadWholeFile(real, Path("in-use.bmp")).size(), 54u + 2 * 20);
}

// A tile of a name that Windows keeps for a device (made through the
// extended form, which takes any name) is refused in the words an output of
// that name gets, naming the tile.
TEST_F(WindowsDiskTest, ATileOfADevicesNameIsRefusedAsAnOutputIs) {
    const std::string tiles = Path("tiles");
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\aux.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));
    ASSERT_THAT(Names(tiles), UnorderedElementsAre("1.bmp", "aux.bmp"));
    RecordingProgress progress;
    const JoinError tile = ExpectJoinFailure(JoinTwo(tiles, Path("joined"), 1, &progress));
    EXPECT_EQ(tile.path(), tiles + "\\aux.bmp");
    const JoinError output = ExpectJoinFailure(JoinTwo(tiles, Path("aux"), 1));
    EXPECT_EQ(tile.cause(), output.cause());
    EXPECT_THAT(tile.cause(), HasSubstr("reserves for a device"));
}

// Windows drops trailing dots and spaces from a file's name; the join names
// the file that it really wrote.
TEST_F(WindowsDiskTest, TheNameReportedIsTheNameWritten) {
    const std::string tiles = Path("tiles");
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\2.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));
    for (const auto& [given, written] : {std::pair{"trail.", "trail"}, {"spaced.bmp . ", "spaced.bmp"}}) {
        SCOPED_TRACE(given);
        const JoinOutcome outcome = JoinTwo(tiles, Path(given), 1);
        ASSERT_EQ(outcome.result, JoinResult::Done);
        EXPECT_EQ(outcome.output_file, Path(written));
    }
    EXPECT_THAT(Names(dir), UnorderedElementsAre("tiles", "trail", "spaced.bmp"));
}

// An output that names a symbolic link replaces the file the link leads
// to; the link stays a link.
TEST_F(WindowsDiskTest, AnOutputThroughALinkReplacesTheTargetAndKeepsTheLink) {
    const std::string tiles = Path("tiles");
    MakeFolder(tiles);
    Write(tiles + "\\1.bmp", BmpBytes(Solid(3, 2, 1, 2, 3)));
    Write(tiles + "\\2.bmp", BmpBytes(Solid(3, 2, 4, 5, 6)));
    MakeFolder(Path("pictures"));
    Write(Path("pictures\\kept.bmp"), "old picture");
    // Wine 8 answers success and makes no link.
    if (!CreateSymbolicLinkW(Long(Path("link.bmp")).c_str(), Long(Path("pictures\\kept.bmp")).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        Attributes(Path("link.bmp")) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system makes no symbolic links (error " << GetLastError() << ")";
    ASSERT_EQ(JoinTwo(tiles, Path("link.bmp"), 1).result, JoinResult::Done);
    EXPECT_TRUE(Attributes(Path("link.bmp")) & FILE_ATTRIBUTE_REPARSE_POINT) << Attributes(Path("link.bmp"));
    // 6 x 2 pixels, rows of 18 bytes padded to 20.
    EXPECT_EQ(ReadWholeFile(real, Path("pictures\\kept.bmp")).size(), 54u + 2 * 20);
    EXPECT_THAT(Names(Path("pictures")), UnorderedElementsAre("kept.bmp"));

    // A link whose target is not there yet makes the target, as on Linux;
    // the link stays.
    ASSERT_TRUE(CreateSymbolicLinkW(Long(Path("dangling.bmp")).c_str(), L"pictures\\new.bmp",
                                    SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
    ASSERT_EQ(JoinTwo(tiles, Path("dangling.bmp"), 1).result, JoinResult::Done);
    EXPECT_TRUE(Attributes(Path("dangling.bmp")) & FILE_ATTRIBUTE_REPARSE_POINT) << Attributes(Path("dangling.bmp"));
    EXPECT_EQ(ReadWholeFile(real, Path("pictures\\new.bmp")).size(), 54u + 2 * 20);
    EXPECT_THAT(Names(Path("pictures")), UnorderedElementsAre("kept.bmp", "new.bmp"));
}

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "read_whole_file.h"
#include "join/join.h"
#include "platform/collator.h"
#include "platform/file_system.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;
namespace fsys = std::filesystem;

namespace tavlora {
bool operator==(const DirEntry& a, const DirEntry& b) {
    return a.name == b.name && a.is_directory == b.is_directory && a.hidden == b.hidden;
}
void PrintTo(const DirEntry& e, std::ostream* os) { *os << e.name << (e.is_directory ? "/" : ""); }
}  // namespace tavlora

namespace {

class RealDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-disk-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fsys::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    fsys::path dir;
    FileSystem& real = RealFileSystem();
};

TEST_F(RealDiskTest, ListingShowsHiddenFilesAndTellsFoldersThroughLinks) {
    Write("a.jpg", "x");
    Write(".hidden.JPG", "x");
    fsys::create_directory(dir / "x.jpg");
    fsys::create_symlink(dir / "a.jpg", dir / "link.jpg");
    fsys::create_symlink(dir / "x.jpg", dir / "dirlink.jpg");
    fsys::create_symlink(dir / "missing", dir / "dead.jpg");
    fsys::create_symlink(dir / "loop.jpg", dir / "loop.jpg");

    EXPECT_THAT(real.ListDirectory(Path("")),
                UnorderedElementsAre(DirEntry{"a.jpg", false}, DirEntry{".hidden.JPG", false, true},
                                     DirEntry{"x.jpg", true}, DirEntry{"link.jpg", false},
                                     DirEntry{"dirlink.jpg", true}, DirEntry{"dead.jpg", false},
                                     DirEntry{"loop.jpg", false}));
    EXPECT_TRUE(real.IsDirectory(dir.string()));
    EXPECT_TRUE(real.IsDirectory(Path("dirlink.jpg")));
    EXPECT_FALSE(real.IsDirectory(Path("a.jpg")));
    EXPECT_FALSE(real.IsDirectory(Path("nothing")));
    EXPECT_THROW(real.ListDirectory(Path("nothing")), JoinError);

    // Tiles that only fail when read name themselves and the cause.
    EXPECT_EQ(ReadWholeFile(real, Path("link.jpg")), std::vector<std::uint8_t>{'x'});
    const struct {
        const char* name;
        const char* cause;
    } bad[] = {{"dead.jpg", "No such file"}, {"loop.jpg", "Too many levels"}, {"x.jpg", "folder"}};
    for (const auto& b : bad) {
        try {
            ReadWholeFile(real, Path(b.name));
            ADD_FAILURE() << b.name;
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), Path(b.name));
            EXPECT_THAT(e.cause(), HasSubstr(b.cause));
        }
    }
}

// The temporary file has no name where the file system has unnamed files,
// and a hidden one of fixed length where it has not.
TEST_F(RealDiskTest, OutputAppearsOnlyWhenCommitted) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        FileSystem& disk = named ? RealFileSystemWithNamedTemporaries() : real;
        const mode_t old_mask = umask(027);
        {
            auto out = disk.CreateOutput(Path("new.bmp"));
            out->Write("hello", 5);
            out->WriteAt(1, "EL", 2);
            if (named)
                EXPECT_THAT(Names(), ElementsAre(MatchesRegex("\\.tavlora-[a-z0-9]{8}\\.part")));
            else
                EXPECT_THAT(Names(), IsEmpty());
            out->Commit();
        }
        umask(old_mask);
        EXPECT_EQ(Read("new.bmp"), "hELlo");
        struct stat st{};
        ASSERT_EQ(stat(Path("new.bmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask, like any new file

        // Dropped without Commit: no trace.
        {
            auto out = disk.CreateOutput(Path("dropped.bmp"));
            out->Write("partial", 7);
        }
        EXPECT_THAT(Names(), UnorderedElementsAre("new.bmp"));

        EXPECT_THROW(disk.CreateOutput(Path("no/such/folder.bmp")), JoinError);
        fsys::remove(dir / "new.bmp");
    }
}

TEST_F(RealDiskTest, ReplacingAFileKeepsItsPermissionsAndAFailureKeepsTheFile) {
    Write("out.jpg", "old");
    fsys::permissions(dir / "out.jpg", fsys::perms::owner_read | fsys::perms::owner_write);
    {
        auto out = real.CreateOutput(Path("out.jpg"));
        out->Write("half", 4);
    }
    EXPECT_EQ(Read("out.jpg"), "old");
    {
        auto out = real.CreateOutput(Path("out.jpg"));
        out->Write("new", 3);
        out->Commit();
    }
    EXPECT_EQ(Read("out.jpg"), "new");
    EXPECT_EQ(fsys::status(dir / "out.jpg").permissions(), fsys::perms::owner_read | fsys::perms::owner_write);
    EXPECT_THAT(Names(), UnorderedElementsAre("out.jpg"));
}

TEST_F(RealDiskTest, AFailedJoinLeavesAnExistingOutputAlone) {
    fsys::create_directory(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    std::ofstream(Path("set1/a.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    std::ofstream(Path("set1/b.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    Write("set1.bmp", "old picture");

    RecordingProgress progress;
    const auto collator = MakeCollator("");
    JoinContext context{real, progress, *collator};
    JoinJob job;
    job.input_folder = Path("set1") + "/";
    job.output_name = Path("set1");
    job.rows = 1;
    job.columns = 2;
    job.format = ImageFormat::Bmp;
    const JoinOutcome outcome = JoinImages(job, context);
    ASSERT_EQ(outcome.result, JoinResult::Done);
    EXPECT_EQ(outcome.output_file, Path("set1.bmp"));
    EXPECT_EQ(fsys::file_size(dir / "set1.bmp"), 54u + 8 * 3 * 4);

    Write("set1.bmp", "old picture");
    Write("set1/b.bmp", "not a picture");
    JoinJob failing = job;
    failing.output_name = Path("set1");
    EXPECT_EQ(ExpectJoinError(failing, context).path(), Path("set1/b.bmp"));
    EXPECT_EQ(Read("set1.bmp"), "old picture");
    EXPECT_THAT(Names(), UnorderedElementsAre("set1", "set1.bmp"));
}

// Joins the two tiles of "set1" into `output` with `progress`.
JoinOutcome JoinSet(const std::string& folder, const std::string& output, JoinProgress& progress) {
    const auto collator = MakeCollator("");
    JoinContext context{RealFileSystem(), progress, *collator};
    JoinJob job;
    job.input_folder = folder + "/";
    job.output_name = output;
    job.rows = 1;
    job.columns = 2;
    job.format = ImageFormat::Bmp;
    return JoinImages(job, context);
}

// An output that names a symbolic link replaces the file the link leads to,
// wherever it is and whether it exists yet; the links stay as they were, and
// the replaced file's permissions stay with its successor.
TEST_F(RealDiskTest, AnOutputThroughLinksReplacesTheTargetAndKeepsTheLinksAndPermissions) {
    fsys::create_directories(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    for (const char* name : {"set1/a.bmp", "set1/b.bmp"})
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    fsys::create_directories(dir / "pictures");
    Write("pictures/kept.bmp", "old picture");
    fsys::permissions(dir / "pictures" / "kept.bmp", fsys::perms::owner_read | fsys::perms::owner_write |
                                                         fsys::perms::group_read | fsys::perms::owner_exec);
    // A relative link, a link to that link, and a link whose target is not there yet.
    fsys::create_symlink("pictures/kept.bmp", dir / "link.bmp");
    fsys::create_symlink(dir / "link.bmp", dir / "chain.bmp");
    fsys::create_symlink("pictures/new.bmp", dir / "dangling.bmp");

    const struct {
        const char* output;
        const char* target;
        fsys::perms perms;
    } cases[] = {
        {"link.bmp", "pictures/kept.bmp",
         fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read | fsys::perms::owner_exec},
        {"chain.bmp", "pictures/kept.bmp",
         fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read | fsys::perms::owner_exec},
        {"dangling.bmp", "pictures/new.bmp", fsys::perms::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        RecordingProgress progress;
        const JoinOutcome outcome = JoinSet(Path("set1"), Path(c.output), progress);
        ASSERT_EQ(outcome.result, JoinResult::Done);
        EXPECT_EQ(outcome.output_file, Path(c.output));
        EXPECT_TRUE(fsys::is_symlink(dir / c.output));
        EXPECT_EQ(fsys::file_size(dir / c.target), 54u + 8 * 3 * 4);
        if (c.perms != fsys::perms::none) {
            EXPECT_EQ(fsys::status(dir / c.target).permissions(), c.perms);
        }
    }
    EXPECT_EQ(fsys::read_symlink(dir / "link.bmp"), "pictures/kept.bmp");
    EXPECT_EQ(fsys::read_symlink(dir / "chain.bmp"), dir / "link.bmp");
    EXPECT_EQ(fsys::read_symlink(dir / "dangling.bmp"), "pictures/new.bmp");
    EXPECT_THAT(Names(), UnorderedElementsAre("set1", "pictures", "link.bmp", "chain.bmp", "dangling.bmp"));
}

// A folder, a link to one, a write-protected file (no write bit for its
// owner: root may write any file, so the bits decide) and a pipe are not
// replaced: the join fails before its first notice, naming the output and
// the cause, and leaves them as they were.
TEST_F(RealDiskTest, OutputsThatMustNotBeReplacedAreRefusedBeforeTheJoin) {
    fsys::create_directories(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    for (const char* name : {"set1/a.bmp", "set1/b.bmp"})
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    fsys::create_directory(dir / "folder.bmp");
    fsys::create_symlink(dir / "folder.bmp", dir / "folder-link.bmp");
    Write("protected.bmp", "old picture");
    fsys::permissions(dir / "protected.bmp", fsys::perms::owner_read | fsys::perms::group_read);
    Write("group-writable.bmp", "old picture");
    fsys::permissions(dir / "group-writable.bmp", fsys::perms::owner_read | fsys::perms::group_write);
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0666), 0);

    const struct {
        const char* output;
        const char* cause;
    } refused[] = {
        {"folder.bmp", "is a folder"},
        {"folder-link.bmp", "is a folder"},
        {"protected.bmp", "is write-protected"},
        {"group-writable.bmp", "is write-protected"},
        {"pipe.bmp", "not a regular file"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.output);
        RecordingProgress progress;
        const JoinError e = ExpectJoinFailure(JoinSet(Path("set1"), Path(r.output), progress));
        EXPECT_EQ(e.path(), Path(r.output));
        EXPECT_THAT(e.cause(), HasSubstr(r.cause));
        EXPECT_TRUE(progress.Empty());
    }
    EXPECT_EQ(Read("protected.bmp"), "old picture");
    EXPECT_EQ(Read("group-writable.bmp"), "old picture");
    EXPECT_TRUE(fsys::is_directory(dir / "folder.bmp"));
    EXPECT_TRUE(fsys::is_empty(dir / "folder.bmp"));
    EXPECT_THAT(Names(), UnorderedElementsAre("set1", "folder.bmp", "folder-link.bmp", "protected.bmp",
                                              "group-writable.bmp", "pipe.bmp"));
}

}  // namespace

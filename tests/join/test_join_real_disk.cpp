/*
 * Runs the join and its file layer against a real temporary folder, so that links, permissions,
 * owners, inode flags and path limits are those of the system itself. The tests lay out tiles and
 * old outputs, run a join or write through CreateOutput, then compare content, mode and folder
 * listing with what was there before. Cases that need another user or an altered mount table run
 * in a forked child, which reports back as text through a pipe. A leftover temporary file shows up
 * as an extra name in the listing, so many tests end by checking the names.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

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
// Lets the gmock container matchers compare entries field by field. It sits in the namespace of
// DirEntry because argument-dependent lookup finds it there from inside gmock.
bool operator==(const DirEntry& a, const DirEntry& b) {
    return a.name == b.name && a.is_directory == b.is_directory && a.hidden == b.hidden;
}
// Found by gtest through the namespace of DirEntry as well; a failed match then prints names, with
// a slash after folders, instead of raw bytes. The hidden flag is not printed, so two entries that
// differ only in it look alike in a failure message.
void PrintTo(const DirEntry& e, std::ostream* os) { *os << e.name << (e.is_directory ? "/" : ""); }
}  // namespace tavlora

namespace {

// Gives each test a fresh folder and removes it with its contents afterwards. The helpers take
// names relative to that folder.
class RealDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string, and the path is taken over only after the call.
        std::string pattern = (fsys::temp_directory_path() / "tavlora-disk-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fsys::remove_all(dir); }

    // An empty name yields the folder itself with a trailing slash, which is the form the listing
    // test passes on.
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Creates the file or truncates an existing one, whose permissions stay. The stream is a
    // temporary, so the content is flushed and the file closed by the end of the statement.
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }

    // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
    // also proves that the file exists.
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Lists the top level only, dot files included, in whatever order the system gives. Callers
    // therefore match without regard to order, and files inside subfolders need checks of their
    // own.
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
    // A link to nothing and, below, a link to itself can be listed but not followed. Both have to
    // appear as plain files rather than make the whole listing fail.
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
    // The first two causes are the beginnings of the system's own texts for ENOENT and ELOOP; the
    // third comes from trying to read a folder as a file.
    const struct {
        const char* name;
        const char* cause;
    } bad[] = {{"dead.jpg", "No such file"}, {"loop.jpg", "Too many levels"}, {"x.jpg", "folder"}};
    for (const auto& b : bad) {
        try {
            ReadWholeFile(real, Path(b.name));
            // Reached only when the read did not throw, which would otherwise pass unnoticed.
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
        // The umask belongs to the whole process, so it is fixed here to make the resulting mode
        // predictable and put back once the file is committed.
        const mode_t old_mask = umask(027);
        {
            auto out = disk.CreateOutput(Path("new.bmp"));
            out->Write("hello", 5);
            // Overwrites two bytes from offset 1 without moving the rest: "hello" becomes "hELlo".
            out->WriteAt(1, "EL", 2);
            // Looked at before Commit, when the final name must not exist yet. In the named case
            // the temporary file must be the only entry; in the unnamed case the folder must look
            // empty.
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
            // Leaving the block destroys the output object, and that alone has to discard the
            // seven bytes written.
            auto out = disk.CreateOutput(Path("dropped.bmp"));
            out->Write("partial", 7);
        }
        EXPECT_THAT(Names(), UnorderedElementsAre("new.bmp"));

        EXPECT_THROW(disk.CreateOutput(Path("no/such/folder.bmp")), JoinError);
        // The second pass expects an empty folder while it writes, so the first pass clears its
        // result.
        fsys::remove(dir / "new.bmp");
    }
}

TEST_F(RealDiskTest, ReplacingAFileKeepsItsPermissionsAndAFailureKeepsTheFile) {
    Write("out.jpg", "old");
    // Mode 0600 is narrower than a new file gets under the usual umask, so finding it again after
    // the commit shows that it was carried over from the old file.
    fsys::permissions(dir / "out.jpg", fsys::perms::owner_read | fsys::perms::owner_write);
    {
        // Dropped without a commit: the old content must survive even though data was already
        // written for the same path.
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

// Joins once with success to show that the setup works, then breaks one tile and joins again, so
// the second failure can only come from that tile.
TEST_F(RealDiskTest, AFailedJoinLeavesAnExistingOutputAlone) {
    fsys::create_directory(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    std::ofstream(Path("set1/a.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    std::ofstream(Path("set1/b.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    // The output name is given without an extension and equals the folder's name; the format adds
    // ".bmp", so the result lies beside the folder "set1" and replaces this file.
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
    // A header of 54 bytes, then 4 rows of 8 pixels at 3 bytes each: 54 + 96 = 150. A row of 24
    // bytes is already a multiple of four, so BMP adds no padding.
    EXPECT_EQ(fsys::file_size(dir / "set1.bmp"), 54u + 8 * 3 * 4);

    // The successful join replaced the old picture, so it is put back before the failing one. The
    // first tile stays valid and only the second cannot be decoded.
    Write("set1.bmp", "old picture");
    Write("set1/b.bmp", "not a picture");
    JoinJob failing = job;
    failing.output_name = Path("set1");
    EXPECT_EQ(ExpectJoinError(failing, context).path(), Path("set1/b.bmp"));
    EXPECT_EQ(Read("set1.bmp"), "old picture");
    // No temporary file may remain after the failure.
    EXPECT_THAT(Names(), UnorderedElementsAre("set1", "set1.bmp"));
}

// Joins the two tiles of "set1" into `output` with `progress`.
JoinOutcome JoinSet(const std::string& folder, const std::string& output, JoinProgress& progress,
                    FileSystem& disk = RealFileSystem()) {
    // Held in a local variable so that it lives until the join has returned.
    const auto collator = MakeCollator("");
    JoinContext context{disk, progress, *collator};
    JoinJob job;
    job.input_folder = folder + "/";
    job.output_name = output;
    // One row of two columns takes exactly the two tiles that the tests write; another number of
    // tiles needs another grid.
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
    // Mode 0740. The execute bit is the telling one: a file created with 0666 less any umask can
    // never have it, so it must come from the old file.
    fsys::permissions(dir / "pictures" / "kept.bmp", fsys::perms::owner_read | fsys::perms::owner_write |
                                                         fsys::perms::group_read | fsys::perms::owner_exec);
    // A relative link, a link to that link, and a link whose target is not there yet.
    fsys::create_symlink("pictures/kept.bmp", dir / "link.bmp");
    fsys::create_symlink(dir / "link.bmp", dir / "chain.bmp");
    fsys::create_symlink("pictures/new.bmp", dir / "dangling.bmp");

    // The first two cases replace the same file one after the other, so its mode has to survive
    // two replacements. No permissions are listed for the target that does not exist yet, and the
    // loop then skips that check.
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
        // Renaming a finished file onto the link's own name would turn the link into a regular
        // file; this check catches that, and the next one makes sure the data reached the target.
        EXPECT_TRUE(fsys::is_symlink(dir / c.output));
        EXPECT_EQ(fsys::file_size(dir / c.target), 54u + 8 * 3 * 4);
        if (c.perms != fsys::perms::none) {
            EXPECT_EQ(fsys::status(dir / c.target).permissions(), c.perms);
        }
    }
    // Compares the stored text of the links, so a relative link must still be relative and the
    // chain must still lead through the first link.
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
    // Mode 0420: the group may write but the owner may not. It counts as write-protected, which
    // shows that the owner's bit decides and not just any write bit.
    fsys::permissions(dir / "group-writable.bmp", fsys::perms::owner_read | fsys::perms::group_write);
    // Opening a pipe for writing normally blocks until somebody reads from it, and nobody does
    // here, so the refusal has to come without such an open.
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
        // An empty record means that the refusal came before the join reported anything.
        EXPECT_TRUE(progress.Empty());
    }
    EXPECT_EQ(Read("protected.bmp"), "old picture");
    EXPECT_EQ(Read("group-writable.bmp"), "old picture");
    EXPECT_TRUE(fsys::is_directory(dir / "folder.bmp"));
    EXPECT_TRUE(fsys::is_empty(dir / "folder.bmp"));
    EXPECT_THAT(Names(), UnorderedElementsAre("set1", "folder.bmp", "folder-link.bmp", "protected.bmp",
                                              "group-writable.bmp", "pipe.bmp"));
}

// Runs `body` in a child process, as `user` (uid, gid, supplementary
// groups) when given, and returns what it returned; "child failed" when it
// could not run.
struct User {
    uid_t uid;
    gid_t gid;
    // Replaces the whole supplementary list of the child, so an empty vector leaves none of the
    // groups inherited from root.
    std::vector<gid_t> groups;
};
// Memory changed by the body is lost with the child, and so are gtest failures recorded there.
// Only the returned string and changes on disk reach the test, so the body reports by text and the
// parent does the asserting.
std::string InChild(const std::optional<User>& user, const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe";
    // The child inherits a copy of the stdio buffers; emptying them first keeps pending output
    // from being printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        // Stays as the answer when changing the user fails or the body throws.
        std::string said = "child failed";
        try {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups, so the user ID goes last.
            if (!user || (setgroups(user->groups.size(), user->groups.data()) == 0 && setgid(user->gid) == 0 &&
                          setuid(user->uid) == 0))
                said = body();
        } catch (...) {
        }
        const ssize_t written = write(pipe_fds[1], said.data(), said.size());
        // Ends the child at once, without exit handlers or static destructors. Returning instead
        // would let a second copy of the test run carry on and delete the shared folder.
        _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    // The parent's copy of the write end has to go, or the loop below would never see the end of
    // the data.
    close(pipe_fds[1]);
    std::string said;
    char buffer[512];
    // Reads until the child has closed its end, and only then waits for it. The other way round,
    // an answer larger than the pipe's buffer would block both processes for good.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return said;
}

// Sets the inode flags of `path` (chattr); false where the file system or
// the process cannot.
bool SetInodeFlags(const fsys::path& path, int flags) {
    // Read-only access is enough for the flags, and it also works for folders and for immutable
    // files, which cannot be opened for writing. O_NONBLOCK keeps a pipe from holding up the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Sets the flags as a whole instead of adding to them, so passing 0 clears the immutable and
    // append-only marks.
    const bool set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return set;
}

// Replacing an output keeps what cp and sed -i keep, and what may not be
// replaced is refused before the first notice, leaving the old file and the
// folder as they were. Owners, other users and inode flags need root (CI
// runs as root); elsewhere those cases are skipped with a printed reason.
// Every case runs with the unnamed and with the named temporary file, as
// both go one path from the check to the commit.
TEST_F(RealDiskTest, ReplacingFollowsTheOldFilesOwnerAndModeOrRefusesBeforeTheJoin) {
    // Other users must reach the tiles and the folders.
    fsys::permissions(dir, fsys::perms::all);
    fsys::create_directories(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    for (const char* name : {"set1/a.bmp", "set1/b.bmp"})
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    // Decides which cases can run, since only root may give files to other users or set these
    // inode flags.
    const bool root = geteuid() == 0;
    const User member{1002, 1002, {2000}};  // of the old file's group 2000
    // The same user as the member but outside group 2000, so only the permissions for others apply
    // to him on files of 1001.
    const User stranger{1002, 1002, {}};

    // One old file, the user who joins over it, and the expected end. When a refusal is expected,
    // the owner, group and mode at the end are not looked at.
    struct Case {
        const char* what;
        bool needs_root;
        // Makes the old file (and its folder) for the output `out`.
        std::function<void(const fsys::path& out)> prepare;
        std::optional<User> as;  // the join's user; root when not given
        const char* refused;     // the cause, or nothing: replaced
        uid_t uid = 0;           // the new file's owner, group and mode
        gid_t gid = 0;
        fsys::perms mode = fsys::perms::none;
    };
    // Builds the preparation step for later use; the inner lambda copies its values because these
    // parameters are gone by the time it runs.
    const auto old_file = [](uid_t uid, gid_t gid, fsys::perms mode, fsys::perms folder_mode) {
        return [=](const fsys::path& out) {
            fsys::create_directories(out.parent_path());
            // Set explicitly, as the umask would trim the mode of a newly created folder.
            fsys::permissions(out.parent_path(), folder_mode);
            std::ofstream(out) << "old picture";
            ASSERT_EQ(chown(out.c_str(), uid, gid), 0);
            // The mode comes after chown because a change of owner can clear the set-user-ID and
            // set-group-ID bits that some cases rely on.
            fsys::permissions(out, mode);
        };
    };
    using P = fsys::perms;
    const P shared = P::all;
    // In a sticky folder only root, the folder's owner or the file's owner may rename or remove a
    // file, even where everybody may write.
    const P sticky = P::all | P::sticky_bit;
    // When a file is replaced, its group and its ordinary mode bits carry over, and its owner
    // where the joining user may set one: root keeps 1001, while the member ends up as owner 1002
    // with group 2000 and mode 0660. Special bits are dropped, so 04750 becomes 0750 and 03770
    // becomes 0770.
    const Case cases[] = {
        {"another user's file, replaced by a member of its group", true,
         old_file(1001, 2000, P::owner_read | P::owner_write | P::group_read | P::group_write, shared), member,
         nullptr, 1002, 2000, P::owner_read | P::owner_write | P::group_read | P::group_write},
        {"another user's file, replaced by root", true,
         old_file(1001, 2000, P::owner_read | P::owner_write | P::group_read, shared), std::nullopt, nullptr, 1001,
         2000, P::owner_read | P::owner_write | P::group_read},
        {"a set-user-ID file, replaced by root", true, old_file(1001, 2000, P::set_uid | P::owner_all | P::group_read |
                                                                              P::group_exec, shared),
         std::nullopt, nullptr, 1001, 2000, P::owner_all | P::group_read | P::group_exec},
        {"a set-group-ID file in a sticky folder, replaced by root", true,
         old_file(1001, 2000, P::set_gid | P::sticky_bit | P::owner_all | P::group_all, sticky), std::nullopt,
         nullptr, 1001, 2000, P::owner_all | P::group_all},
        {"another user's writable file in a sticky folder", true,
         old_file(1001, 1001, P::owner_read | P::owner_write | P::others_read | P::others_write, sticky), stranger,
         "belongs to another user"},
        {"a writable file in a folder that takes no new file", true,
         [](const fsys::path& out) {
             // Both the joining user's own; the folder read-only to him.
             fsys::create_directories(out.parent_path());
             std::ofstream(out) << "old picture";
             ASSERT_EQ(chown(out.c_str(), 1002, 1002), 0);
             ASSERT_EQ(chown(out.parent_path().c_str(), 1002, 1002), 0);
             // Comes last and leaves mode 0500, so the owner can enter and list the folder but add
             // nothing to it.
             fsys::permissions(out.parent_path(), P::owner_read | P::owner_exec);
         },
         stranger, "cannot create a file in"},
        {"a file of two names (a hard link)", false,
         [](const fsys::path& out) {
             fsys::create_directories(out.parent_path());
             std::ofstream(out) << "old picture";
             // Putting a new file under one name would leave the other name with the old picture,
             // so the two would part silently; the refusal prevents that.
             fsys::create_hard_link(out, out.parent_path() / "other-name");
         },
         std::nullopt, "has 2 names (hard links)"},
        {"an immutable file", true,
         [](const fsys::path& out) {
             fsys::create_directories(out.parent_path());
             std::ofstream(out) << "old picture";
             // Set after the content is written, since an immutable file accepts no more writes.
             ASSERT_TRUE(SetInodeFlags(out, FS_IMMUTABLE_FL));
         },
         std::nullopt, "is immutable (chattr +i)"},
        {"an append-only file", true,
         [](const fsys::path& out) {
             fsys::create_directories(out.parent_path());
             std::ofstream(out) << "old picture";
             ASSERT_TRUE(SetInodeFlags(out, FS_APPEND_FL));
         },
         std::nullopt, "is append-only (chattr +a)"},
        {"a file in an append-only folder", true,
         [](const fsys::path& out) {
             fsys::create_directories(out.parent_path());
             std::ofstream(out) << "old picture";
             // New names can be added to an append-only folder, but existing ones cannot be
             // renamed or removed, so creating a temporary file there would succeed and replacing
             // the old one would not.
             ASSERT_TRUE(SetInodeFlags(out.parent_path(), FS_APPEND_FL));
         },
         std::nullopt, "is append-only (chattr +a)"},
        {"a missing folder", false, [](const fsys::path&) {}, std::nullopt, "does not exist"},
    };
    for (const bool named : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary file" : ", unnamed temporary file"));
            if (c.needs_root && !root) {
                // Printed in the first pass only, so each skipped case is named once.
                if (!named) std::printf("skipped \"%s\": needs root to make other users' files\n", c.what);
                continue;
            }
            const fsys::path folder = dir / "out";
            const fsys::path out = folder / "joined.bmp";
            c.prepare(out);
            // A failed ASSERT in the preparation leaves only that lambda, so the test has to stop
            // here itself.
            if (::testing::Test::HasFatalFailure()) return;
            // Stays empty when the folder does not exist, and the listing afterwards must then be
            // empty too, which shows that a refused join does not create the folder.
            std::vector<std::string> before;
            if (fsys::exists(folder))
                for (const auto& e : fsys::directory_iterator(folder)) before.push_back(e.path().filename().string());

            // The answer is "done" or the error text, prefixed with whether any notice had been
            // recorded by then.
            const std::string said = InChild(c.as, [&] {
                RecordingProgress progress;
                const JoinOutcome outcome = JoinSet(Path("set1"), out.string(), progress,
                                                    named ? RealFileSystemWithNamedTemporaries() : real);
                if (outcome.result == JoinResult::Done) return std::string("done");
                return (progress.Empty() ? "before the first notice: " : "after a notice: ") + outcome.ErrorText();
            });
            if (c.refused) {
                EXPECT_THAT(said, HasSubstr(std::string("before the first notice: ") + out.string() + ": "));
                EXPECT_THAT(said, HasSubstr(c.refused));
                std::vector<std::string> after;
                if (fsys::exists(folder))
                    for (const auto& e : fsys::directory_iterator(folder)) after.push_back(e.path().filename().string());
                EXPECT_THAT(after, ::testing::UnorderedElementsAreArray(before));
                // The missing-folder case has no old file to compare.
                if (fsys::exists(out)) {
                    std::ifstream in(out);
                    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old picture");
                }
            } else {
                ASSERT_EQ(said, "done");
                struct stat st{};
                ASSERT_EQ(stat(out.c_str(), &st), 0);
                EXPECT_EQ(st.st_size, 54 + 8 * 3 * 4);
                EXPECT_EQ(st.st_uid, c.uid);
                EXPECT_EQ(st.st_gid, c.gid);
                // Compares the special bits as well, so a set-user-ID bit that was carried over
                // would fail here.
                EXPECT_EQ(fsys::status(out).permissions(), c.mode);
                EXPECT_THAT(Names(), ::testing::Contains("out"));
            }
            // An immutable or append-only mark would make remove_all fail, so the flags are
            // cleared first. The results are ignored because many cases set no flags and one has
            // no such paths.
            SetInodeFlags(out, 0);
            SetInodeFlags(folder, 0);
            fsys::remove_all(folder);
        }
    }
}

// An output path that the system cannot take says so before the join.
TEST_F(RealDiskTest, AnOutputPathTooLongForTheSystemIsRefusedSayingSo) {
    fsys::create_directories(dir / "set1");
    const std::vector<std::uint8_t> tile = BmpBytes(Solid(4, 4, 1, 2, 3));
    for (const char* name : {"set1/a.bmp", "set1/b.bmp"})
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(tile.data()), tile.size());
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    // Grows by 201 bytes a step until the whole path reaches PATH_MAX, while each added name stays
    // at 200 bytes. The folders are never created; only the length counts.
    std::string deep = dir.string();
    while (deep.size() < PATH_MAX) deep += "/" + std::string(200, 'd');
    // Covers both limits: a single name that is too long (with a limit of 255, it has 256 + 4 =
    // 260 bytes) and a path that is too long as a whole.
    for (const std::string& output : {Path(std::string(static_cast<std::size_t>(name_max) + 1, 'n') + ".bmp"),
                                      deep + "/joined.bmp"}) {
        SCOPED_TRACE(output.size());
        RecordingProgress progress;
        const JoinError e = ExpectJoinFailure(JoinSet(Path("set1"), output, progress));
        EXPECT_EQ(e.path(), output);
        EXPECT_THAT(e.cause(), HasSubstr("the path is too long for this system (at most " + std::to_string(name_max) +
                                         " bytes a name"));
        EXPECT_TRUE(progress.Empty());
    }
    // A folder to join whose path is too long says so too, not "no such folder".
    RecordingProgress progress;
    // The kind of error remains that of a folder that cannot be used; the text has to give the
    // real reason.
    const JoinOutcome outcome = JoinSet(deep, Path("joined"), progress);
    EXPECT_EQ(outcome.error_kind, JoinErrorKind::NoFolder);
    EXPECT_THAT(outcome.ErrorText(), HasSubstr("the path is too long for this system"));
    EXPECT_THAT(Names(), UnorderedElementsAre("set1"));
}

// Where the unnamed file cannot be linked in (no /proc, as in a chroot), a
// named temporary file takes its place from the start, and the output is
// written all the same. Needs root, for a mount namespace without /proc.
TEST_F(RealDiskTest, WithoutProcTheOutputGoesThroughANamedTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc in a mount namespace";
    const std::string output = Path("joined.bmp");
    const std::string said = InChild(std::nullopt, [&]() -> std::string {
        // The child first gets its own mount table, then makes it private so that the unmount does
        // not spread back to the rest of the system, and only then detaches /proc. MNT_DETACH
        // works even while /proc is in use.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2("/proc", MNT_DETACH) != 0)
            return "skip: no mount namespace without /proc here";
        // Another mount may lie beneath the one removed, and the test would then prove nothing.
        if (access("/proc/self/fd", F_OK) == 0) return "skip: /proc is still there";
        auto file = RealFileSystem().CreateOutput(output);
        file->Write("whole", 5);
        std::string seen;
        // The names are joined without a separator and the pattern must match the whole text, so a
        // second entry in the folder would fail the match.
        for (const auto& e : fsys::directory_iterator(dir)) seen += e.path().filename().string();
        file->Commit();
        return "while writing: " + seen;
    });
    // Skipping has to happen in the parent, because the child can only send text. The prefix is
    // six characters long and is cut from the printed reason.
    if (said.starts_with("skip: ")) GTEST_SKIP() << said.substr(6);
    EXPECT_THAT(said, MatchesRegex("while writing: \\.tavlora-[a-z0-9]{8}\\.part"));
    // The child's mount table was its own, but the folder is shared, so the committed file is
    // visible here.
    EXPECT_EQ(Read("joined.bmp"), "whole");
    EXPECT_THAT(Names(), UnorderedElementsAre("joined.bmp"));
}

}  // namespace

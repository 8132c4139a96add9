// The real disk on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <utility>

#include "platform/file_system.h"
#include "platform/join_error.h"
#include "platform/system_error.h"

namespace tavlora {

namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A hidden name of one length whatever the output's name, so that an output
// of the longest name a folder takes has a temporary file too.
std::string TemporaryName(const std::string& dir, std::mt19937_64& names) {
    static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = dir + "/.tavlora-";
    for (int i = 0; i < 8; ++i) name += kSymbols[names() % (sizeof kSymbols - 1)];
    return name + ".part";
}

// The named temporary files being written, for the handlers of the signals
// that stop the process. A handler may interrupt any thread and make only
// async-signal-safe calls, so each slot holds its name in place and a
// lock-free state: free, being filled, or naming a file.
struct TemporarySlot {
    enum State { kFree, kFilling, kNamed };
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
TemporarySlot g_temporaries[16];

// The slot that now names `path`; -1 when every slot is taken or the path
// is too long, and a stop then leaves that file behind.
int ClaimTemporarySlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_temporaries)); ++i) {
        TemporarySlot& slot = g_temporaries[i];
        int expected = TemporarySlot::kFree;
        if (!slot.state.compare_exchange_strong(expected, TemporarySlot::kFilling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(TemporarySlot::kNamed);
        return i;
    }
    return -1;
}

void ReleaseTemporarySlot(int slot) {
    if (slot >= 0) g_temporaries[slot].state.store(TemporarySlot::kFree);
}

extern "C" void RemoveTemporariesAndStop(int signal) {
    for (const TemporarySlot& slot : g_temporaries)
        if (slot.state.load() == TemporarySlot::kNamed) ::unlink(slot.path);
    // The default action ends the process as the signal would have, once
    // this handler returns and the signal is no longer blocked.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The cause for a path that the system refuses by its length.
std::string TooLongCause(const std::string& dir) {
    long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    return "the path is too long for this system (at most " + std::to_string(name_max) + " bytes a name, " +
           std::to_string(PATH_MAX - 1) + " bytes a whole path)";
}

// The file that writing to `path` reaches: symbolic links followed to their
// end, a dangling link's target included, as a shell's ">" does.
std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENAMETOOLONG) throw JoinError(path, TooLongCause(ParentOf(current)));
            return current;  // nothing there yet, or a cause that the check reports
        }
        if (!S_ISLNK(st.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) throw JoinError(path, "cannot read the symbolic link: " + SystemErrorText(errno));
        target.resize(static_cast<std::size_t>(length));
        current = target.starts_with('/') ? target : ParentOf(current) + "/" + target;
    }
    throw JoinError(path, "cannot follow the symbolic link: " + SystemErrorText(ELOOP));
}

// Whether this process may rename over files of other users in a sticky
// folder (CAP_FOWNER), as root usually may.
bool MayReplaceFilesOfOthers() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// The flags of a file or folder that forbid renaming onto or out of it
// (chattr +i, +a); none where they cannot be read, and the rename then tells.
int InodeFlags(const std::string& path, int open_flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | open_flags);
    if (fd < 0) return 0;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    ::close(fd);
    return flags;
}

// Everything about the output's place that renaming a new file onto
// `target` (reached through `path`) in `dir` needs, short of making a file
// there: throws naming `path` for whatever refuses it, and returns the file
// that would be replaced, if any.
std::optional<struct stat> CheckPlace(const std::string& path, const std::string& target, const std::string& dir) {
    struct stat folder{};
    if (::stat(dir.c_str(), &folder) != 0) {
        const int error = errno;
        if (error == ENOENT) throw JoinError(path, "the folder " + dir + " does not exist");
        if (error == ENOTDIR)
            throw JoinError(path, "the folder " + dir + " does not exist: a part of its path is a file");
        if (error == ENAMETOOLONG) throw JoinError(path, TooLongCause(dir));
        throw JoinError(path, "cannot reach the folder " + dir + ": " + SystemErrorText(error));
    }
    if (!S_ISDIR(folder.st_mode)) throw JoinError(path, dir + " is a file, not a folder");
    const int folder_flags = InodeFlags(dir, O_DIRECTORY);
    if (folder_flags & FS_IMMUTABLE_FL)
        throw JoinError(path,
                        "the folder " + dir + " is immutable (chattr +i): no file in it may be added or replaced");
    if (folder_flags & FS_APPEND_FL)
        throw JoinError(path, "the folder " + dir + " is append-only (chattr +a): no file in it may be replaced");

    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return std::nullopt;  // a new file: making the temporary file shows the folder takes one
        if (error == ENAMETOOLONG) throw JoinError(path, TooLongCause(dir));
        throw JoinError(path, "cannot look at the file: " + SystemErrorText(error));
    }
    if (S_ISDIR(st.st_mode)) throw JoinError(path, "is a folder; the joined picture needs a file name");
    if (!S_ISREG(st.st_mode))
        throw JoinError(path, "is not a regular file (a pipe, a device or a socket); the join replaces only files");
    const int flags = InodeFlags(target, 0);
    if (flags & FS_IMMUTABLE_FL) throw JoinError(path, "is immutable (chattr +i); the join does not replace it");
    if (flags & FS_APPEND_FL) throw JoinError(path, "is append-only (chattr +a); the join does not replace it");
    // The owner's write bit, since root may write anything; access() for a
    // file of someone else that this user may not write.
    if ((st.st_mode & S_IWUSR) == 0 || (::access(target.c_str(), W_OK) != 0 && errno == EACCES))
        throw JoinError(path, "is write-protected; the join does not replace it");
    // A new file renamed onto one name of several would part it from the
    // others, which would keep the old picture; writing into the file
    // itself could leave it half-written. So such a file is not replaced.
    if (st.st_nlink > 1)
        throw JoinError(path, "has " + std::to_string(st.st_nlink) +
                                  " names (hard links); the join writes a new file, which would part them, so it "
                                  "does not replace it");
    const uid_t self = ::geteuid();
    if ((folder.st_mode & S_ISVTX) && st.st_uid != self && folder.st_uid != self && !MayReplaceFilesOfOthers())
        throw JoinError(path, "belongs to another user, and in " + dir +
                                  " (a sticky folder) only a file's owner may replace it");
    return st;
}

// The output's bytes go to an unnamed file in the final name's folder
// (O_TMPFILE), which nothing can leave behind: it is linked under a
// temporary name and renamed onto the final name in Commit, since linkat
// cannot replace a file. Where the file system has no unnamed files, or the
// unnamed file could not be linked in (no /proc), a named temporary file
// takes its place, removed on a stop by the signal handlers. The steps run
// in one order from the check to the commit: the place, the temporary file,
// the old file's owner and mode; then the bytes; then flushing, naming, the
// place once more and the rename.
class PosixOutputFile : public OutputFile {
public:
    PosixOutputFile(std::string path, bool unnamed_allowed)
        : path_(std::move(path)), target_(LinkTarget(path_)), dir_(ParentOf(target_)), names_(std::random_device()()) {
        const std::optional<struct stat> existing = CheckPlace(path_, target_, dir_);
        if (unnamed_allowed) CreateUnnamed();
        if (fd_ < 0) CreateNamed();
        if (existing) KeepOwnerAndMode(*existing);
    }

    ~PosixOutputFile() override {
        if (!committed_) Discard();
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    std::string Name() const override { return path_; }

    void Write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
            }
            Written(appended_, static_cast<std::uint64_t>(n));
            appended_ += static_cast<std::uint64_t>(n);
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
            }
            Written(offset, static_cast<std::uint64_t>(n));
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
    }

    void Commit() override {
        // Disk-full and I/O errors of delayed writes show up in fsync or close.
        if (::fsync(fd_) != 0) throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
        if (!named_) LinkUnnamed();
        if (::close(std::exchange(fd_, -1)) != 0) throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
        // What changed since the join began is refused in the same words.
        CheckPlace(path_, target_, dir_);
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw JoinError(path_, "cannot replace the file: " + SystemErrorText(errno));
        ReleaseTemporarySlot(std::exchange(slot_, -1));
        committed_ = true;
    }

private:
    [[noreturn]] void FailToCreate(int error) const {
        if (error == ENOENT) throw JoinError(path_, "the folder " + dir_ + " does not exist");
        if (error == ENAMETOOLONG) throw JoinError(path_, TooLongCause(dir_));
        throw JoinError(path_, "cannot create a file in " + dir_ + ": " + SystemErrorText(error));
    }

    std::string ProcLink() const { return "/proc/self/fd/" + std::to_string(fd_); }

    // An unnamed file, kept only where Commit can link it in through its
    // /proc link, which needs no privilege (AT_EMPTY_PATH would).
    void CreateUnnamed() {
        // 0666 lets the umask decide, as for any newly created file.
        fd_ = ::open(dir_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return;
            FailToCreate(errno);
        }
        struct stat own{};
        struct stat linked{};
        if (::fstat(fd_, &own) != 0 || ::stat(ProcLink().c_str(), &linked) != 0 || own.st_dev != linked.st_dev ||
            own.st_ino != linked.st_ino)
            ::close(std::exchange(fd_, -1));
    }

    void CreateNamed() {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = TemporaryName(dir_, names_);
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) FailToCreate(errno);
        }
        if (fd_ < 0) throw JoinError(path_, "cannot find a free temporary name in " + dir_);
        // Claimed once the file is this process's own: a handler never
        // removes a file of the same name that another process made.
        slot_ = ClaimTemporarySlot(temp_);
        named_ = true;
    }

    // As sed -i keeps them: the old file's owner and group where this
    // process may set them, else its group where the user belongs to it,
    // else the user's own as for any new file; its permission bits without
    // set-user-ID, set-group-ID and sticky, which a file made by another
    // user (or by root) must not carry on.
    void KeepOwnerAndMode(const struct stat& old) {
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM || (::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM))
                Fail("cannot give the new file the owner of the old one: " + SystemErrorText(errno));
        }
        if (::fchmod(fd_, old.st_mode & 0777) != 0)
            Fail("cannot give the new file the permissions of the old one: " + SystemErrorText(errno));
    }

    // Every kWritebackBytes written, the system is asked to start writing
    // them to the disk while the join goes on: Commit's fsync then waits
    // for the last few megabytes rather than for the whole picture (48 ms
    // at the end of a 1 s join of a 100 MB file here). Bytes written by
    // WriteAt (a BMP's rows, bottom row last) are hinted by the span they
    // cover.
    void Written(std::uint64_t offset, std::uint64_t size) {
        unhinted_first_ = std::min(unhinted_first_, offset);
        unhinted_end_ = std::max(unhinted_end_, offset + size);
        unhinted_bytes_ += size;
        if (unhinted_bytes_ < kWritebackBytes || !hint_writeback_) return;
        // Only a hint, which some file systems do not take: whatever fails
        // to reach the disk still fails Commit's fsync, in its own words.
        if (::sync_file_range(fd_, static_cast<off_t>(unhinted_first_),
                              static_cast<off_t>(unhinted_end_ - unhinted_first_), SYNC_FILE_RANGE_WRITE) != 0)
            hint_writeback_ = false;
        unhinted_first_ = UINT64_MAX;
        unhinted_end_ = 0;
        unhinted_bytes_ = 0;
    }

    [[noreturn]] void Fail(const std::string& cause) {
        Discard();
        throw JoinError(path_, cause);
    }

    // Gives the unnamed file a temporary name through its /proc link.
    void LinkUnnamed() {
        const std::string self = ProcLink();
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_ = TemporaryName(dir_, names_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                slot_ = ClaimTemporarySlot(temp_);
                named_ = true;
                return;
            }
            if (errno != EEXIST)
                throw JoinError(path_, "cannot link the new file into " + dir_ + ": " + SystemErrorText(errno));
        }
        throw JoinError(path_, "cannot find a free temporary name in " + dir_);
    }

    void Discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (named_) ::unlink(temp_.c_str());
        named_ = false;
        ReleaseTemporarySlot(std::exchange(slot_, -1));
    }

    std::string path_;
    std::string target_;  // the file that is replaced: path_ with its links followed
    std::string dir_;
    std::mt19937_64 names_;
    std::string temp_;
    bool named_ = false;  // temp_ names the file being written
    int slot_ = -1;
    int fd_ = -1;
    bool committed_ = false;
    static constexpr std::uint64_t kWritebackBytes = 8u << 20;
    std::uint64_t appended_ = 0;  // bytes that Write put at the file's end
    std::uint64_t unhinted_first_ = UINT64_MAX;
    std::uint64_t unhinted_end_ = 0;
    std::uint64_t unhinted_bytes_ = 0;
    bool hint_writeback_ = true;
};

class PosixInputFile : public InputFile {
public:
    explicit PosixInputFile(std::string path) : path_(std::move(path)) {
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may
        // never come; the type is checked before the first read, as a device
        // such as /dev/zero would never end. Regular files ignore the flag.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) throw JoinError(path_, "cannot open: " + SystemErrorText(errno));
        struct stat st{};
        if (::fstat(fd_, &st) != 0) {
            const int error = errno;
            ::close(fd_);
            throw JoinError(path_, "cannot read: " + SystemErrorText(error));
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(fd_);
            throw JoinError(path_, "is a folder, not a picture");
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw JoinError(path_, "is not a regular file (a pipe, a device or a socket)");
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~PosixInputFile() override { ::close(fd_); }
    PosixInputFile(const PosixInputFile&) = delete;
    PosixInputFile& operator=(const PosixInputFile&) = delete;

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw JoinError(path_, "cannot read: " + SystemErrorText(errno));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A scratch file: unnamed where the file system allows, else named only
// for the moment between its creation and its removal.
class PosixScratchFile : public ScratchFile {
public:
    explicit PosixScratchFile(std::string dir) : dir_(std::move(dir)) {
        fd_ = ::open(dir_.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd_ >= 0) return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("cannot make a scratch file", errno);
        std::mt19937_64 names(std::random_device{}());
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const std::string name = TemporaryName(dir_, names);
            fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                ::unlink(name.c_str());
                return;
            }
            if (errno != EEXIST) Fail("cannot make a scratch file", errno);
        }
        throw JoinError(dir_, "cannot find a free name for a scratch file");
    }
    ~PosixScratchFile() override { ::close(fd_); }
    PosixScratchFile(const PosixScratchFile&) = delete;
    PosixScratchFile& operator=(const PosixScratchFile&) = delete;

    std::uint64_t Size() const override {
        struct stat st{};
        if (::fstat(fd_, &st) != 0) Fail("cannot read a scratch file", errno);
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("cannot read a scratch file", errno);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("cannot write a scratch file", errno);
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what, int error) const {
        throw JoinError(dir_, what + ": " + SystemErrorText(error));
    }

    std::string dir_;
    int fd_ = -1;
};

class PosixFileSystem : public FileSystem {
public:
    explicit PosixFileSystem(bool unnamed_temporaries) : unnamed_temporaries_(unnamed_temporaries) {}

    bool IsDirectory(const std::string& path) const override {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        DIR* handle = ::opendir(dir.c_str());
        if (!handle) throw JoinError(dir, "cannot list the folder: " + SystemErrorText(errno));
        const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
        std::vector<DirEntry> entries;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(handle);
            if (!entry) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // stat follows links: a link to a folder is a folder, a dangling
            // or looping link is not (reading it fails later with its cause).
            struct stat st{};
            const bool is_dir = ::stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            entries.push_back({name, is_dir, name.front() == '.'});
        }
        const int error = errno;
        ::closedir(handle);
        if (error != 0) throw JoinError(dir, "cannot list the folder: " + SystemErrorText(error));
        return entries;
    }

    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        return std::make_unique<PosixInputFile>(path);
    }

    std::string MissingFolderCause(const std::string& path) const override {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 || errno == ENOENT || errno == ENOTDIR) return "no such folder";
        if (errno == ENAMETOOLONG) return TooLongCause(path);
        return "cannot reach the folder: " + SystemErrorText(errno);
    }

    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<PosixOutputFile>(path, unnamed_temporaries_);
    }

    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        return std::make_unique<PosixScratchFile>(ParentOf(LinkTarget(path)));
    }

private:
    bool unnamed_temporaries_;
};

}  // namespace

FileSystem& RealFileSystem() {
    static PosixFileSystem fs(true);
    return fs;
}

FileSystem& RealFileSystemWithNamedTemporaries() {
    static PosixFileSystem fs(false);
    return fs;
}

void RemoveTemporaryOutputsOnStop() {
    // Every signal whose default action ends the process and that a handler
    // may catch, except those of a crash (whose state the handler cannot
    // trust) and SIGPIPE and SIGXFSZ, which become write errors.
    static constexpr int kStops[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGXCPU,
                                     SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};
    struct sigaction action{};
    action.sa_handler = RemoveTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStops) sigaddset(&action.sa_mask, signal);
    for (const int signal : kStops) {
        // A signal ignored from the start stays ignored: a job started in
        // the background of a shell script ignores Ctrl-C.
        struct sigaction before{};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

void RaiseOpenFileLimit() {
    // Debian's soft limit of 1024 files is a guard for programs that pass
    // descriptors to select(); the join never does. Where the limit cannot
    // be raised, a join that needs more files fails naming the tile that
    // could not be opened and the cause.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t OpenFileBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    return static_cast<std::size_t>(std::max<rlim_t>(limit.rlim_cur / 2, 8));
}

}  // namespace tavlora

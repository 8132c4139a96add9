// The real disk on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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

// The named temporary files being written, for the handlers of SIGINT,
// SIGTERM and SIGHUP. A handler may interrupt any thread and make only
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

// The file that writing to `path` reaches: symbolic links followed to their
// end, a dangling link's target included, as a shell's ">" does.
std::string LinkTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) throw JoinError(path, "cannot read the symbolic link: " + SystemErrorText(errno));
        target.resize(static_cast<std::size_t>(length));
        current = target.starts_with('/') ? target : ParentOf(current) + "/" + target;
    }
    throw JoinError(path, "cannot follow the symbolic link: " + SystemErrorText(ELOOP));
}

// Throws for what a join must not replace at `target` (reached through
// `path`); returns what is there, or nothing.
std::optional<struct stat> RequireReplaceable(const std::string& path, const std::string& target) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) return std::nullopt;  // creating the file tells the cause, if any
    if (S_ISDIR(st.st_mode)) throw JoinError(path, "is a folder; the joined picture needs a file name");
    if (!S_ISREG(st.st_mode))
        throw JoinError(path, "is not a regular file (a pipe, a device or a socket); the join replaces only files");
    // The owner's write bit, since root may write anything; access() for a
    // file of someone else that this user may not write.
    if ((st.st_mode & S_IWUSR) == 0 || (::access(target.c_str(), W_OK) != 0 && errno == EACCES))
        throw JoinError(path, "is write-protected; the join does not replace it");
    return st;
}

// The output's bytes go to an unnamed file in the final name's folder
// (O_TMPFILE), which nothing can leave behind: it is linked under a
// temporary name and renamed onto the final name in Commit, since linkat
// cannot replace a file. Where the file system has no unnamed files, a named
// temporary file takes its place, removed on a stop by the signal handlers.
class PosixOutputFile : public OutputFile {
public:
    PosixOutputFile(std::string path, bool unnamed_allowed)
        : path_(std::move(path)), target_(LinkTarget(path_)), dir_(ParentOf(target_)), names_(std::random_device()()) {
        const std::optional<struct stat> existing = RequireReplaceable(path_, target_);
        if (unnamed_allowed) {
            // 0666 lets the umask decide, as for any newly created file.
            fd_ = ::open(dir_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
            // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
            if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                throw JoinError(path_, "cannot create a file in " + dir_ + ": " + SystemErrorText(errno));
        }
        if (fd_ < 0) {
            for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
                temp_ = TemporaryName(dir_, names_);
                fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd_ < 0 && errno != EEXIST)
                    throw JoinError(path_, "cannot create a file in " + dir_ + ": " + SystemErrorText(errno));
            }
            if (fd_ < 0) throw JoinError(path_, "cannot find a free temporary name in " + dir_);
            // Claimed once the file is this process's own: a handler never
            // removes a file of the same name that another process made.
            slot_ = ClaimTemporarySlot(temp_);
            named_ = true;
        }
        // Replacing a file keeps its permissions, as writing over it would.
        if (existing && ::fchmod(fd_, existing->st_mode & 07777) != 0) {
            const int error = errno;
            Discard();
            throw JoinError(path_, "cannot give the new file the permissions of the old one: " + SystemErrorText(error));
        }
    }

    ~PosixOutputFile() override {
        if (!committed_) Discard();
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    void Write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
            }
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
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
    }

    void Commit() override {
        // Disk-full and I/O errors of delayed writes show up in fsync or close.
        if (::fsync(fd_) != 0) throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
        if (!named_) LinkUnnamed();
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw JoinError(path_, "cannot replace the file: " + SystemErrorText(errno));
        ReleaseTemporarySlot(std::exchange(slot_, -1));
        committed_ = true;
    }

private:
    // Gives the unnamed file a temporary name through its /proc link, which
    // needs no privilege (AT_EMPTY_PATH would).
    void LinkUnnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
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

    std::string OutputName(const std::string& path) const override {
        RequireReplaceable(path, LinkTarget(path));
        return path;
    }

    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<PosixOutputFile>(path, unnamed_temporaries_);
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
    struct sigaction action{};
    action.sa_handler = RemoveTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: a job started in
        // the background of a shell script ignores Ctrl-C.
        struct sigaction before{};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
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

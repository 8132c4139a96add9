// The real disk on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <random>

#include "join/file_system.h"
#include "join/join_error.h"
#include "platform/system_error.h"

namespace tavlora {

namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file beside the final name; renamed onto it in Commit.
class PosixOutputFile : public OutputFile {
public:
    explicit PosixOutputFile(std::string path) : path_(std::move(path)) {
        const std::string dir = ParentOf(path_);
        std::random_device random;
        std::mt19937_64 names(random());
        static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            std::string suffix;
            for (int i = 0; i < 8; ++i) suffix += kSymbols[names() % (sizeof kSymbols - 1)];
            temp_ = dir + "/." + NameOf(path_) + "." + suffix + ".part";
            // 0666 lets the umask decide, as for any newly created file.
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                throw JoinError(path_, "cannot create a file in " + dir + ": " + SystemErrorText(errno));
        }
        if (fd_ < 0) throw JoinError(path_, "cannot find a free temporary name in " + dir);
        // Replacing a file keeps its permissions, as writing over it would.
        struct stat existing{};
        if (::stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(fd_, existing.st_mode & 07777) != 0) {
            const int error = errno;
            Discard();
            throw JoinError(path_, "cannot give the new file the permissions of the old one: " + SystemErrorText(error));
        }
    }

    ~PosixOutputFile() override {
        if (!committed_) Discard();
    }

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
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw JoinError(path_, "cannot write: " + SystemErrorText(errno));
        if (::rename(temp_.c_str(), path_.c_str()) != 0)
            throw JoinError(path_, "cannot replace the file: " + SystemErrorText(errno));
        committed_ = true;
    }

private:
    void Discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

class PosixInputFile : public InputFile {
public:
    explicit PosixInputFile(std::string path) : path_(std::move(path)) {
        // As in ReadFile: a FIFO must not wait for a writer, a device must
        // not be read without end.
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

    std::vector<std::uint8_t> ReadFile(const std::string& path) const override {
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
        // come; the type is checked before the first read, as a device such
        // as /dev/zero would never end. Regular files ignore the flag.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) throw JoinError(path, "cannot open: " + SystemErrorText(errno));
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st{};
        if (::fstat(fd, &st) != 0) throw JoinError(path, "cannot read: " + SystemErrorText(errno));
        if (S_ISDIR(st.st_mode)) throw JoinError(path, "is a folder, not a picture");
        if (!S_ISREG(st.st_mode)) throw JoinError(path, "is not a regular file (a pipe, a device or a socket)");
        std::vector<std::uint8_t> data;
        try {
            data.reserve(static_cast<std::size_t>(st.st_size));
            std::uint8_t buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw JoinError(path, "cannot read: " + SystemErrorText(errno));
                }
                if (n == 0) break;
                data.insert(data.end(), buffer, buffer + n);
            }
        } catch (const std::bad_alloc&) {
            throw JoinError(path, "not enough memory to read the file");
        }
        return data;
    }

    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        return std::make_unique<PosixInputFile>(path);
    }

    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<PosixOutputFile>(path);
    }
};

}  // namespace

FileSystem& RealFileSystem() {
    static PosixFileSystem fs;
    return fs;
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

}  // namespace tavlora

// The real disk on Windows. Paths are UTF-8 inside the program and UTF-16 at
// the system's interface.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <new>
#include <random>

#include "join/file_system.h"
#include "join/join_error.h"

namespace tavlora {

namespace {

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string ErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : L"error " + std::to_wstring(error);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.')) text.pop_back();
    return Narrow(text);
}

std::string ParentOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) return ".";
    return path.substr(0, cut + (path[cut] == ':' ? 1 : 0));
}

std::string NameOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

class WinInputFile : public InputFile {
public:
    explicit WinInputFile(std::string path) : path_(std::move(path)) {
        file_ = CreateFileW(Wide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) throw JoinError(path_, "cannot open: " + ErrorText(GetLastError()));
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) {
            const DWORD error = GetLastError();
            CloseHandle(file_);
            throw JoinError(path_, "cannot read: " + ErrorText(error));
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    ~WinInputFile() override { CloseHandle(file_); }
    WinInputFile(const WinInputFile&) = delete;
    WinInputFile& operator=(const WinInputFile&) = delete;

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED at{};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            DWORD n = 0;
            if (!::ReadFile(file_, p + done, ask, &n, &at)) {
                const DWORD error = GetLastError();
                if (error == ERROR_HANDLE_EOF) break;
                throw JoinError(path_, "cannot read: " + ErrorText(error));
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }

private:
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

class WinOutputFile : public OutputFile {
public:
    explicit WinOutputFile(std::string path) : path_(std::move(path)) {
        const std::string dir = ParentOf(path_);
        std::random_device random;
        std::mt19937_64 names(random());
        static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
            std::string suffix;
            for (int i = 0; i < 8; ++i) suffix += kSymbols[names() % (sizeof kSymbols - 1)];
            temp_ = dir + "\\" + NameOf(path_) + "." + suffix + ".part";
            file_ = CreateFileW(Wide(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                throw JoinError(path_, "cannot create a file in " + dir + ": " + ErrorText(GetLastError()));
        }
        if (file_ == INVALID_HANDLE_VALUE) throw JoinError(path_, "cannot find a free temporary name in " + dir);
    }

    ~WinOutputFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (!committed_) DeleteFileW(Wide(temp_).c_str());
    }

    void Write(const void* data, std::size_t size) override { WriteFrom(nullptr, data, size); }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        WriteFrom(&offset, data, size);
    }

    void Commit() override {
        if (!FlushFileBuffers(file_)) throw JoinError(path_, "cannot write: " + ErrorText(GetLastError()));
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!MoveFileExW(Wide(temp_).c_str(), Wide(path_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw JoinError(path_, "cannot replace the file: " + ErrorText(GetLastError()));
        committed_ = true;
    }

private:
    void WriteFrom(const std::uint64_t* offset, const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        std::uint64_t at = offset ? *offset : 0;
        while (size > 0) {
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            OVERLAPPED where{};
            if (offset) {
                where.Offset = static_cast<DWORD>(at);
                where.OffsetHigh = static_cast<DWORD>(at >> 32);
            } else {
                where.Offset = 0xFFFFFFFF;  // append at the end of the file
                where.OffsetHigh = 0xFFFFFFFF;
            }
            DWORD written = 0;
            if (!WriteFile(file_, p, chunk, &written, &where))
                throw JoinError(path_, "cannot write: " + ErrorText(GetLastError()));
            p += written;
            at += written;
            size -= written;
        }
    }

    std::string path_;
    std::string temp_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool committed_ = false;
};

class WinFileSystem : public FileSystem {
public:
    bool IsDirectory(const std::string& path) const override {
        const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        std::string pattern = dir;
        if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
        pattern += '*';
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, 0);
        std::vector<DirEntry> entries;
        if (search == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
            throw JoinError(dir, "cannot list the folder: " + ErrorText(GetLastError()));
        }
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            entries.push_back({Narrow(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0});
        } while (FindNextFileW(search, &found));
        const DWORD error = GetLastError();
        FindClose(search);
        if (error != ERROR_NO_MORE_FILES) throw JoinError(dir, "cannot list the folder: " + ErrorText(error));
        return entries;
    }

    std::vector<std::uint8_t> ReadFile(const std::string& path) const override {
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) throw JoinError(path, "cannot open: " + ErrorText(GetLastError()));
        struct Closer {
            HANDLE file;
            ~Closer() { CloseHandle(file); }
        } closer{file};
        std::vector<std::uint8_t> data;
        try {
            char buffer[1 << 16];
            for (;;) {
                DWORD n = 0;
                if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr))
                    throw JoinError(path, "cannot read: " + ErrorText(GetLastError()));
                if (n == 0) break;
                data.insert(data.end(), buffer, buffer + n);
            }
        } catch (const std::bad_alloc&) {
            throw JoinError(path, "not enough memory to read the file");
        }
        return data;
    }

    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        return std::make_unique<WinInputFile>(path);
    }

    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<WinOutputFile>(path);
    }
};

}  // namespace

FileSystem& RealFileSystem() {
    static WinFileSystem fs;
    return fs;
}

}  // namespace tavlora

#endif  // _WIN32

// The real disk on Windows. Paths are UTF-8 inside the program and UTF-16 at
// the system's interface, where they are handed over in their extended form
// ("\\?\C:\...") so that a path longer than MAX_PATH works like any other.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <random>
#include <utility>

#include "platform/file_system.h"
#include "platform/join_error.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace tavlora {

namespace {

std::string LastErrorText() { return SystemErrorText(LastSystemError()); }

// The full path in the extended form, which lifts the MAX_PATH limit. That
// form is taken literally by the system ('/' is no separator there, "." and
// ".." are not resolved), so the path is made full and plain first.
std::wstring SystemPath(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty() || wide.starts_with(L"\\\\?\\")) return wide;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return wide;  // the call that uses it reports the cause
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.starts_with(L"\\\\.\\")) return full;  // a device: no extended form
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The attributes that a replaced file hands on to its successor, as writing
// over it would have kept them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class WinInputFile : public InputFile {
public:
    explicit WinInputFile(std::string path) : path_(std::move(path)) {
        file_ = CreateFileW(SystemPath(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) throw JoinError(path_, "cannot open: " + LastErrorText());
        // Backup semantics let a folder open, so that it is named as one; a
        // pipe or a device never ends, or blocks: only files on a disk are
        // pictures.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file_, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail("is a folder, not a picture");
        if (GetFileType(file_) != FILE_TYPE_DISK) Fail("is not a regular file");
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) Fail("cannot read: " + LastErrorText());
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
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                throw JoinError(path_, "cannot read: " + LastErrorText());
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }

private:
    [[noreturn]] void Fail(const std::string& cause) {
        CloseHandle(file_);
        throw JoinError(path_, cause);
    }

    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

// Windows keeps CON, PRN, AUX, NUL, COMn and LPTn for devices, whatever
// extension follows and with trailing spaces before it: "aux.jpg" names
// the serial port, not a file.
bool IsReservedName(std::string name) {
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$")
        return true;
    if (!name.starts_with("COM") && !name.starts_with("LPT")) return false;
    const std::string number = name.substr(3);
    // Digits 1 to 9, and the superscripts 1, 2, 3 in UTF-8.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The name the system gives a file created as `path`: trailing dots and
// spaces of its last part dropped, as every Windows program does.
std::string SystemFileName(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    std::string name = path.substr(start);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return path.substr(0, start) + name;
}

// What an output written as `path` replaces.
struct OutputTarget {
    std::wstring path;  // extended form, links followed
    DWORD attributes = INVALID_FILE_ATTRIBUTES;  // of the file there, if any
};

// Follows `path` through links (reparse points) to the file it reaches and
// throws for what a join must not replace there.
OutputTarget ReplaceableTarget(const std::string& path) {
    const std::string name = SystemFileName(path);
    const auto cut = name.find_last_of("\\/:");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last.empty()) throw JoinError(path, "is not a file name");
    if (IsReservedName(last))
        throw JoinError(path, "is a name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 "
                              "to LPT9), whatever its extension; choose another name");
    OutputTarget target{SystemPath(name)};
    const HANDLE file = CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return target;  // nothing there yet, or a cause that creating it reports
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            final_path = target.path;
            break;
        }
        const bool fits = length < final_path.size();
        final_path.resize(length);
        if (fits) break;
    }
    CloseHandle(file);
    if (!known) return target;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw JoinError(path, "is a folder; the joined picture needs a file name");
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        throw JoinError(path, "is write-protected (read-only); the join does not replace it");
    return {final_path, info.dwFileAttributes};
}

// The form of an extended path that the file system driver takes ("\??\").
std::wstring NativePath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return L"\\??\\" + path.substr(4);
    return path;
}

// The output's bytes go to a temporary file in the final name's folder that
// is marked for deletion from the start (a delete disposition), so that the
// system removes it when the process ends, however it ends. Commit clears
// the mark and renames the file onto the final name through its own handle.
// A file opened with FILE_FLAG_DELETE_ON_CLOSE could not be kept: that flag
// cannot be taken back.
class WinOutputFile : public OutputFile {
public:
    explicit WinOutputFile(std::string path) : path_(std::move(path)) {
        const OutputTarget target = ReplaceableTarget(path_);
        final_ = target.path;
        old_attributes_ = target.attributes;
        const std::wstring dir = final_.substr(0, final_.find_last_of(L'\\'));
        std::mt19937_64 names(std::random_device{}());
        static constexpr wchar_t kSymbols[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
            // One length whatever the output's name, so that an output of
            // the longest name a folder takes has a temporary file too.
            std::wstring name = L"\\.tavlora-";
            for (int i = 0; i < 8; ++i) name += kSymbols[names() % (std::size(kSymbols) - 1)];
            temp_ = dir + name + L".part";
            file_ = CreateFileW(temp_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                throw JoinError(path_, "cannot create a file in " + Utf8FromWide(dir) + ": " + LastErrorText());
        }
        if (file_ == INVALID_HANDLE_VALUE)
            throw JoinError(path_, "cannot find a free temporary name in " + Utf8FromWide(dir));
        if (!MarkForDeletion(true)) {
            const std::string cause = LastErrorText();
            CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
            DeleteFileW(temp_.c_str());
            throw JoinError(path_, "cannot mark the temporary file for deletion: " + cause);
        }
    }

    ~WinOutputFile() override {
        // Marked for deletion: closing removes it.
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    void Write(const void* data, std::size_t size) override { WriteFrom(nullptr, data, size); }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        WriteFrom(&offset, data, size);
    }

    void Commit() override {
        // Disk-full and I/O errors of delayed writes show up here.
        if (!FlushFileBuffers(file_)) throw JoinError(path_, "cannot write: " + LastErrorText());
        // The attributes that writing over the old file would have kept.
        if (old_attributes_ != INVALID_FILE_ATTRIBUTES && (old_attributes_ & kKeptAttributes) != 0) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = old_attributes_ & kKeptAttributes;
            if (!SetFileInformationByHandle(file_, FileBasicInfo, &basic, sizeof basic))
                throw JoinError(path_, "cannot give the new file the attributes of the old one: " + LastErrorText());
        }
        if (!MarkForDeletion(false)) throw JoinError(path_, "cannot keep the new file: " + LastErrorText());
        const std::wstring target = NativePath(final_);
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::copy(target.begin(), target.end(), rename->FileName);
        if (!SetFileInformationByHandle(file_, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
            const std::string cause = LastErrorText();
            MarkForDeletion(true);
            throw JoinError(path_, "cannot replace the file: " + cause);
        }
        if (!CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)))
            throw JoinError(path_, "cannot write: " + LastErrorText());
    }

private:
    bool MarkForDeletion(bool marked) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = marked;
        return SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition);
    }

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
                throw JoinError(path_, "cannot write: " + LastErrorText());
            p += written;
            at += written;
            size -= written;
        }
    }

    std::string path_;
    std::wstring final_;  // extended form, links followed
    DWORD old_attributes_ = INVALID_FILE_ATTRIBUTES;
    std::wstring temp_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

class WinFileSystem : public FileSystem {
public:
    bool IsDirectory(const std::string& path) const override {
        const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        std::wstring pattern = SystemPath(dir);
        if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW found{};
        HANDLE search =
            FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        std::vector<DirEntry> entries;
        if (search == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
            throw JoinError(dir, "cannot list the folder: " + LastErrorText());
        }
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            entries.push_back({Utf8FromWide(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0});
        } while (FindNextFileW(search, &found));
        const DWORD error = GetLastError();
        FindClose(search);
        if (error != ERROR_NO_MORE_FILES) throw JoinError(dir, "cannot list the folder: " + SystemErrorText(error));
        return entries;
    }

    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        return std::make_unique<WinInputFile>(path);
    }

    std::string OutputName(const std::string& path) const override {
        ReplaceableTarget(path);
        return SystemFileName(path);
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

// The temporary output is marked for deletion until Commit, so the system
// removes it when the process ends, however it ends.
void RemoveTemporaryOutputsOnStop() {}

// Windows sets no per-process limit on open file handles that a program
// could raise (the C runtime's stream limit does not apply to them).
void RaiseOpenFileLimit() {}

// Windows limits a process's handles only far beyond any join's tiles; the
// bound keeps a join of tens of thousands of tiles from holding them all.
std::size_t OpenFileBudget() { return 4096; }

}  // namespace tavlora

// The real disk on Windows. Paths are UTF-8 inside the program and UTF-16 at
// the system's interface, where they are handed over in their extended form
// ("\\?\C:\...") so that a path longer than MAX_PATH works like any other.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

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
std::wstring SystemPathOf(const std::wstring& wide) {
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

std::wstring SystemPath(const std::string& path) { return SystemPathOf(WideFromUtf8(path)); }

// An extended path in its plain form again, as the user writes it.
std::wstring PlainPath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// The folder of a path in the extended form (a drive's root with its
// backslash, which the bare drive would not name).
std::wstring FolderOf(const std::wstring& path) {
    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    if (folder.ends_with(L':')) folder += L'\\';
    return folder;
}

// The words for a path that Windows refuses by its length: a name of more
// than 255 UTF-16 units, or a whole path beyond the extended form's 32767.
std::string TooLongCause() {
    return "the path is too long for this system (at most 255 characters a name, 32767 a whole path)";
}

bool TooLong(const std::wstring& path) {
    if (path.size() > 32767) return true;
    std::size_t start = 0;
    for (std::size_t cut; (cut = path.find(L'\\', start)) != std::wstring::npos; start = cut + 1)
        if (cut - start > 255) return true;
    return path.size() - start > 255;
}

// The attributes that a replaced file hands on to its successor, as writing
// over it would have kept them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Windows keeps CON, PRN, AUX, NUL, COMn and LPTn for devices, whatever
// extension follows and with trailing spaces before it: "aux.jpg" names
// the serial port, not a file.
bool IsReservedName(std::string name) {
    const auto cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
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

// The same words for a tile and for an output of such a name.
const char* const kReservedNameCause =
    "is a name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), whatever its "
    "extension; choose another name";

class WinInputFile : public InputFile {
public:
    explicit WinInputFile(std::string path) : path_(std::move(path)) {
        // Opening such a name opens the device, which is no picture.
        if (IsReservedName(path_)) throw JoinError(path_, kReservedNameCause);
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

// The name the system gives a file created as `path`: trailing dots and
// spaces of its last part dropped, as every Windows program does.
std::string SystemFileName(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
    std::string name = path.substr(start);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return path.substr(0, start) + name;
}

// Where a symbolic link leads, in the extended form; nothing for what is no
// symbolic link (a file, a folder, a junction, nothing at all).
std::optional<std::wstring> SymbolicLinkTarget(const std::wstring& path) {
    const HANDLE link = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (link == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    const bool read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                      static_cast<DWORD>(data.size()), &size, nullptr);
    CloseHandle(link);
    // The symbolic link's reparse data: tag, lengths, then the substitute
    // name's offset and length (bytes), the print name's, the flags, the names.
    constexpr std::size_t kNames = 20;
    if (!read || size < kNames) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t bytes) {
        std::uint32_t value = 0;
        std::memcpy(&value, data.data() + at, bytes);
        return value;
    };
    if (field(0, 4) != IO_REPARSE_TAG_SYMLINK) return std::nullopt;
    const std::size_t offset = field(8, 2);
    const std::size_t length = field(10, 2);
    const bool relative = (field(16, 4) & SYMLINK_FLAG_RELATIVE) != 0;
    if (kNames + offset + length > size) return std::nullopt;
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), data.data() + kNames + offset, length);
    if (relative) return SystemPathOf(PlainPath(FolderOf(path)) + L"\\" + target);
    if (target.starts_with(L"\\??\\")) return L"\\\\?\\" + target.substr(4);
    return SystemPathOf(target);
}

// What an output written as `path` replaces.
struct OutputTarget {
    std::wstring path;  // extended form, links followed
    DWORD attributes = INVALID_FILE_ATTRIBUTES;  // of the file there, if any
};

// Why the file at `path` (extended form) cannot be renamed onto now, in the
// user's words; empty when it can. A program that holds it open without
// delete sharing (a viewer) keeps any other file from taking its name.
std::string InUseCause(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return {};
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION)
        return "is in use by another program, which keeps it from being replaced; close it there and join again";
    return {};
}

// `name` (a file name as SystemFileName gives it) in the extended form,
// its symbolic links followed.
std::wstring FollowedPath(const std::string& name) {
    std::wstring path = SystemPath(name);
    for (int hop = 0; hop < 40; ++hop) {
        const std::optional<std::wstring> next = SymbolicLinkTarget(path);
        if (!next) break;
        path = *next;
    }
    return path;
}

// Follows `path` through symbolic links, a dangling one's target included
// as on Linux, to the file it reaches, and throws naming `path` for what a
// join must not replace there. The check before the join and the commit
// both go through it.
OutputTarget ReplaceableTarget(const std::string& path) {
    const std::string name = SystemFileName(path);
    const auto cut = name.find_last_of("\\/:");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last.empty()) throw JoinError(path, "is not a file name");
    if (IsReservedName(last)) throw JoinError(path, kReservedNameCause);
    OutputTarget target{FollowedPath(name)};
    if (TooLong(target.path)) throw JoinError(path, TooLongCause());
    const std::wstring folder = FolderOf(target.path);
    const DWORD folder_attributes = GetFileAttributesW(folder.c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES || !(folder_attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw JoinError(path, "the folder " + Utf8FromWide(PlainPath(folder)) + " does not exist");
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
    // As on Linux: renaming a new file onto one name of several would part
    // them, so such a file is not replaced.
    if (info.nNumberOfLinks > 1)
        throw JoinError(path, "has " + std::to_string(info.nNumberOfLinks) +
                                  " names (hard links); the join writes a new file, which would part them, so it "
                                  "does not replace it");
    if (const std::string cause = InUseCause(final_path); !cause.empty()) throw JoinError(path, cause);
    return {final_path, info.dwFileAttributes};
}

// The form of an extended path that the file system driver takes ("\??\").
std::wstring NativePath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return L"\\??\\" + path.substr(4);
    return path;
}

// The output's bytes go to a temporary file in the final name's folder
// that is marked for deletion from the start (a delete disposition), so that
// the system removes it when the process ends, however it ends. A second
// handle, opened before the mark (a file marked for deletion takes no new
// handle), keeps the file and renames it: Commit closes the writing handle
// first, so that a failure to close is reported while the old file is
// still there, as on Linux, then clears the mark and renames the file onto
// the final name through the second handle. A file opened with
// FILE_FLAG_DELETE_ON_CLOSE could not be kept: that flag cannot be taken
// back.
class WinOutputFile : public OutputFile {
public:
    explicit WinOutputFile(std::string path) : path_(std::move(path)) {
        const OutputTarget target = ReplaceableTarget(path_);
        final_ = target.path;
        old_attributes_ = target.attributes;
        const std::wstring dir = final_.substr(0, final_.find_last_of(L'\\'));
        const std::string shown_dir = Utf8FromWide(PlainPath(FolderOf(final_)));
        std::mt19937_64 names(std::random_device{}());
        static constexpr wchar_t kSymbols[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
            // One length whatever the output's name, so that an output of
            // the longest name a folder takes has a temporary file too.
            std::wstring name = L"\\.tavlora-";
            for (int i = 0; i < 8; ++i) name += kSymbols[names() % (std::size(kSymbols) - 1)];
            temp_ = dir + name + L".part";
            file_ = CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                throw JoinError(path_, "cannot create a file in " + shown_dir + ": " + LastErrorText());
        }
        if (file_ == INVALID_HANDLE_VALUE)
            throw JoinError(path_, "cannot find a free temporary name in " + shown_dir);
        keeper_ = CreateFileW(temp_.c_str(), DELETE | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (keeper_ == INVALID_HANDLE_VALUE || !MarkForDeletion(true)) {
            const std::string cause = LastErrorText();
            if (keeper_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(keeper_, INVALID_HANDLE_VALUE));
            CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
            DeleteFileW(temp_.c_str());
            throw JoinError(path_, "cannot mark the temporary file for deletion: " + cause);
        }
    }

    ~WinOutputFile() override {
        // Marked for deletion: closing the last handle removes it.
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (keeper_ != INVALID_HANDLE_VALUE) CloseHandle(keeper_);
    }
    WinOutputFile(const WinOutputFile&) = delete;
    WinOutputFile& operator=(const WinOutputFile&) = delete;

    std::string Name() const override { return SystemFileName(path_); }

    void Write(const void* data, std::size_t size) override { WriteFrom(nullptr, data, size); }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        WriteFrom(&offset, data, size);
    }

    void Commit() override {
        // Disk-full and I/O errors of delayed writes show up here.
        if (!FlushFileBuffers(file_)) throw JoinError(path_, "cannot write: " + LastErrorText());
        if (!CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)))
            throw JoinError(path_, "cannot write: " + LastErrorText());
        // The attributes that writing over the old file would have kept.
        if (old_attributes_ != INVALID_FILE_ATTRIBUTES && (old_attributes_ & kKeptAttributes) != 0) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = old_attributes_ & kKeptAttributes;
            if (!SetFileInformationByHandle(keeper_, FileBasicInfo, &basic, sizeof basic))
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
        if (!SetFileInformationByHandle(keeper_, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
            const std::string cause = LastErrorText();
            MarkForDeletion(true);
            // What changed since the join began is refused in the check's words.
            ReplaceableTarget(path_);
            throw JoinError(path_, "cannot replace the file: " + cause);
        }
        // The bytes were flushed and their handle closed before the rename:
        // this handle wrote nothing, and the output is in place whatever
        // closing it says.
        CloseHandle(std::exchange(keeper_, INVALID_HANDLE_VALUE));
    }

private:
    bool MarkForDeletion(bool marked) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = marked;
        return SetFileInformationByHandle(keeper_, FileDispositionInfo, &disposition, sizeof disposition);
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
    HANDLE file_ = INVALID_HANDLE_VALUE;    // writes the bytes
    HANDLE keeper_ = INVALID_HANDLE_VALUE;  // holds the deletion mark and renames
};

// A scratch file, deleted by the system as its only handle closes.
class WinScratchFile : public ScratchFile {
public:
    explicit WinScratchFile(const std::wstring& dir) : dir_(Utf8FromWide(PlainPath(dir))) {
        std::mt19937_64 names(std::random_device{}());
        static constexpr wchar_t kSymbols[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
            std::wstring name = dir + L"\\.tavlora-";
            for (int i = 0; i < 8; ++i) name += kSymbols[names() % (std::size(kSymbols) - 1)];
            file_ = CreateFileW((name + L".part").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
                throw JoinError(dir_, "cannot make a scratch file: " + LastErrorText());
        }
        if (file_ == INVALID_HANDLE_VALUE) throw JoinError(dir_, "cannot find a free name for a scratch file");
    }
    ~WinScratchFile() override { CloseHandle(file_); }
    WinScratchFile(const WinScratchFile&) = delete;
    WinScratchFile& operator=(const WinScratchFile&) = delete;

    std::uint64_t Size() const override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file_, &size)) throw JoinError(dir_, "cannot read a scratch file: " + LastErrorText());
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED at = At(offset + done);
            DWORD n = 0;
            const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            if (!::ReadFile(file_, p + done, ask, &n, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                throw JoinError(dir_, "cannot read a scratch file: " + LastErrorText());
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            OVERLAPPED at = At(offset);
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
            if (!::WriteFile(file_, p, chunk, &written, &at))
                throw JoinError(dir_, "cannot write a scratch file: " + LastErrorText());
            p += written;
            offset += written;
            size -= written;
        }
    }

private:
    static OVERLAPPED At(std::uint64_t offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        return at;
    }

    std::string dir_;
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

    std::string MissingFolderCause(const std::string& path) const override {
        if (TooLong(SystemPath(path))) return TooLongCause();
        const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
        const DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return "no such folder";
        return "cannot reach the folder: " + SystemErrorText(error);
    }

    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<WinOutputFile>(path);
    }

    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        return std::make_unique<WinScratchFile>(FolderOf(FollowedPath(SystemFileName(path))));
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

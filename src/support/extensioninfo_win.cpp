// The registry, the environment and the shell of Windows behind the lookup's
// interfaces.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/system_error.h"
#include "platform/wide_text.h"
#include "support/extensioninfo.h"

namespace tavlora {

namespace {

std::string RootName(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

// Registry calls return their error instead of setting the last error.
std::string StatusText(LONG status) { return SystemErrorText(static_cast<unsigned long>(status)); }

// Owns the open HKEY and closes it in the destructor. Copying is deleted because two owners would
// close the same handle twice. name_ is the full key path, kept for the errors that ReadText
// throws.
class WinRegistryKey final : public RegistryKey {
public:
    WinRegistryKey(HKEY key, std::string name) : key_(key), name_(std::move(name)) {}
    ~WinRegistryKey() override { RegCloseKey(key_); }
    WinRegistryKey(const WinRegistryKey&) = delete;
    WinRegistryKey& operator=(const WinRegistryKey&) = delete;

    // Asks for type and size, reads into a buffer of that size and cuts the result at the first
    // null. "abc" stored with its null takes 8 bytes: the buffer gets 8 / 2 + 1 = 5 characters,
    // the read yields 4 and the cut leaves 3.
    std::string ReadText(const std::string& name) const override {
        const std::wstring wide_name = WideFromUtf8(name);
        // The value may grow between the size query and the read; ask again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD type = 0;
            DWORD size = 0;
            LONG status = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, nullptr, &size);
            if (status == ERROR_FILE_NOT_FOUND) return {};
            if (status != ERROR_SUCCESS) throw RegistryError(name_, name, StatusText(status));
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw RegistryError(name_, name, "the value is not text (type " + std::to_string(type) + ")");
            // Room for a terminating null that the stored data may lack.
            std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
            // Leaves out the extra character, so the last one in the buffer stays null whatever is
            // read.
            DWORD read = size;
            status = RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read);
            if (status == ERROR_MORE_DATA) continue;
            if (status == ERROR_FILE_NOT_FOUND) return {};
            if (status != ERROR_SUCCESS) throw RegistryError(name_, name, StatusText(status));
            std::size_t length = read / sizeof(wchar_t);
            for (std::size_t i = 0; i < length; ++i) {
                if (data[i] == L'\0') {
                    length = i;
                    break;
                }
            }
            return Utf8FromWide({data.data(), length});
        }
        throw RegistryError(name_, name, "the value kept changing while it was read");
    }

private:
    HKEY key_;
    std::string name_;
};

class WinRegistry final : public Registry {
public:
    // A missing key and denied access both give nullptr. On success the returned object takes over
    // the handle.
    std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path) const override {
        const HKEY base = root == RegistryRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
        HKEY key = nullptr;
        if (RegOpenKeyExW(base, WideFromUtf8(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
        return std::make_unique<WinRegistryKey>(key, RootName(root) + "\\" + path);
    }
};

// GetSystemDirectoryW and GetWindowsDirectoryW with room for MAX_PATH.
template <UINT (*Query)(LPWSTR, UINT)>
std::string SystemPath() {
    wchar_t buffer[MAX_PATH];
    const UINT length = Query(buffer, MAX_PATH);
    // On success the length excludes the null; when the buffer is too small it is the size needed,
    // null included. With MAX_PATH at 260, 259 is the longest result accepted.
    if (length == 0 || length >= MAX_PATH) return {};
    return Utf8FromWide({buffer, length});
}

// The API functions use the WINAPI calling convention, which on 32-bit x86 does not match the
// plain function pointer that SystemPath takes; these wrappers do.
UINT QuerySystemDirectory(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }
UINT QueryWindowsDirectory(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }

class WinEnvironment final : public Environment {
public:
    std::optional<std::string> ExpandStrings(const std::string& text) const override {
        wchar_t buffer[kExpandRoom];
        const DWORD needed = ExpandEnvironmentStringsW(WideFromUtf8(text).c_str(), buffer, kExpandRoom);
        // The count includes the null, so 1023 characters still fit. A larger count means that the
        // buffer lacks the full text. An undefined %NAME% is no failure: it stays in the text as
        // written.
        if (needed == 0 || needed > kExpandRoom) return std::nullopt;
        return Utf8FromWide({buffer, wcsnlen(buffer, kExpandRoom)});
    }

    std::string SystemFolder() const override { return SystemPath<QuerySystemDirectory>(); }
    std::string WindowsFolder() const override { return SystemPath<QueryWindowsDirectory>(); }

    // Requests no access rights and shares everything, so a file in use elsewhere can still be
    // examined. FILE_FLAG_BACKUP_SEMANTICS lets folders open too; the attribute test then rejects
    // them.
    bool IsFile(const std::string& path) const override {
        // Opening the path (without FILE_FLAG_OPEN_REPARSE_POINT) follows
        // links, so the attributes are those of the target.
        const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = GetFileInformationByHandle(file, &info) != FALSE;
        CloseHandle(file);
        return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
};

class WinShell final : public Shell {
public:
    // The parameters travel as one string that the started program splits itself, so any quoting
    // must already be in place.
    bool Open(const std::string& program, const std::string& parameters) override {
        const std::wstring file = WideFromUtf8(program);
        const std::wstring params = WideFromUtf8(parameters);
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW);
        // Values up to 32 are error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
};

}  // namespace

// Created on the first call and kept until the program ends, so the reference may be stored. The
// same holds for the two functions below.
const Registry& WindowsRegistry() {
    static const WinRegistry registry;
    return registry;
}

const Environment& WindowsEnvironment() {
    static const WinEnvironment environment;
    return environment;
}

Shell& WindowsShell() {
    static WinShell shell;
    return shell;
}

// Picks the overload with four arguments; a RegistryError from the lookup passes through to the
// caller.
bool OpenWebPage(const std::string& address) {
    return OpenWebPage(WindowsRegistry(), WindowsEnvironment(), WindowsShell(), address);
}

}  // namespace tavlora

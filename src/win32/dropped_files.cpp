/*
 * Turns what Windows hands over, a drop handle or a command line, into lists of paths.
 * TakeDroppedFiles copies the names and the drop point out before the handle is released;
 * FolderArguments splits the command line and sends each argument through FullPath. Empty names
 * are left out, and nothing here checks that a path exists or is a folder.
 */
#include "win32/dropped_files.h"

#include <memory>

#include "win32/text_win.h"

namespace tavlora::win {
namespace {

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        // A name the system cannot make whole is kept, to be refused by name.
        if (length == 0) return path;
        // On success the length leaves out the terminating zero; when the buffer is too small it
        // is the size needed, zero included. A path of 300 characters gives 301 against the first
        // 260, and the next pass fits.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

}  // namespace

DroppedFiles TakeDroppedFiles(HDROP drop) {
    struct Finish {
        void operator()(HDROP d) const { DragFinish(d); }
    };
    const std::unique_ptr<std::remove_pointer_t<HDROP>, Finish> owned(drop);
    DroppedFiles dropped;
    DragQueryPoint(drop, &dropped.at);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(copied);
        if (!path.empty()) dropped.paths.push_back(Utf8(path));
    }
    return dropped;
}

std::vector<std::string> FolderArguments(const wchar_t* command_line) {
    int count = 0;
    struct Free {
        void operator()(LPWSTR* p) const { LocalFree(p); }
    };
    // The array and its strings are one block, so a single LocalFree releases both.
    const std::unique_ptr<LPWSTR, Free> arguments(CommandLineToArgvW(command_line, &count));
    if (!arguments) ThrowLastError("CommandLineToArgvW");
    std::vector<std::string> folders;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = arguments.get()[i];
        if (!argument.empty()) folders.push_back(Utf8(FullPath(argument)));
    }
    return folders;
}

}  // namespace tavlora::win

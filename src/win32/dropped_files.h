// Files and folders dropped onto a window from Explorer (the window called
// DragAcceptFiles, and the system posts WM_DROPFILES), and the folders the
// program is started with.
#pragma once

#include "win32/wnd.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace tavlora::win {

struct DroppedFiles {
    std::vector<std::string> paths;
    POINT at{};  // where they were dropped, in the window's client area
};

// What `drop` (WM_DROPFILES's wParam) holds. Releases the drop, also when
// reading it fails.
DroppedFiles TakeDroppedFiles(HDROP drop);

// The arguments of `command_line` after the program's name, each made a
// full path against the current folder.
std::vector<std::string> FolderArguments(const wchar_t* command_line);

}  // namespace tavlora::win

// The box after a batch that lists the folders it could not join: a heading
// over a list of folders and causes that fits any screen and scrolls.
#pragma once

#include "win32/wnd.h"

#include <string>
#include <vector>

namespace tavlora::win {

struct FailedFolderText {
    std::wstring folder;
    std::wstring cause;
};

// Modal over `owner`, centred on its screen's work area, captioned
// "Information" with the information icon and OK. Each folder and cause too
// long for its column is shortened in the middle, keeping its start and its
// last part; the whole text is the row's tooltip.
void ShowFailedFoldersBox(HWND owner, const std::wstring& heading, const std::vector<FailedFolderText>& failures);

}  // namespace tavlora::win

// The system's dialogs as the windows use them.
#pragma once

#include <optional>
#include <string>

#include "win32/wnd.h"

namespace tavlora::win {

// The folder browser, new style: file-system folders only, no button for
// making a folder, `prompt` above the tree, opening at `start` when it
// exists. The chosen folder, or nothing when cancelled.
std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& prompt, const std::wstring& start);
// The folder the browser is handed to open at: `folder` without its trailing
// delimiters, but for a drive or share root, which keeps one.
std::wstring BrowserStartFolder(const std::wstring& folder);

// The save dialog: asks before replacing a file, hides the read-only
// option, resizable. `filter` is "description|patterns" with the patterns
// separated by "; ". The full path chosen, or nothing when cancelled.
std::optional<std::wstring> AskSaveFile(HWND owner, const std::wstring& filter, const std::wstring& folder,
                                        const std::wstring& file_name);

// A modal box with one OK button, centred on the screen.
void ShowMessageBox(HWND owner, const std::wstring& caption, const std::wstring& text, UINT icon);

// One-line input: `caption`, `prompt` and `proposed` as the first answer.
// Cancel gives `proposed` back unchanged.
std::wstring InputBox(HWND owner, const std::wstring& caption, const std::wstring& prompt,
                      const std::wstring& proposed);

// The Win32 filter of a "description|patterns" text: pairs of
// null-terminated texts, ended by an empty one.
std::wstring FilterPairs(const std::wstring& filter);

}  // namespace tavlora::win

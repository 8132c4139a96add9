/*
 * Runs the system's folder, save, message and input dialogs modally and turns their C-style
 * buffers and callbacks into plain strings and optionals. The texts stay in the caller's strings
 * or in locals until the dialog call returns, since the structures passed in hold only pointers to
 * them. The folder browser and the input box receive their data through a callback's LPARAM, while
 * the message box is moved by a thread hook that lasts as long as one scoped object.
 */
#include "win32/system_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string_view>
#include <vector>

#include "win32/resource_ids.h"

namespace tavlora::win {
namespace {

// The browser passes BROWSEINFOW's lParam as the last argument. The selection has to wait for
// BFFM_INITIALIZED; TRUE says that `start` is a path text and not an item list.
int CALLBACK SelectStartFolder(HWND dialog, UINT msg, LPARAM, LPARAM start) {
    if (msg == BFFM_INITIALIZED && start != 0) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    }
    return 0;
}

// Moves the box to the centre of the screen's work area: the first window of
// the dialog class that becomes active on this thread while the hook is in
// place. Only that one: the owner, activated again as the box closes, stays
// where the user put it.
class CentreNextBox {
public:
    // Members are initialised in declaration order, so `outer_` takes the enclosing box before
    // `active_` is replaced. The hook covers this thread alone, which matches the thread-local
    // `active_`.
    CentreNextBox() : hook_(SetWindowsHookExW(WH_CBT, OnCbt, nullptr, GetCurrentThreadId())), outer_(active_) {
        active_ = this;
    }
    // Objects must end in the reverse order of their making, as scoped locals do, for `active_` to
    // return to the enclosing box.
    ~CentreNextBox() {
        active_ = outer_;
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
        }
    }
    CentreNextBox(const CentreNextBox&) = delete;
    CentreNextBox& operator=(const CentreNextBox&) = delete;

private:
    static bool IsDialog(HWND window) {
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        return std::wstring_view(name) == L"#32770";
    }

    static LRESULT CALLBACK OnCbt(int code, WPARAM wparam, LPARAM lparam) {
        auto box = reinterpret_cast<HWND>(wparam);
        if (code == HCBT_ACTIVATE && active_ != nullptr && !active_->centred_ && IsDialog(box)) {
            // Set before the move, so that later activations, and an outer hook reached through
            // CallNextHookEx for the same event, leave the box alone.
            active_->centred_ = true;
            RECT place;
            GetWindowRect(box, &place);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
            const RECT& area = monitor.rcWork;
            const int width = place.right - place.left;
            const int height = place.bottom - place.top;
            // A box of 400 by 200 in a work area of 1920 by 1040 at (0, 0) goes to (760, 420). The
            // area's own left and top are added because another monitor or a docked taskbar can
            // shift its origin.
            SetWindowPos(box, nullptr, area.left + (area.right - area.left - width) / 2,
                         area.top + (area.bottom - area.top - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Passing the event on matters: a nonzero answer to HCBT_ACTIVATE would stop the
        // activation.
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    // The hook of the box being shown. Boxes are modal: one raised while
    // another is open nests inside it, so the latest is the active one.
    static thread_local CentreNextBox* active_;
    HHOOK hook_;
    CentreNextBox* outer_;
    bool centred_ = false;
};

thread_local CentreNextBox* CentreNextBox::active_ = nullptr;

// Lives on InputBox's stack for the whole modal call; `answer` carries the proposal in and the
// typed text out.
struct InputBoxState {
    const std::wstring* caption;
    const std::wstring* prompt;
    std::wstring answer;
};

INT_PTR CALLBACK InputBoxProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* state = reinterpret_cast<InputBoxState*>(lparam);
        // Only WM_INITDIALOG brings the pointer, so it is kept in the dialog's user slot for the
        // OK button to find.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        SetWindowTextW(dialog, state->caption->c_str());
        SetDlgItemTextW(dialog, IDC_INPUT_PROMPT, state->prompt->c_str());
        SetDlgItemTextW(dialog, IDC_INPUT_TEXT, state->answer.c_str());
        SendDlgItemMessageW(dialog, IDC_INPUT_TEXT, EM_SETSEL, 0, -1);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            auto* state = reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            state->answer = WindowText(GetDlgItem(dialog, IDC_INPUT_TEXT));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

std::wstring BrowserStartFolder(const std::wstring& folder) {
    // The browser takes a folder only without its trailing delimiter (under
    // Wine "C:\pics\" opens at the root); a drive or share root keeps it.
    std::wstring path = folder;
    // "C:\pics\" loses its delimiter. "C:\" keeps it, as "C:" alone would mean the drive's current
    // folder, and "\\server\share\" keeps it because the shorter text is already a root. The size
    // test spares a lone delimiter and an empty text.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) {
        std::wstring shorter = path.substr(0, path.size() - 1);
        if (PathIsRootW(shorter.c_str()) || shorter.back() == L':') break;
        path = std::move(shorter);
    }
    return path;
}

std::optional<std::wstring> BrowseForFolder(HWND owner, const std::wstring& prompt, const std::wstring& start) {
    const std::wstring start_folder = BrowserStartFolder(start);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON;
    info.lpfn = SelectStartFolder;
    info.lParam = reinterpret_cast<LPARAM>(start_folder.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    std::vector<wchar_t> path(32768);
    const bool found = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    // The item list is the caller's to free; doing it before the test covers both outcomes.
    CoTaskMemFree(chosen);
    if (!found) {
        return std::nullopt;
    }
    return std::wstring(path.data());
}

// "Images|*.png" becomes Images, null, *.png, null, null. The result has nulls inside, so copying
// it as a null-terminated text would stop after Images.
std::wstring FilterPairs(const std::wstring& filter) {
    std::wstring pairs = filter;
    for (wchar_t& c : pairs) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    // Each piece ends with a null and the whole with one more.
    pairs.push_back(L'\0');
    pairs.push_back(L'\0');
    return pairs;
}

std::optional<std::wstring> AskSaveFile(HWND owner, const std::wstring& filter, const std::wstring& folder,
                                        const std::wstring& file_name) {
    const std::wstring pairs = FilterPairs(filter);
    std::vector<wchar_t> path(32768, L'\0');
    // The buffer is both the proposed name and the answer. At most 32767 characters are copied, so
    // the zero fill leaves a terminating null.
    file_name.copy(path.data(), std::min(file_name.size(), path.size() - 1));
    OPENFILENAMEW info{};
    info.lStructSize = sizeof info;
    info.hwndOwner = owner;
    info.lpstrFilter = pairs.c_str();
    info.nFilterIndex = 1;
    info.lpstrFile = path.data();
    info.nMaxFile = static_cast<DWORD>(path.size());
    info.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    info.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&info)) {
        return std::nullopt;
    }
    return std::wstring(path.data());
}

void ShowMessageBox(HWND owner, const std::wstring& caption, const std::wstring& text, UINT icon) {
    // Has to outlive the MessageBoxW call, since the hook is removed with it.
    const CentreNextBox centre;
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | icon);
}

std::wstring InputBox(HWND owner, const std::wstring& caption, const std::wstring& prompt,
                      const std::wstring& proposed) {
    InputBoxState state{&caption, &prompt, proposed};
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INPUT), owner,
                                           InputBoxProc, reinterpret_cast<LPARAM>(&state));
    if (result == -1) {
        ThrowLastError("DialogBoxParamW (input box)");
    }
    return result == IDOK ? state.answer : proposed;
}

}  // namespace tavlora::win

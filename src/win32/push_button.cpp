#include "win32/push_button.h"

#include <commctrl.h>

namespace tavlora::win {

void PushButton::Create(HWND parent, const Bounds& place, const std::wstring& caption) {
    CreateControl(L"BUTTON", parent, place, BS_PUSHBUTTON | WS_TABSTOP, 0, caption);
    SetWindowSubclass(hwnd(), TakeEnter, 0, 0);
}

LRESULT CALLBACK PushButton::TakeEnter(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    switch (msg) {
    case WM_GETDLGCODE: {
        // The window's dialog keys would press the button only while it is
        // drawn as the default one, which it becomes when Tab brings the
        // focus, not a click or the program: the button takes Enter itself.
        const LRESULT code = DefSubclassProc(hwnd, msg, wparam, lparam);
        const auto* key = reinterpret_cast<const MSG*>(lparam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
            return code | DLGC_WANTMESSAGE;
        }
        return code;
    }
    case WM_KEYDOWN:
        if (wparam == VK_RETURN) {
            // As the dialog keys press a button: its click reaches the parent.
            SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
            return 0;
        }
        break;
    case WM_CHAR:
        // The Enter just taken, as a character: the button has no use for it.
        if (wparam == L'\r') return 0;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, TakeEnter, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

bool PushButton::OnCommand(WORD code) {
    if (code != BN_CLICKED) {
        return false;
    }
    if (on_click) {
        on_click();
    }
    return true;
}

}  // namespace tavlora::win

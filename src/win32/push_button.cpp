#include "win32/push_button.h"

namespace tavlora::win {

void PushButton::Create(HWND parent, const Bounds& place, const std::wstring& caption) {
    CreateControl(L"BUTTON", parent, place, BS_PUSHBUTTON | WS_TABSTOP, 0, caption);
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

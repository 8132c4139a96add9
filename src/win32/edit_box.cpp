/*
 * Passes EN_CHANGE on to on_change; SetText on a one-line edit sets it off too, so a handler
 * calling SetText is entered again.
 */
#include "win32/edit_box.h"

namespace tavlora::win {

void EditBox::Create(HWND parent, const Bounds& place, const std::wstring& text) {
    CreateControl(L"EDIT", parent, place, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, text);
}

bool EditBox::OnCommand(WORD code) {
    if (code != EN_CHANGE) {
        return false;
    }
    if (on_change) {
        on_change();
    }
    return true;
}

}  // namespace tavlora::win

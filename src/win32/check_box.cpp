/*
 * Creates the system's check boxes and radio buttons and turns their clicks into callbacks. The
 * AUTO styles make the system change the state itself, so when a parent's WM_COMMAND comes through
 * Control::Reflect and OnCommand runs on_click, IsChecked already gives the new state.
 */
#include "win32/check_box.h"

namespace tavlora::win {

void CheckBox::Create(HWND parent, const Bounds& place, const std::wstring& caption) {
    // A group of its own: the arrow keys move only between radio buttons.
    CreateButton(parent, place, caption, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP);
}

void CheckBox::CreateButton(HWND parent, const Bounds& place, const std::wstring& caption, DWORD style) {
    CreateControl(L"BUTTON", parent, place, style, 0, caption);
}

bool CheckBox::IsChecked() const { return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CheckBox::SetChecked(bool checked) {
    SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckBox::OnCommand(WORD code) {
    if (code != BN_CLICKED) {
        return false;
    }
    if (on_click) {
        on_click();
    }
    return true;
}

void RadioButton::Create(HWND parent, const Bounds& place, const std::wstring& caption, bool first_of_group) {
    // Buttons created after the first one without WS_GROUP join its group, so the order of
    // creation decides which ones exclude each other.
    CreateButton(parent, place, caption, BS_AUTORADIOBUTTON | (first_of_group ? WS_GROUP | WS_TABSTOP : 0));
}

}  // namespace tavlora::win

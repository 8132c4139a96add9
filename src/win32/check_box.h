// A check box and a radio button: both report the user's clicks; a state set
// by the program reports nothing.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class CheckBox : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& caption);
    bool IsChecked() const;
    void SetChecked(bool checked);
    std::function<void()> on_click;

protected:
    bool OnCommand(WORD code) override;
    void CreateButton(HWND parent, const Bounds& place, const std::wstring& caption, DWORD style);
};

class RadioButton : public CheckBox {
public:
    // `first_of_group` starts a new group of buttons that exclude each other.
    void Create(HWND parent, const Bounds& place, const std::wstring& caption, bool first_of_group);
};

}  // namespace tavlora::win

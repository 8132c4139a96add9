// A push button with a text caption. Enter presses it while it has the
// focus, as Space does, however the focus got there.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class PushButton : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& caption);
    std::function<void()> on_click;

protected:
    bool OnCommand(WORD code) override;

private:
    static LRESULT CALLBACK TakeEnter(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);
};

}  // namespace tavlora::win

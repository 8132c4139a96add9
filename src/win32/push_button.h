// A push button with a text caption.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class PushButton : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& caption);
    std::function<void()> on_click;

protected:
    bool OnCommand(WORD code) override;
};

}  // namespace tavlora::win

// A one-line edit that reports every change of its text.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class EditBox : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& text);
    std::function<void()> on_change;

protected:
    bool OnCommand(WORD code) override;
};

}  // namespace tavlora::win

// The tooltips of one window: a text shown when the pointer rests on a control.
#pragma once

#include "win32/wnd.h"

namespace tavlora::win {

class Tooltip {
public:
    Tooltip() = default;
    ~Tooltip();
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;

    void Create(HWND owner);
    void Add(HWND tool, const std::wstring& text);
    // The text shown for `tool`; empty when it has none.
    std::wstring TextOf(HWND tool) const;

private:
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
};

}  // namespace tavlora::win

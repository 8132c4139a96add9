// A frame with a caption around a group of controls. The controls inside
// are children of the same window, placed at the frame's offset.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class GroupBox : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& caption);
    // A place given inside the frame, in the window's pixels.
    Bounds Inside(const Bounds& place) const;

private:
    Bounds place_{};
};

}  // namespace tavlora::win

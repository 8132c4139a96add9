/*
 * Makes the frame as a BS_GROUPBOX button and remembers its place, so that Inside can shift places
 * relative to it.
 */
#include "win32/group_box.h"

namespace tavlora::win {

void GroupBox::Create(HWND parent, const Bounds& place, const std::wstring& caption) {
    place_ = place;
    CreateControl(L"BUTTON", parent, place, BS_GROUPBOX, 0, caption);
}

Bounds GroupBox::Inside(const Bounds& place) const {
    return Bounds{place_.left + place.left, place_.top + place.top, place.width, place.height};
}

}  // namespace tavlora::win

#include "win32/dpi_scale.h"

#include "win32/resource_ids.h"

namespace tavlora::win {

DpiScale DpiScale::Of(HWND window) { return DpiScale(static_cast<int>(GetDpiForWindow(window))); }

int DpiScale::Scale(int pixels) const {
    // Whole numbers throughout: a half pixel rounds up for positive lengths
    // and down for negative ones, alike on either side of the origin.
    const long long scaled = static_cast<long long>(pixels) * dpi_;
    const long long half = kLayoutDpi / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / kLayoutDpi : -((-scaled + half) / kLayoutDpi));
}

Bounds DpiScale::Scale(const Bounds& place) const {
    const int left = Scale(place.left);
    const int top = Scale(place.top);
    return Bounds{left, top, Scale(place.left + place.width) - left, Scale(place.top + place.height) - top};
}

int DpiScale::PictureOffset() const {
    if (dpi_ <= kLayoutDpi) return 0;
    if (dpi_ <= kLayoutDpi * 3 / 2) return IDB_AT_150;
    return IDB_AT_200;
}

void FollowDpiChange(HWND window, WPARAM wparam, LPARAM lparam, DpiScale& scale) {
    scale = DpiScale(HIWORD(wparam));
    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tavlora::win

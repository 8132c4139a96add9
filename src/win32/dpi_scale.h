// The layouts' pixel numbers at a window's resolution. The layouts are
// stated for 96 dots per inch; the program declares itself aware of each
// monitor's resolution, so the system draws its windows unstretched and the
// windows scale their places, fonts and pictures themselves.
#pragma once

#include "win32/wnd.h"

namespace tavlora::win {

class DpiScale {
public:
    static constexpr int kLayoutDpi = 96;

    explicit DpiScale(int dpi = kLayoutDpi) : dpi_(dpi > 0 ? dpi : kLayoutDpi) {}

    // The resolution of the monitor the window lies on, as the system
    // reports it to a program aware of each monitor's resolution.
    static DpiScale Of(HWND window);

    int dpi() const { return dpi_; }
    // A length at this resolution, rounded to the nearest pixel (a half
    // upwards): 325 becomes 488 at 144 dots per inch.
    int Scale(int pixels) const;
    // A place whose edges are scaled, not its width: two controls that
    // touch at 96 dots per inch touch at every resolution.
    Bounds Scale(const Bounds& place) const;
    // The number the pictures drawn for this resolution add to a picture's
    // resource number: the smallest drawing (100, 150 or 200 %) at least as
    // large as the layout needs, the largest above 200 %.
    int PictureOffset() const;

    bool operator==(const DpiScale&) const = default;

private:
    int dpi_;
};

// WM_DPICHANGED: the window was moved to a monitor of another resolution (or
// its scale changed). Sets `scale` to the new resolution, then moves the
// window to the rectangle the system suggests, so that what its size
// handlers draw already has the new scale; the window then lays itself out
// again.
void FollowDpiChange(HWND window, WPARAM wparam, LPARAM lparam, DpiScale& scale);

}  // namespace tavlora::win

/*
 * Draws a child window as a filled rectangle, then an optional bevel, then an optional bitmap that
 * covers whatever it overlaps. Screen painting and WM_PRINTCLIENT share the same drawing routine.
 */
#include "win32_window/panel.h"

namespace tavlora::win {

void Panel::Create(HWND parent, const Bounds& place, COLORREF colour, bool bevelled) {
    // Paint dereferences the brush unchecked, so it must be set before the window exists and can
    // receive messages.
    brush_ = std::make_unique<SolidBrush>(colour);
    bevelled_ = bevelled;
    CreateArgs args;
    args.className = L"TavloraPanel";
    args.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    args.parent = parent;
    args.place = place;
    Wnd::Create(args);
}

void Panel::SetPicture(BitmapOwner picture, int left, int top) {
    picture_ = std::move(picture);
    pictureAt_ = POINT{left, top};
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void Panel::SetVisible(bool visible) { ShowWindow(hwnd(), visible ? SW_SHOWNA : SW_HIDE); }

void Panel::Paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd(), &client);
    FillRect(dc, &client, brush_->get());
    if (bevelled_) {
        DrawEdge(dc, &client, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT);
    }
    if (picture_ != nullptr) {
        const SIZE size = BitmapSize(picture_.get());
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, picture_.get());
        BitBlt(dc, pictureAt_.x, pictureAt_.y, size.cx, size.cy, source, 0, 0, SRCCOPY);
        // The old bitmap goes back first, so that picture_ is not left selected in a DC being
        // deleted.
        SelectObject(source, old);
        DeleteDC(source);
    }
}

LRESULT Panel::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd(), &ps);
        Paint(dc);
        EndPaint(hwnd(), &ps);
        return 0;
    }
    // The sender supplies and keeps this DC, so BeginPaint and EndPaint have no place here.
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wparam));
        return 0;
    // Nonzero reports the background as erased; Paint fills the whole client area, so erasing
    // first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    default:
        return Default(msg, wparam, lparam);
    }
}

}  // namespace tavlora::win

/*
 * Paints a child window from back to front: the colour, then the bevel, then the picture. Create
 * and SetPicture only store what Paint later reads, so a change shows at the next painting.
 */
#include "win32/panel.h"

namespace tavlora::win {

void Panel::Create(HWND parent, const Bounds& place, COLORREF colour, bool bevelled) {
    // Made before the window: a visible child can be asked to paint as soon as it exists, and
    // Paint uses the brush without a null check.
    brush_ = std::make_unique<SolidBrush>(colour);
    bevelled_ = bevelled;
    CreateArgs args;
    args.class_name = L"TavloraPanel";
    args.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    args.parent = parent;
    args.place = place;
    Wnd::Create(args);
}

void Panel::SetPicture(BitmapOwner picture, int left, int top) {
    picture_ = std::move(picture);
    picture_at_ = POINT{left, top};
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
        // The previous bitmap goes back before the context is deleted, as a bitmap can be selected
        // into only one context at a time.
        HGDIOBJ old = SelectObject(source, picture_.get());
        BitBlt(dc, picture_at_.x, picture_at_.y, size.cx, size.cy, source, 0, 0, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
}

LRESULT Panel::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (LRESULT result = 0; HandlePainting(msg, wparam, [this](HDC dc) { Paint(dc); }, result)) {
        return result;
    }
    switch (msg) {
    default:
        return Default(msg, wparam, lparam);
    }
}

}  // namespace tavlora::win

// A plain child window of one colour, optionally with a two-pixel border (a
// raised outer and a lowered inner bevel) and a picture at a place inside.
// Labels over it let its colour and picture show through.
#pragma once

#include "win32/gdi.h"
#include "win32/wnd.h"

namespace tavlora::win {

class Panel : public Wnd {
public:
    void Create(HWND parent, const Bounds& place, COLORREF colour, bool bevelled);
    // Shows `picture` (owned from now on) with its top-left corner at `left`, `top`.
    void SetPicture(BitmapOwner picture, int left, int top);
    HBITMAP picture() const { return picture_.get(); }
    void SetVisible(bool visible);

protected:
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    void Paint(HDC dc);

    std::unique_ptr<SolidBrush> brush_;
    bool bevelled_ = false;
    BitmapOwner picture_;
    POINT picture_at_{};
};

}  // namespace tavlora::win

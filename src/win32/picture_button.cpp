/*
 * Runs an owner-drawn BUTTON whose mouse handling is its own. TrackPointer, a subclass procedure,
 * turns pointer messages into the control's pressed state, the hot_ flag and, on a completed
 * click, a WM_COMMAND to the parent. OnCommand answers the click code by calling on_click.
 * OnDrawItem paints from the state in the draw request together with hot_ and settings_, so a
 * change of look needs only an invalidation.
 */
#include "win32/picture_button.h"

#include <commctrl.h>
#include <windowsx.h>

namespace tavlora::win {
namespace {

// Whether the pointer of a mouse message lies on the button.
bool PointerOnButton(HWND button, LPARAM lparam) {
    // While the mouse is captured the position can lie outside the client area, even at negative
    // coordinates, hence the signed macros. PtInRect leaves out the right and bottom edges: on a
    // button 24 wide, x from 0 to 23 counts and 24 does not.
    RECT client;
    GetClientRect(button, &client);
    return PtInRect(&client, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != FALSE;
}

// An area without width stands for the whole bitmap: {0, 0, 0, 0} gives the bitmap's own size,
// {24, 0, 48, 24} gives 24 by 24.
SIZE AreaSize(HBITMAP picture, const RECT& area) {
    if (area.right > area.left) {
        return SIZE{area.right - area.left, area.bottom - area.top};
    }
    return BitmapSize(picture);
}

// Draws the part `area` of a picture on magenta at `left`, `top`.
void DrawPicturePart(HDC dc, HBITMAP picture, const RECT& area, int left, int top) {
    const SIZE size = AreaSize(picture, area);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    // Source and target sizes are equal, so nothing is scaled and no blended edge pixels arise
    // that would miss the exact transparent colour.
    TransparentBlt(dc, left, top, size.cx, size.cy, source, area.left, area.top, size.cx, size.cy, RGB(255, 0, 255));
    SelectObject(source, old);
    DeleteDC(source);
}

}  // namespace

void PictureButton::Create(HWND parent, const Bounds& place, const std::wstring& caption, const Settings& settings) {
    settings_ = settings;
    CreateControl(L"BUTTON", parent, place, BS_OWNERDRAW, 0, caption);
    // The subclass keeps a bare pointer to this object, which therefore has to stay at its address
    // as long as the window lives. The id 0 must match the one given to RemoveWindowSubclass.
    SetWindowSubclass(hwnd(), TrackPointer, 0, reinterpret_cast<DWORD_PTR>(this));
    if (settings.font != nullptr) {
        SetFont(settings.font);
    }
}

void PictureButton::ChangeSettings(const Settings& settings) {
    settings_ = settings;
    if (settings.font != nullptr) {
        SetFont(settings.font);
    }
    InvalidateRect(hwnd(), nullptr, TRUE);
}

bool PictureButton::OnCommand(WORD code) {
    if (code != BN_CLICKED) {
        return false;
    }
    if (on_click) {
        on_click();
    }
    return true;
}

LRESULT CALLBACK PictureButton::TrackPointer(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                             DWORD_PTR data) {
    auto* self = reinterpret_cast<PictureButton*>(data);
    switch (msg) {
    // Pressed and released here: the BUTTON class would take the focus,
    // and a toolbar button leaves it where it is. A quick second click
    // arrives as a double-click; it is a press all the same.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (IsWindowEnabled(hwnd)) {
            // The capture brings the release here even when the pointer has left the button. It
            // also marks a press in progress, which the release and move cases test for; a
            // disabled button never takes it.
            SetCapture(hwnd);
            SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) {
            // The hit is tested first, then the capture is released, which sends WM_CAPTURECHANGED
            // and lifts the button. Only then does the click go out, so a handler that opens a
            // dialog leaves no pressed button or held mouse behind.
            const bool clicked = PointerOnButton(hwnd, lparam);
            ReleaseCapture();
            if (clicked) {
                SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                             reinterpret_cast<LPARAM>(hwnd));
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Reached by our own ReleaseCapture and also when another window takes the capture, so the
        // pressed state ends with the press in both cases.
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        break;
    case WM_MOUSEMOVE:
        if (!self->hot_) {
            // A leave request is spent once WM_MOUSELEAVE has arrived, so it is made anew at the
            // first move after each entry; hot_ tells whether one is pending.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            self->SetHot(true);
        }
        // Held down, the button shows pressed only while the pointer is on it.
        if (GetCapture() == hwnd) {
            SendMessageW(hwnd, BM_SETSTATE, PointerOnButton(hwnd, lparam) ? TRUE : FALSE, 0);
        }
        break;
    case WM_MOUSELEAVE:
        self->SetHot(false);
        break;
    case WM_SETCURSOR:
        if (self->settings_.hand_cursor && LOWORD(lparam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, TrackPointer, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void PictureButton::SetHot(bool hot) {
    hot_ = hot;
    // No erasing is needed, since OnDrawItem fills the whole frame itself.
    InvalidateRect(hwnd(), nullptr, FALSE);
}

bool PictureButton::OnDrawItem(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT frame = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;

    // The parent's colour behind a flat button, the button face behind a raised one.
    HBRUSH face = settings_.look == Look::Flat ? OnColor(dc) : nullptr;
    if (face == nullptr) {
        face = GetSysColorBrush(COLOR_BTNFACE);
    }
    FillRect(dc, &frame, face);
    if (settings_.look == Look::Raised) {
        DrawEdge(dc, &frame, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    } else if (pressed) {
        DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
    } else if (hot_ && !disabled) {
        DrawEdge(dc, &frame, BDR_RAISEDINNER, BF_RECT);
    }

    const std::wstring caption = Text();
    // Picture and area are chosen by the same test, so they belong together. Without a disabled
    // picture the normal one is drawn and only the caption turns grey.
    HBITMAP picture = disabled && settings_.disabled_picture != nullptr ? settings_.disabled_picture : settings_.picture;
    const RECT& area = disabled && settings_.disabled_picture != nullptr ? settings_.disabled_picture_area
                                                                        : settings_.picture_area;
    const SIZE picture_size = picture != nullptr ? AreaSize(picture, area) : SIZE{0, 0};
    SIZE text_size{0, 0};
    if (!caption.empty()) {
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text_size);
    }
    // Picture and caption side by side, centred together; one pixel down
    // and right while pressed.
    const int gap = picture != nullptr && !caption.empty() ? settings_.caption_gap : 0;
    const int offset = pressed ? 1 : 0;
    // In a frame from 0 to 100, a picture 16 wide, a gap of 4 and a caption of 40 take 60: the
    // picture starts at (100 - 60) / 2 = 20 and the caption at 40, or at 21 and 41 while pressed.
    int left = (frame.left + frame.right - (picture_size.cx + gap + text_size.cx)) / 2 + offset;
    if (picture != nullptr) {
        DrawPicturePart(dc, picture, area, left, (frame.top + frame.bottom - picture_size.cy) / 2 + offset);
        left += picture_size.cx + gap;
    }
    if (!caption.empty()) {
        SetBkMode(dc, TRANSPARENT);
        const COLORREF ink = disabled ? GetSysColor(COLOR_GRAYTEXT)
                             : settings_.text_colour != CLR_INVALID ? settings_.text_colour
                                                                   : GetSysColor(COLOR_BTNTEXT);
        SetTextColor(dc, ink);
        // Shifting top and bottom alike moves the vertically centred caption down by the full
        // offset.
        RECT text{left, frame.top + offset, left + text_size.cx + 1, frame.bottom + offset};
        DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    return true;
}

}  // namespace tavlora::win

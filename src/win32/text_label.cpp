/*
 * Draws a text in a child window of its own and turns mouse presses on it into clicks when it is a
 * link. The text and the enabled state are kept by the window itself, so the setters go through
 * the system and the resulting WM_SETTEXT and WM_ENABLE ask for the repaint. Font and glow are
 * members, so their setters invalidate directly. Paint and its measuring step share Format, which
 * keeps the measured and the drawn layout the same.
 */
#include "win32/text_label.h"

#include <uxtheme.h>

#include <vsstyle.h>

namespace tavlora::win {

void TextLabel::Create(HWND parent, const Bounds& place, const std::wstring& text, const Settings& settings) {
    // Stored first, because messages already reach WndProc while the window is being created.
    settings_ = settings;
    CreateArgs args;
    args.class_name = L"TavloraLabel";
    args.title = text.c_str();
    args.style = WS_CHILD | WS_VISIBLE;
    args.parent = parent;
    args.place = place;
    Wnd::Create(args);
}

void TextLabel::SetText(const std::wstring& text) { SetWindowTextW(hwnd(), text.c_str()); }

void TextLabel::SetFont(HFONT font) {
    settings_.font = font;
    InvalidateRect(hwnd(), nullptr, TRUE);
}

std::wstring TextLabel::Text() const { return WindowText(hwnd()); }

void TextLabel::SetEnabled(bool enabled) { EnableWindow(hwnd(), enabled ? TRUE : FALSE); }

bool TextLabel::IsEnabled() const { return IsWindowEnabled(hwnd()) != FALSE; }

// Measures the text as one line in the label's font and never narrows the label. With edges at 100
// and 180 and a text 110 wide, the left edge moves to 70 and the right one stays at 180.
void TextLabel::FitToTheLeft() {
    const std::wstring text = Text();
    HDC dc = GetDC(hwnd());
    HGDIOBJ old_font = settings_.font != nullptr ? SelectObject(dc, settings_.font) : nullptr;
    SIZE needed{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
    if (old_font != nullptr) {
        SelectObject(dc, old_font);
    }
    ReleaseDC(hwnd(), dc);
    RECT place;
    GetWindowRect(hwnd(), &place);
    // Two points are the rectangle's corners; SetWindowPos wants a child's place in its parent's
    // client coordinates, not the screen's.
    MapWindowPoints(nullptr, GetParent(hwnd()), reinterpret_cast<POINT*>(&place), 2);
    const int width = place.right - place.left;
    if (needed.cx > width) {
        SetWindowPos(hwnd(), nullptr, place.right - needed.cx, place.top, needed.cx, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TextLabel::SetGlow(int size) {
    glow_ = size;
    InvalidateRect(hwnd(), nullptr, TRUE);
}

UINT TextLabel::Format() const {
    UINT format = DT_NOPREFIX;
    format |= settings_.align == Align::Centre ? DT_CENTER : settings_.align == Align::Right ? DT_RIGHT : DT_LEFT;
    format |= settings_.word_wrap ? DT_WORDBREAK : DT_SINGLELINE;
    return format;
}

void TextLabel::Paint(HDC dc) {
    const std::wstring text = Text();
    RECT client;
    GetClientRect(hwnd(), &client);
    if (settings_.background != nullptr) {
        FillRect(dc, &client, settings_.background->get());
    } else {
        // The parent paints what lies behind the label into the label's DC.
        DrawThemeParentBackground(hwnd(), dc, &client);
    }
    HGDIOBJ old_font = settings_.font != nullptr ? SelectObject(dc, settings_.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsEnabled() ? settings_.text_colour : GetSysColor(COLOR_GRAYTEXT));

    RECT area = client;
    // DT_CALCRECT only measures, wrapping to the client width. A text 20 high in a client 60 high
    // is drawn from 20 to 40; the full width is kept so that the horizontal alignment still works.
    if (settings_.centre_vertically) {
        RECT measured = client;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, Format() | DT_CALCRECT);
        const int height = measured.bottom - measured.top;
        area.top = client.top + (client.bottom - client.top - height) / 2;
        area.bottom = area.top + height;
    }
    // Without an open theme, as when visual styles are off, control falls through to the plain
    // drawing below.
    if (glow_ > 0) {
        // On glass the plain GDI text would lose its colour; the theme draws
        // it with a light glow behind.
        if (HTHEME theme = OpenThemeData(hwnd(), L"WINDOW")) {
            DTTOPTS options{};
            options.dwSize = sizeof options;
            options.dwFlags = DTT_COMPOSITED | DTT_GLOWSIZE | DTT_TEXTCOLOR;
            options.crText = settings_.text_colour;
            options.iGlowSize = glow_;
            DrawThemeTextEx(theme, dc, WP_CAPTION, CS_ACTIVE, text.c_str(), static_cast<int>(text.size()),
                            Format(), &area, &options);
            CloseThemeData(theme);
            // The DC may belong to the sender of WM_PRINTCLIENT, so its font is put back on this
            // early way out too.
            if (old_font != nullptr) {
                SelectObject(dc, old_font);
            }
            return;
        }
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, Format());
    if (old_font != nullptr) {
        SelectObject(dc, old_font);
    }
}

LRESULT TextLabel::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (LRESULT result = 0; HandlePainting(msg, wparam, [this](HDC dc) { Paint(dc); }, result)) {
        return result;
    }
    switch (msg) {
    case WM_SETTEXT: {
        // The default handling stores the new text; the repaint then reads it back through Text.
        const LRESULT result = Default(msg, wparam, lparam);
        InvalidateRect(hwnd(), nullptr, TRUE);
        return result;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd(), nullptr, TRUE);
        return 0;
    case WM_SETCURSOR:
        if (settings_.link && LOWORD(lparam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        if (settings_.link) {
            pressed_ = true;
            // With the capture held, the release arrives here even when the pointer has left the
            // label.
            SetCapture(hwnd());
        }
        return 0;
    case WM_LBUTTONUP:
        if (pressed_) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once, and before the
            // handler runs.
            pressed_ = false;
            ReleaseCapture();
            RECT client;
            GetClientRect(hwnd(), &client);
            // Captured coordinates can be negative: 5 pixels left of the label the low word is
            // 65531, which the cast to short makes -5. A release outside the client area is no
            // click.
            const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            if (PtInRect(&client, at) && on_click) {
                on_click();
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the press.
        pressed_ = false;
        return 0;
    default:
        break;
    }
    return Default(msg, wparam, lparam);
}

}  // namespace tavlora::win

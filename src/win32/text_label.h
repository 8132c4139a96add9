// A label that draws its own text: aligned left, right or centred, centred
// vertically or from the top, wrapped at word ends, "&" shown as it is. It
// paints its own colour, or lets its parent's picture show through; it can
// act as a link (hand cursor, click) and is drawn greyed while disabled.
#pragma once

#include <functional>

#include "win32/gdi.h"
#include "win32/wnd.h"

namespace tavlora::win {

class TextLabel : public Wnd {
public:
    enum class Align { Left, Centre, Right };

    struct Settings {
        Align align = Align::Left;
        bool centre_vertically = false;
        bool word_wrap = false;
        HFONT font = nullptr;           // not owned
        COLORREF text_colour = RGB(0, 0, 0);
        // Painted behind the text; nullptr lets the parent show through.
        // Not owned.
        const SolidBrush* background = nullptr;
        bool link = false;  // hand cursor and on_click
    };

    void Create(HWND parent, const Bounds& place, const std::wstring& text, const Settings& settings);
    // The label's text is its window text.
    void SetText(const std::wstring& text);
    // `font` is not owned, like the one of the settings.
    void SetFont(HFONT font);
    std::wstring Text() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    // Widens the label to the left when its font draws the text wider than
    // the label: a right-aligned caption keeps its right edge next to the
    // control it names.
    void FitToTheLeft();
    // Text drawn with a light glow of `size` pixels, for text on glass.
    void SetGlow(int size);
    std::function<void()> on_click;

protected:
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    void Paint(HDC dc);
    UINT Format() const;

    Settings settings_;
    int glow_ = 0;
    bool pressed_ = false;
};

}  // namespace tavlora::win

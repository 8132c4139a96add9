// A button that draws itself: a picture (with a greyed twin while disabled)
// and an optional caption, either flat (a frame only under the pointer) or
// raised. It takes no focus, like a toolbar button.
#pragma once

#include "win32/control.h"

namespace tavlora::win {

class PictureButton : public Control {
public:
    enum class Look { Flat, Raised };

    struct Settings {
        Look look = Look::Flat;
        // Pictures on magenta, the transparent colour; either may be nullptr.
        // Not owned: they must outlive the button.
        HBITMAP picture = nullptr;
        HBITMAP disabled_picture = nullptr;
        // Part of `picture` to draw; all of it when the width is 0.
        RECT picture_area{};
        RECT disabled_picture_area{};
        HFONT font = nullptr;
        COLORREF text_colour = CLR_INVALID;  // CLR_INVALID: the system's
        bool hand_cursor = false;
        // Between the picture and the caption.
        int caption_gap = 4;
    };

    void Create(HWND parent, const Bounds& place, const std::wstring& caption, const Settings& settings);
    // New pictures, font or gap, at a new screen resolution.
    void ChangeSettings(const Settings& settings);
    std::function<void()> on_click;

protected:
    bool OnCommand(WORD code) override;
    bool OnDrawItem(const DRAWITEMSTRUCT& item) override;

private:
    static LRESULT CALLBACK TrackPointer(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);
    void SetHot(bool hot);

    Settings settings_;
    bool hot_ = false;
};

}  // namespace tavlora::win

// Owners of GDI objects: each is deleted once, on every path.
#pragma once

#include "win32/wnd.h"

#include <memory>
#include <type_traits>

namespace tavlora::win {

struct GdiDeleter {
    void operator()(void* object) const {
        if (object != nullptr) {
            DeleteObject(static_cast<HGDIOBJ>(object));
        }
    }
};
template <typename Handle>
using GdiOwner = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

using FontOwner = GdiOwner<HFONT>;
using BitmapOwner = GdiOwner<HBITMAP>;
using RegionOwner = GdiOwner<HRGN>;

// A colour and the solid brush that paints it.
class SolidBrush {
public:
    explicit SolidBrush(COLORREF colour) : colour_(colour), brush_(CreateSolidBrush(colour)) {}
    COLORREF colour() const { return colour_; }
    HBRUSH get() const { return brush_.get(); }

private:
    COLORREF colour_;
    GdiOwner<HBRUSH> brush_;
};

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// A font of `pixel_height` pixels (character height, as the layouts give it).
FontOwner MakeFont(const wchar_t* face, int pixel_height, FontStyle style = {});

// The windows' layout font: Tahoma, 11 pixels (8 points at 96 dots per inch).
inline constexpr wchar_t kLayoutFace[] = L"Tahoma";
inline constexpr int kLayoutPixelHeight = 11;

// Draws `bitmap` at `left`, `top`, leaving out the pixels of its
// transparent colour, magenta (255, 0, 255).
void DrawKeyedBitmap(HDC dc, HBITMAP bitmap, int left, int top);

// Draws a bitmap of 32-bit pixels whose fourth byte is their opacity.
void DrawAlphaBitmap(HDC dc, HBITMAP bitmap, int left, int top);

// The size of a bitmap in pixels.
SIZE BitmapSize(HBITMAP bitmap);

// Loads a bitmap resource of the program; throws when it is missing.
BitmapOwner LoadBitmapResource(int id);
// Loads a 32-bit bitmap resource with its opacity and premultiplies its
// pixels for DrawAlphaBitmap; throws when it is missing.
BitmapOwner LoadAlphaBitmapResource(int id);

}  // namespace tavlora::win

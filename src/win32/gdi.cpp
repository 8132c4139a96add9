/*
 * Makes fonts, loads bitmaps from the program's resources and draws them either with one colour
 * left out or blended by each pixel's opacity. The loader and the drawing function have to match:
 * DrawAlphaBitmap needs the multiplied pixels that LoadAlphaBitmapResource prepares, while
 * LoadBitmapResource leaves the colours unchanged for DrawKeyedBitmap. A resource that cannot be
 * loaded throws.
 */
#include "win32/gdi.h"

#include <string>
#include <system_error>

namespace tavlora::win {
namespace {

// Only pixels of exactly this colour are left out; a slightly different shade, as on a smoothed
// edge, is drawn.
constexpr COLORREF kTransparentColour = RGB(255, 0, 255);

// Selects a bitmap into a memory DC for the length of one drawing.
class BitmapDc {
public:
    BitmapDc(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)), old_(SelectObject(dc_, bitmap)) {}
    ~BitmapDc() {
        // A bitmap can be in only one DC at a time, so it is taken out here before the DC goes;
        // the caller still owns it and can draw it again.
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    BitmapDc(const BitmapDc&) = delete;
    BitmapDc& operator=(const BitmapDc&) = delete;
    HDC get() const { return dc_; }

private:
    // Must be declared before old_: members are initialised in this order, and old_ comes from
    // selecting into dc_.
    HDC dc_;
    HGDIOBJ old_;
};

HBITMAP LoadBitmapOrThrow(int id) {
    // LR_CREATEDIBSECTION keeps the resource's own pixel format and gives pixels in memory, which
    // LoadAlphaBitmapResource changes in place.
    auto* bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0,
                                                   0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) {
        ThrowLastError(("LoadImageW (bitmap resource " + std::to_string(id) + ")").c_str());
    }
    return bitmap;
}

}  // namespace

FontOwner MakeFont(const wchar_t* face, int pixel_height, FontStyle style) {
    // A negative height asks for the character height, not the cell height.
    return FontOwner(CreateFontW(-pixel_height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, style.italic,
                                 style.underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face));
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    return SIZE{info.bmWidth, info.bmHeight};
}

void DrawKeyedBitmap(HDC dc, HBITMAP bitmap, int left, int top) {
    const SIZE size = BitmapSize(bitmap);
    const BitmapDc source(dc, bitmap);
    TransparentBlt(dc, left, top, size.cx, size.cy, source.get(), 0, 0, size.cx, size.cy, kTransparentColour);
}

void DrawAlphaBitmap(HDC dc, HBITMAP bitmap, int left, int top) {
    const SIZE size = BitmapSize(bitmap);
    const BitmapDc source(dc, bitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, left, top, size.cx, size.cy, source.get(), 0, 0, size.cx, size.cy, blend);
}

BitmapOwner LoadBitmapResource(int id) { return BitmapOwner(LoadBitmapOrThrow(id)); }

BitmapOwner LoadAlphaBitmapResource(int id) {
    BitmapOwner bitmap(LoadBitmapOrThrow(id));
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, so a smaller result means there
    // are no pixels to reach.
    if (GetObjectW(bitmap.get(), sizeof section, &section) != sizeof section || section.dsBm.bmBitsPixel != 32) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "bitmap resource " + std::to_string(id) + " has no 32-bit pixels");
    }
    // AlphaBlend wants each colour already multiplied by its opacity.
    auto* pixels = static_cast<BYTE*>(section.dsBm.bmBits);
    // Rows of 32-bit pixels have no padding, so the picture can be walked as one array.
    const long count = static_cast<long>(section.dsBm.bmWidth) * section.dsBm.bmHeight;
    for (long i = 0; i < count; ++i) {
        BYTE* pixel = pixels + 4 * i;
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value: colour 201 at opacity 128 gives (25728 +
            // 127) / 255 = 101. Opacity 255 keeps the colour and 0 makes it 0.
            pixel[c] = static_cast<BYTE>((pixel[c] * alpha + 127) / 255);
        }
    }
    return bitmap;
}

}  // namespace tavlora::win

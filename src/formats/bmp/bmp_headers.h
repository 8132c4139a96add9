// What a BMP file says before its pixels: the file header, the information
// header, the bit-field masks and the colour table, read and checked as a
// whole. Every bad field has its own cause in the JoinError it throws.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace tavlora {

enum BmpCompression : std::uint32_t {
    kBmpRgb = 0,
    kBmpRle8 = 1,
    kBmpRle4 = 2,
    kBmpBitFields = 3,
    kBmpJpeg = 4,
    kBmpPng = 5,
    kBmpAlphaBitFields = 6,
};

struct BmpRgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits as
// round(v * 255 / (2^n - 1)); a channel with an empty mask is 0.
struct BmpChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // largest value of the channel, 0 when the mask is empty

    explicit BmpChannel(std::uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = (m >> shift);
    }
    std::uint8_t Scale(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

struct BmpHeaders {
    std::uint64_t file_bytes = 0;    // the file's real length (its size field is not trusted)
    std::uint64_t pixel_offset = 0;  // where the pixel data starts
    std::int32_t width = 0;
    std::int32_t height = 0;  // absolute value
    bool top_down = false;
    std::uint32_t bits = 0;
    std::uint32_t compression = kBmpRgb;
    std::array<BmpChannel, 3> channels;  // red, green, blue
    std::array<BmpRgb, 256> palette{};
    std::uint32_t palette_count = 0;

    bool run_length() const { return compression == kBmpRle8 || compression == kBmpRle4; }
    // A pixel index beyond the table is black.
    BmpRgb PaletteEntry(std::uint32_t index) const { return index < palette_count ? palette[index] : BmpRgb{}; }
};

// Reads the headers from the start of the file (kilobytes at most: an
// information header longer than any variant is refused unread) and checks
// that the pixel data they promise can be there. An empty file is a picture
// of 0 x 0 pixels.
BmpHeaders ReadBmpHeaders(InputFile& file, const std::string& path);

}  // namespace tavlora

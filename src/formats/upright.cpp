#include "formats/upright.h"

#include <algorithm>
#include <cstring>

namespace tavlora {

TileSize UprightSize(TileSize stored, int orientation) {
    if (orientation >= 5 && orientation <= 8) return {stored.height, stored.width};
    return stored;
}

bool UprightInStoredOrder(int orientation) { return orientation < 3 || orientation > 8; }

void MirrorRows(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* left = rows + stride * i;
        std::uint8_t* right = left + static_cast<std::ptrdiff_t>(width - 1) * 3;
        for (; left < right; left += 3, right -= 3) {
            std::swap(left[0], right[0]);
            std::swap(left[1], right[1]);
            std::swap(left[2], right[2]);
        }
    }
}

void UprightRows(const RgbImage& stored, int orientation, std::int32_t first, std::int32_t count, std::uint8_t* dest,
                 std::ptrdiff_t stride) {
    const std::int32_t w = stored.width, h = stored.height;
    if (orientation < 5 || orientation > 8) {
        // A stored row each: from the bottom for 3 and 4, mirrored for 2 and 3.
        const bool from_bottom = orientation == 3 || orientation == 4;
        const bool mirrored = orientation == 2 || orientation == 3;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t y = first + i;
            std::uint8_t* out = dest + stride * i;
            std::memcpy(out, stored.row(from_bottom ? h - 1 - y : y), stored.stride());
            if (mirrored) MirrorRows(out, stride, w, 1);
        }
        return;
    }
    // Upright row y is stored column y (5, 6) or w - 1 - y (7, 8); upright
    // column x is stored row x (5, 8) or h - 1 - x (6, 7). The rows are
    // filled together, one stored row at a time, so that each stored row is
    // read as a short run of neighbouring pixels, not a column of far ones.
    const bool columns_from_right = orientation == 7 || orientation == 8;
    const bool rows_from_bottom = orientation == 6 || orientation == 7;
    for (std::int32_t sy = 0; sy < h; ++sy) {
        const std::int32_t x = rows_from_bottom ? h - 1 - sy : sy;
        const std::uint8_t* row = stored.row(sy);
        std::uint8_t* out = dest + static_cast<std::ptrdiff_t>(x) * 3;
        for (std::int32_t i = 0; i < count; ++i, out += stride) {
            const std::int32_t sx = columns_from_right ? w - 1 - (first + i) : first + i;
            const std::uint8_t* in = row + static_cast<std::ptrdiff_t>(sx) * 3;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

}  // namespace tavlora

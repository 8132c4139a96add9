/*
 * Works out the size and row order of a picture shown by its orientation; numbers outside 1 to 8
 * count as already upright.
 */
#include "formats/upright.h"

#include <algorithm>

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
        // With width 5, pixels 0 and 4 swap, then 1 and 3; pixel 2 stays.
        for (; left < right; left += 3, right -= 3) {
            std::swap(left[0], right[0]);
            std::swap(left[1], right[1]);
            std::swap(left[2], right[2]);
        }
    }
}

}  // namespace tavlora

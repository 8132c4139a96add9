// Rows mirrored in place, and which orientations stream (the turned ones
// are tested with TurnedTile).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "exif_segments.h"
#include "formats/upright.h"

using namespace tavlora;
using namespace tavlora::testing;

namespace {

// Every pixel different, so that any misplaced one shows.
RgbImage Numbered(std::int32_t w, std::int32_t h) {
    RgbImage image = MakeRgbImage(w, h, 0, "test");
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x * 7 + y * 13);
        }
    return image;
}

}  // namespace

TEST(MirrorRows, MirrorsEachRowInPlace) {
    for (std::int32_t w : {1, 2, 5}) {
        RgbImage rows = Numbered(w, 3);
        MirrorRows(rows.pixels.data(), static_cast<std::ptrdiff_t>(rows.stride()), w, 3);
        EXPECT_TRUE(rows.pixels == ShownUpright(Numbered(w, 3), 2).pixels) << w;
    }
}

TEST(UprightInStoredOrder, OnlyAsStoredAndMirroredRowsStream) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        EXPECT_EQ(UprightInStoredOrder(orientation), orientation <= 2) << orientation;
}

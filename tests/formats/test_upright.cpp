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

TEST(MirrorRows, MirrorsEachRowInPlace) {
    // Width 1 has nothing to swap, 2 swaps one pair, and 5 swaps two pairs around a middle pixel
    // that stays put.
    for (std::int32_t w : {1, 2, 5}) {
        RgbImage rows = NumberedPicture(w, 3);
        MirrorRows(rows.pixels.data(), static_cast<std::ptrdiff_t>(rows.stride()), w, 3);
        EXPECT_TRUE(rows.pixels == ShownUpright(NumberedPicture(w, 3), 2).pixels) << w;
    }
}

TEST(UprightInStoredOrder, OnlyAsStoredAndMirroredRowsStream) {
    // Orientations 3 to 8 reverse the order of the rows or exchange rows with columns; 1 and 2
    // keep each stored row in its place.
    for (int orientation = 1; orientation <= 8; ++orientation)
        EXPECT_EQ(UprightInStoredOrder(orientation), orientation <= 2) << orientation;
}

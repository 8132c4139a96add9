// Stored pixels placed upright: every orientation moves each pixel exactly
// where viewers show it, whichever rows are asked for at a time.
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

TEST(UprightRows, EveryOrientationInPiecesOfAnyHeight) {
    // Not square, odd on both sides, and rows wider than a piece is tall.
    const RgbImage stored = Numbered(7, 4);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const RgbImage expected = ShownUpright(stored, orientation);
        const TileSize size = UprightSize({stored.width, stored.height}, orientation);
        ASSERT_EQ(size, (TileSize{expected.width, expected.height})) << orientation;
        for (std::int32_t piece : {1, 3, size.height}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + ", pieces of " + std::to_string(piece));
            // Rows with room after them, as in a band: nothing beyond a row's
            // pixels may be written.
            const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(expected.stride()) + 6;
            std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height), 0xAB);
            for (std::int32_t y = 0; y < size.height; y += piece)
                UprightRows(stored, orientation, y, std::min(piece, size.height - y), out.data() + stride * y, stride);
            for (std::int32_t y = 0; y < size.height; ++y) {
                const std::uint8_t* row = out.data() + stride * y;
                EXPECT_TRUE(std::equal(row, row + expected.stride(), expected.row(y))) << "row " << y;
                EXPECT_EQ(row[expected.stride()], 0xAB) << "row " << y;
                EXPECT_EQ(row[stride - 1], 0xAB) << "row " << y;
            }
        }
    }
}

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

// The stored picture   a b c   shown as viewers show it, written out by
//                      d e f
// hand: the oracle of the other tests checked against the EXIF definitions.
TEST(UprightRows, MatchesTheExifDefinitionsOnASmallPicture) {
    struct Case {
        int orientation;
        std::int32_t width;
        const char* shown;  // upright rows, top first
    };
    const Case cases[] = {
        {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
        {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
    };
    RgbImage stored = MakeRgbImage(3, 2, 0, "test");
    const char* letters = "abcdef";
    for (std::size_t i = 0; i < 6; ++i) stored.pixels[i * 3] = static_cast<std::uint8_t>(letters[i]);
    for (const Case& c : cases) {
        const std::int32_t height = 6 / c.width;
        std::vector<std::uint8_t> out(18);
        UprightRows(stored, c.orientation, 0, height, out.data(), c.width * 3);
        const RgbImage oracle = ShownUpright(stored, c.orientation);
        std::string shown, by_oracle;
        for (std::size_t i = 0; i < 6; ++i) {
            shown += static_cast<char>(out[i * 3]);
            by_oracle += static_cast<char>(oracle.pixels[i * 3]);
        }
        EXPECT_EQ(shown, c.shown) << c.orientation;
        EXPECT_EQ(by_oracle, c.shown) << c.orientation;
        EXPECT_EQ(oracle.width, c.width) << c.orientation;
    }
}

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "canvas_join.h"
#include "join/layout.h"

using namespace tavlora;
using tavlora::testing::CopyRowClipped;

namespace {

std::vector<std::pair<std::int64_t, std::int64_t>> Walk(const std::vector<TileSize>& sizes, int cols, int rows,
                                                        bool by_columns) {
    PlacementWalk walk(cols, rows, by_columns);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const TileSize& s : sizes) {
        const Point p = walk.Place(s);
        out.emplace_back(p.x, p.y);
    }
    return out;
}

using Origins = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(PlacementWalk, EqualTilesFillTheGridInBothLayouts) {
    const std::vector<TileSize> sizes(12, {400, 300});
    const Origins rows = Walk(sizes, 4, 3, false);
    const Origins cols = Walk(sizes, 4, 3, true);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(rows[k], Origins::value_type(400 * (k % 4), 300 * (k / 4))) << k;
        EXPECT_EQ(cols[k], Origins::value_type(400 * (k / 3), 300 * (k % 3))) << k;
    }
    const Extent extent = CanvasExtent(sizes, 4, 3);
    EXPECT_EQ(extent.width, 1600);
    EXPECT_EQ(extent.height, 900);
}

TEST(PlacementWalk, UnevenTilesFollowTheLastTileOfEachLine) {
    const std::vector<TileSize> sizes{{100, 50}, {100, 80}, {120, 60}, {100, 70}};
    // Rows: the second row starts below the first row's LAST tile (80).
    EXPECT_EQ(Walk(sizes, 2, 2, false), (Origins{{0, 0}, {100, 0}, {0, 80}, {120, 80}}));
    // Columns: the second column starts right of the first column's last
    // tile (width 100 of position 1), and y follows heights.
    EXPECT_EQ(Walk(sizes, 2, 2, true), (Origins{{0, 0}, {0, 50}, {100, 0}, {100, 60}}));
    // Size: widths of positions 0..cols-1, heights of positions 0..rows-1,
    // whatever the layout.
    const Extent extent = CanvasExtent(sizes, 2, 2);
    EXPECT_EQ(extent.width, 200);
    EXPECT_EQ(extent.height, 130);
}

TEST(PlacementWalk, EmptyTilesTakeNoSpace) {
    // An empty tile as the last of a row: the next row starts at the same y.
    const std::vector<TileSize> sizes{{10, 5}, {0, 0}, {10, 5}, {10, 5}};
    EXPECT_EQ(Walk(sizes, 2, 2, false), (Origins{{0, 0}, {10, 0}, {0, 0}, {10, 0}}));
    EXPECT_EQ(Walk(sizes, 2, 2, true), (Origins{{0, 0}, {0, 5}, {0, 0}, {0, 5}}));
}

TEST(PlacementWalk, SingleLineGrids) {
    const std::vector<TileSize> sizes{{3, 1}, {4, 2}, {5, 3}};
    EXPECT_EQ(Walk(sizes, 3, 1, false), (Origins{{0, 0}, {3, 0}, {7, 0}}));
    EXPECT_EQ(Walk(sizes, 1, 3, false), (Origins{{0, 0}, {0, 1}, {0, 3}}));
    EXPECT_EQ(Walk(sizes, 1, 3, true), (Origins{{0, 0}, {0, 1}, {0, 3}}));
    EXPECT_EQ(Walk(sizes, 3, 1, true), (Origins{{0, 0}, {3, 0}, {7, 0}}));
}

TEST(CanvasExtent, SumsIn64Bits) {
    const std::vector<TileSize> sizes(40000, {65535, 65535});
    const Extent extent = CanvasExtent(sizes, 40000, 3);
    EXPECT_EQ(extent.width, 40000LL * 65535);
    EXPECT_EQ(extent.height, 3LL * 65535);
}

// Canvas 4 x 3, each pixel (r, g, b) = (0, 0, 0); a row of 3 pixels coloured
// 1, 2, 3 is copied at various places.
TEST(CopyRowClipped, DropsWhatFallsOutside) {
    struct Case {
        std::int64_t x, y;
        std::vector<int> row1;  // red values of canvas row 1 afterwards
    };
    const Case cases[] = {
        {0, 1, {1, 2, 3, 0}},
        {1, 1, {0, 1, 2, 3}},
        {2, 1, {0, 0, 1, 2}},   // cut at the right edge
        {-1, 1, {2, 3, 0, 0}},  // cut at the left edge
        {4, 1, {0, 0, 0, 0}},  // wholly right of the canvas
        {-3, 1, {0, 0, 0, 0}},
        {0, 3, {0, 0, 0, 0}},  // below the last row
        {0, -1, {0, 0, 0, 0}},
        {1LL << 40, 1, {0, 0, 0, 0}},
    };
    const std::uint8_t src[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    for (const Case& c : cases) {
        RgbImage canvas = MakeRgbImage(4, 3, 0, "canvas");
        CopyRowClipped(canvas, src, 3, c.x, c.y);
        std::vector<int> row1;
        for (int x = 0; x < 4; ++x) row1.push_back(canvas.row(1)[x * 3]);
        EXPECT_EQ(row1, c.row1) << c.x << "," << c.y;
        for (int y : {0, 2})
            for (int i = 0; i < 12; ++i) EXPECT_EQ(canvas.row(y)[i], 0) << "row " << y << " touched at " << c.x;
        // The three channels travel together.
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(canvas.row(1)[x * 3 + 1], canvas.row(1)[x * 3]);
            EXPECT_EQ(canvas.row(1)[x * 3 + 2], canvas.row(1)[x * 3]);
        }
    }
}

}  // namespace

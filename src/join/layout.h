// Where the tiles go: pure functions of the tile sizes, apart from the pixels.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "formats/image.h"

namespace tavlora {

struct Extent {
    std::int64_t width = 0;
    std::int64_t height = 0;
    auto operator<=>(const Extent&) const = default;
};

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    auto operator<=>(const Point&) const = default;
};

// Size of the joined picture: the widths of list positions 0..cols-1 and the
// heights of positions 0..rows-1, whatever the layout. `first` holds the
// sizes of at least max(cols, rows) first positions.
Extent CanvasExtent(std::span<const TileSize> first, std::int32_t cols, std::int32_t rows);

// The placement walk over list positions 0, 1, 2, ... Row by row: a row
// starts at x 0, each tile moves x by its width, and after the row's last
// tile y moves by that last tile's height. Column by column the same with
// x and y, widths and heights exchanged. Offsets are 64-bit, so nothing
// wraps however large the tiles.
class PlacementWalk {
public:
    PlacementWalk(std::int32_t cols, std::int32_t rows, bool by_columns);
    // Origin of the next tile, of the given size; advances the walk.
    Point Place(TileSize size);

private:
    std::int32_t line_length_;  // tiles per row (or per column)
    bool by_columns_;
    std::int64_t index_ = 0;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
};

}  // namespace tavlora

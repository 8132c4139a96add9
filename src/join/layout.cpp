#include "join/layout.h"

#include <algorithm>

namespace tavlora {

Extent CanvasExtent(std::span<const TileSize> first, std::int32_t cols, std::int32_t rows) {
    Extent extent;
    for (std::int32_t k = 0; k < cols; ++k) extent.width += first[static_cast<std::size_t>(k)].width;
    for (std::int32_t k = 0; k < rows; ++k) extent.height += first[static_cast<std::size_t>(k)].height;
    return extent;
}

PlacementWalk::PlacementWalk(std::int32_t cols, std::int32_t rows, bool by_columns)
    : line_length_(by_columns ? rows : cols), by_columns_(by_columns) {}

Point PlacementWalk::Place(TileSize size) {
    const std::int64_t pos = index_ % line_length_;
    // `along` moves with every tile, `across` after each row (column).
    std::int64_t& along = by_columns_ ? y_ : x_;
    std::int64_t& across = by_columns_ ? x_ : y_;
    if (pos == 0) along = 0;
    const Point origin{x_, y_};
    along += by_columns_ ? size.height : size.width;
    // Only the line's last tile decides how far the next line starts.
    if (pos == line_length_ - 1) across += by_columns_ ? size.width : size.height;
    ++index_;
    return origin;
}

}  // namespace tavlora

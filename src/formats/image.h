// A 24-bit picture in memory: rows from the top down, each row width x 3 bytes
// in the order red, green, blue, without padding.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavlora {

// A picture's size as its file's header gives it.
struct TileSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    auto operator<=>(const TileSize&) const = default;
};

struct RgbImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t stride() const { return static_cast<std::size_t>(width) * 3; }
    std::uint8_t* row(std::int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(std::int32_t y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
};

// Makes a picture of width x height pixels filled with one grey level.
// Sizes are computed in 64 bits; a size that cannot be held throws JoinError
// naming `what` (the file or "canvas") and the cause.
RgbImage MakeRgbImage(std::int32_t width, std::int32_t height, std::uint8_t fill, const std::string& what);

}  // namespace tavlora

// BMP tiles: our own reader for the Windows bitmap variants (core header and
// information headers of 40 bytes and more; 1, 4, 8, 16, 24, 32 bits per
// pixel; uncompressed, bit fields, RLE4, RLE8; bottom-up and top-down).
// Colour-table entries are resolved to RGB, alpha is ignored. An empty file is
// a picture of 0 x 0 pixels. Every bad header field has its own cause in the
// JoinError it throws; all sizes are checked in 64 bits before allocating.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "join/image.h"

namespace tavlora {

RgbImage ReadBmp(std::span<const std::uint8_t> data, const std::string& path);

}  // namespace tavlora

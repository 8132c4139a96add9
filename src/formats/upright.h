// Pictures placed upright: the stored pixels of a photo mirrored or turned
// exactly (each pixel moved, none resampled) as its EXIF orientation asks
// (1..8, formats/jpeg/exif_orientation.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image.h"

namespace tavlora {

// The size shown: orientations 5 to 8 exchange width and height.
TileSize UprightSize(TileSize stored, int orientation);

// Whether the upright rows come from the stored rows one by one in order
// (1 as they are, 2 each mirrored), so that a decoder can stream them.
bool UprightInStoredOrder(int orientation);

// Mirrors `count` rows of `width` RGB pixels, one every `stride` bytes, left
// to right in place.
void MirrorRows(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count);

}  // namespace tavlora

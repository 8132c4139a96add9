// The orientation that a photo's EXIF data asks viewers to show it in: the
// tag 0x0112 of the first picture directory (IFD0) of the TIFF structure in
// an APP1 "Exif" segment, in either byte order. Values as EXIF numbers them:
// 1 as stored, 2 mirrored left to right, 3 turned 180 degrees, 4 mirrored
// top to bottom, 5 transposed (mirrored along the top-left to bottom-right
// diagonal), 6 to be turned 90 degrees clockwise, 7 transverse (mirrored
// along the other diagonal), 8 to be turned 90 degrees anticlockwise.
#pragma once

#include <cstdint>
#include <span>

namespace tavlora {

// Whether an APP1 segment's payload (the bytes after its length) is EXIF
// data: it begins with "Exif" and two zero bytes.
bool IsExifPayload(std::span<const std::uint8_t> payload);

// The orientation, 1..8, that `payload` holds; 1 for anything else: no EXIF
// data, a structure that ends early or points outside the segment, a tag of
// the wrong type or count, a value outside 1..8. Reads only inside `payload`
// and only IFD0 (no directory links are followed), so its work is bounded by
// one directory of at most 65535 entries.
std::uint8_t ExifOrientation(std::span<const std::uint8_t> payload);

}  // namespace tavlora

// EXIF data for tests: the APP1 payload that gives a photo its orientation,
// laid out as cameras write it, and a JPEG file with such a segment.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/image.h"

namespace tavlora::testing {

enum class ByteOrder { Intel, Motorola };  // "II" little-endian, "MM" big-endian

// "Exif\0\0", the TIFF header and an IFD0 of a few entries (as a camera
// writes: make, orientation as one SHORT, resolution), its link to an IFD1,
// and the make's text after it.
std::vector<std::uint8_t> ExifPayload(std::uint16_t orientation, ByteOrder order = ByteOrder::Intel);

// `jpeg` with an APP1 segment holding `payload` right after its SOI marker.
std::vector<std::uint8_t> WithApp1(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> payload);

// A picture whose every pixel differs from every other (its coordinates in
// its channels), so that any pixel put in the wrong place shows.
RgbImage NumberedPicture(std::int32_t width, std::int32_t height);

// The picture that viewers show for stored pixels `stored` with `orientation`
// (1..8), worked out pixel by pixel from where EXIF says the stored first row
// and first column go.
RgbImage ShownUpright(const RgbImage& stored, int orientation);

// The stored pixels that a camera holding the picture `upright` the other
// way round writes with `orientation`: ShownUpright of them gives `upright`.
RgbImage StoredFor(const RgbImage& upright, int orientation);

}  // namespace tavlora::testing

// Colour profiles made with Little CMS for the tests, pictures shown through
// them, and JPEG files that carry them: apart from the program's own colour
// and marker code, as the reference for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/image.h"

namespace tavlora::testing {

enum class TestProfile {
    Srgb,          // Little CMS's own sRGB
    AdobeLike,     // Adobe RGB (1998) primaries, D65, gamma 2.2
    ProPhotoLike,  // ProPhoto primaries, D50, gamma 1.8
    WideGamma,     // sRGB primaries with gamma 1.4: close gamut, other tones
    // AdobeLike's colours through tables (to Lab and back) rather than
    // curves and a matrix, as printer and camera profiles hold them.
    AdobeLikeTables,
};

// The profile's bytes. With `curve_points` (up to 32000, which Little CMS
// reads back), its tone curves are tables of that many points: 6 bytes a
// point, 30000 points make 180 KB.
std::vector<std::uint8_t> MakeProfile(TestProfile which, std::uint32_t curve_points = 0);

// `picture`, whose numbers are in `from`, converted into `to` (an empty
// profile is sRGB) with relative colorimetric and black-point compensation.
RgbImage Converted(const RgbImage& picture, std::span<const std::uint8_t> from, std::span<const std::uint8_t> to);

// The APP2 payloads of an ICC profile cut `chunk_bytes` at a time, numbered
// from 1 with their count.
std::vector<std::vector<std::uint8_t>> IccChunks(std::span<const std::uint8_t> profile,
                                                 std::size_t chunk_bytes = 65519);

// `jpeg` with APP2 segments of these payloads right after its JFIF segment.
std::vector<std::uint8_t> WithApp2(std::span<const std::uint8_t> jpeg,
                                   const std::vector<std::vector<std::uint8_t>>& payloads);

// The payloads of the APP2 segments of `jpeg`, in file order, and where the
// first one starts (0 when there is none).
std::vector<std::vector<std::uint8_t>> App2Payloads(std::span<const std::uint8_t> jpeg, std::size_t* first = nullptr);

// `jpeg` without its APP2 segments.
std::vector<std::uint8_t> WithoutApp2(std::span<const std::uint8_t> jpeg);

// The part of `picture` at (x, y) of width x height.
RgbImage Cropped(const RgbImage& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// The mean of the absolute differences of all samples.
double MeanDifference(const RgbImage& a, const RgbImage& b);

}  // namespace tavlora::testing

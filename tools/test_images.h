// Makers of pictures for tests, benchmarks and demos: JPEG files with a chosen
// number of components, BMP files in the variants that readers meet, and
// numbered, visibly different tiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "formats/image.h"

namespace tavlora::testimages {

// Thrown when a picture cannot be made as asked (bad options, libjpeg error).
class TestImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- JPEG ---------------------------------------------------------------

// What the samples handed to EncodeJpegSamples are, and how they are stored.
enum class JpegColour {
    Grey,  // 1 sample per pixel, stored as a grayscale file
    Rgb,   // 3 samples, stored as YCbCr
    Cmyk,  // 4 samples, stored as CMYK with an Adobe marker
    Ycck,  // 4 samples (CMYK), stored as YCCK with an Adobe marker
    Two,   // 2 samples of no known colour space, stored as they are
};

struct JpegOptions {
    int quality = 90;
    bool progressive = false;
};

// `samples` holds width x height pixels of 1 to 4 samples (see JpegColour),
// rows from the top down without padding.
std::vector<std::uint8_t> EncodeJpegSamples(std::span<const std::uint8_t> samples, std::int32_t width,
                                            std::int32_t height, JpegColour colour, const JpegOptions& options = {});

std::vector<std::uint8_t> EncodeJpeg(const RgbImage& image, const JpegOptions& options = {});

// --- BMP ----------------------------------------------------------------

enum class BmpHeader {
    Core,  // 12-byte header, 3-byte colour-table entries
    Info,  // 40-byte header
    V4,    // 108-byte header, masks inside
    V5,    // 124-byte header, masks inside
};

enum class BmpCompression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

struct BmpOptions {
    int bits = 24;  // 1, 4, 8, 16, 24 or 32
    BmpHeader header = BmpHeader::Info;
    BmpCompression compression = BmpCompression::Rgb;
    bool top_down = false;
    // Red, green, blue and alpha masks for the bit-field compressions and for
    // 16/32-bit pictures; all zero means 5-5-5 (16 bits) or 8-8-8 (32 bits).
    std::array<std::uint32_t, 4> masks{};
    // Colour-table pictures: false writes every one of the 2^bits entries and
    // a colour count of 0, true only the colours used and their count.
    bool exact_colour_count = true;
    // Run-length pictures: literal stretches as absolute runs (else every
    // pixel goes into an encoded run).
    bool absolute_runs = true;
};

// Encodes `image` exactly as asked. Pictures of 8 bits or fewer get a colour
// table of their colours in order of first appearance (TestImageError when
// there are more than 2^bits). Channels of bit-field pictures are reduced to
// their mask widths, so only values that survive that round trip come back
// unchanged (0 and 255 always do).
std::vector<std::uint8_t> EncodeBmp(const RgbImage& image, const BmpOptions& options = {});

// Little-endian field patches for building damaged files.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// --- Pictures -----------------------------------------------------------

RgbImage MakeSolid(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Smooth diagonal colour ramps that depend on `seed`; survive JPEG coding
// with small errors.
RgbImage MakeGradient(std::int32_t width, std::int32_t height, std::uint32_t seed);

// A photo-like picture: smooth shading, hard-edged shapes and fine grain in
// every channel, so that every decoder setting shows in its pixels.
RgbImage MakePhotoLike(std::int32_t width, std::int32_t height, std::uint32_t seed);

// A tile for demos and benchmarks: a colour of its own, a darker border and
// `number` drawn large in block digits. Cost is a few operations per pixel.
RgbImage MakeNumberedTile(std::int32_t width, std::int32_t height, int number);

// A tile that compresses like a camera photo (about 0.4 bytes per pixel at
// JPEG quality 92): a fractal texture of soft shapes down to fine detail, in
// colours of its own, with a sensor-like grain. Different for each `seed`;
// a few dozen operations per pixel.
RgbImage MakePhotoTile(std::int32_t width, std::int32_t height, std::uint32_t seed);

// An ICC profile made with Little CMS with the primaries and white point of
// Adobe RGB (1998) and a gamma of 2.2: a wide-gamut camera profile.
std::vector<std::uint8_t> MakeAdobeRgbLikeProfile();

}  // namespace tavlora::testimages

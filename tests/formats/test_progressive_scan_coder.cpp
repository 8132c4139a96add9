// Each scan coded from the coefficient store is byte for byte the scan that
// libjpeg writes, tables and header included.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_scan_coder.h"
#include "formats/jpeg/progressive_script.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using Bytes = std::vector<std::uint8_t>;
namespace ref = tavlora::testing;

namespace {

// Noise gives the largest coefficients (the longest codes, many 0xFF bytes
// to stuff); grey noise leaves chroma empty (long end-of-band runs); a photo
// mixes both; a solid picture codes almost nothing.
RgbImage Picture(int kind, std::int32_t w, std::int32_t h, unsigned seed) {
    switch (kind) {
        case 0: return testimages::MakePhotoLike(w, h, seed);
        case 1: return testimages::MakeSolid(w, h, 200, 30, 90);
        default: break;
    }
    RgbImage image = MakeRgbImage(w, h, 0, "noise");
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        const auto v = static_cast<std::uint8_t>(random());
        image.pixels[i] = v;
        image.pixels[i + 1] = kind == 3 ? v : static_cast<std::uint8_t>(random());
        image.pixels[i + 2] = kind == 3 ? v : static_cast<std::uint8_t>(random());
    }
    return image;
}

const char* kKinds[] = {"photo", "solid", "noise", "grey noise"};

// The bytes of scan `n` in libjpeg's file: its tables, header and data.
Bytes ReferenceScan(const Bytes& file, std::size_t n) {
    const std::vector<ref::JpegSegment> segments = ref::JpegSegments(file);
    std::size_t from = 0;
    std::size_t seen = 0;
    for (const ref::JpegSegment& s : segments) {
        if (s.marker == 0xC2) from = s.end;
        if (s.marker != 0xDA) continue;
        if (seen++ == n) return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(s.end));
        from = s.end;
    }
    ADD_FAILURE() << "libjpeg's file has no scan " << n;
    return {};
}

ProgressiveCoefficients Quantised(const RgbImage& image, int quality, const ProgressiveScript& script) {
    ProgressiveCoefficients coefficients(script);
    QuantiseJpegBand({image.width, image.height, quality}, 0, image.pixels.data(),
                     static_cast<std::ptrdiff_t>(image.stride()), image.height, "out.jpg",
                     [&](std::int32_t row, std::int32_t column, const std::int16_t* const* blocks) {
                         coefficients.TakeMcu(row, column, blocks);
                     });
    return coefficients;
}

TEST(ProgressiveScanCoder, EveryScanIsLibjpegs) {
    struct Size {
        std::int32_t w, h;
    };
    // One pixel; off the 16-pixel MCU both ways (padding blocks in the DC
    // scans, a luminance block column and row that the AC scans leave out);
    // whole MCUs; several MCU rows and columns.
    const Size sizes[] = {{1, 1}, {9, 7}, {17, 33}, {32, 16}, {47, 61}, {100, 3}};
    for (int kind = 0; kind < 4; ++kind) {
        for (const Size s : sizes) {
            const RgbImage image = Picture(kind, s.w, s.h, static_cast<unsigned>(s.w * 31 + s.h));
            for (const int quality : {1, 30, 75, 95, 100}) {
                const Bytes reference = ref::LibjpegEncode(image, quality, true);
                const ProgressiveScript script = OutputProgressiveScript(s.w, s.h, quality, "out.jpg");
                ASSERT_EQ(script.scans.size(), 10u);
                const ProgressiveCoefficients coefficients = Quantised(image, quality, script);
                for (std::size_t n = 0; n < script.scans.size(); ++n) {
                    SCOPED_TRACE(::testing::Message() << kKinds[kind] << " " << s.w << " x " << s.h << ", quality "
                                                      << quality << ", scan " << n);
                    ASSERT_TRUE(CodeProgressiveScan(script, coefficients, script.scans[n], "out.jpg") ==
                                ReferenceScan(reference, n));
                }
            }
        }
    }
}

}  // namespace

// JPEG tiles as the join draws them, byte for byte against libjpeg itself
// run with the join's decoder settings, on photo-like pictures where every
// setting shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_join.h"
#include "formats/bmp/bmp_reader.h"
#include "join_fixture.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
namespace ti = tavlora::testimages;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::int32_t kWidth = 61, kHeight = 47;  // no whole number of blocks either way

// Where two pictures first differ, and in how many bytes.
std::string Difference(const RgbImage& got, const RgbImage& want) {
    // This check has to come first: the loop below indexes both pictures by the length of `want`,
    // so a smaller `got` would be read past its end.
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    std::size_t count = 0, first = 0;
    // Walking from the last byte to the first leaves the lowest differing offset in `first`. The
    // test runs before the decrement, so the unsigned index ends at 0 without wrapping, and an
    // empty picture skips the loop.
    for (std::size_t i = want.pixels.size(); i-- > 0;)
        if (got.pixels[i] != want.pixels[i]) {
            ++count;
            first = i;
        }
    if (count == 0) return "";
    // Pixels are three bytes each with no padding between rows, and the position is worked out
    // with kWidth, so it holds only for pictures of that width. Offset 200 is pixel 66, reported
    // as x 5, y 1.
    const std::size_t pixel = first / 3;
    return std::to_string(count) + " bytes differ, the first at x " + std::to_string(pixel % kWidth) + ", y " +
           std::to_string(pixel / kWidth) + ": " + std::to_string(got.pixels[first]) + " instead of " +
           std::to_string(want.pixels[first]);
}

// Turns RGB pixels into raw samples for the encoder: one byte a pixel for 1 component, four for 4.
// Any other count gives an empty result.
Bytes Samples(const RgbImage& picture, int components) {
    Bytes samples;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
        const std::uint8_t* p = &picture.pixels[i];
        // The weights add up to 10, so the sum divided by 10 stays within 0 to 255.
        if (components == 1) samples.push_back(static_cast<std::uint8_t>((p[0] * 3 + p[1] * 5 + p[2] * 2) / 10));
        // The fourth sample follows green inversely and stays between 128 and 255: green 100 gives
        // 205.
        if (components == 4) samples.insert(samples.end(), {p[0], p[1], p[2], static_cast<std::uint8_t>(255 - p[1] / 2)});
    }
    return samples;
}

// The file up to the start of its second scan: a progressive picture whose
// later scans are missing, where block smoothing takes effect.
Bytes WithFirstScanOnly(const Bytes& file) {
    // The index counts from 0, so 1 is the second scan. The file needs at least two, which is why
    // only progressive files are passed in.
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(FindSegment(file, 0xDA, 1).start));
}

class TileDecodingTest : public FakeJoinTest {};

TEST_F(TileDecodingTest, JoinedPixelsAreWhatLibjpegDecodesWithTheJoinSettings) {
    const RgbImage photo = ti::MakePhotoLike(kWidth, kHeight, 11);
    const Bytes grey = Samples(photo, 1), cmyk = Samples(photo, 4);
    const Bytes progressive = ti::EncodeJpeg(photo, {.quality = 85, .progressive = true});
    const Bytes grey_progressive =
        ti::EncodeJpegSamples(grey, kWidth, kHeight, ti::JpegColour::Grey, {.quality = 85, .progressive = true});
    const Bytes baseline = ti::EncodeJpeg(photo, {.quality = 85});
    struct Case {
        const char* what;
        Bytes file;
    };
    // The incomplete files go to the reference and the join alike, so these cases compare how
    // missing data is filled in.
    const Case cases[] = {
        {"colour", baseline},
        {"colour, progressive", progressive},
        {"grey", ti::EncodeJpegSamples(grey, kWidth, kHeight, ti::JpegColour::Grey, {.quality = 85})},
        {"grey, progressive", grey_progressive},
        {"CMYK", ti::EncodeJpegSamples(cmyk, kWidth, kHeight, ti::JpegColour::Cmyk, {.quality = 85})},
        {"YCCK, progressive",
         ti::EncodeJpegSamples(cmyk, kWidth, kHeight, ti::JpegColour::Ycck, {.quality = 85, .progressive = true})},
        {"colour, progressive, first scan only", WithFirstScanOnly(progressive)},
        {"grey, progressive, first scan only", WithFirstScanOnly(grey_progressive)},
        {"colour, cut inside its scan", Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(
                                                                                        baseline.size() * 2 / 3))},
    };
    job.input_folder = "/in/";
    job.output_name = "/out/tile.bmp";
    // With a single place in the grid, the output is the tile alone and can be compared whole.
    job.rows = job.columns = 1;
    // BMP keeps the decoded pixels exactly; a JPEG output would add its own loss.
    job.format = ImageFormat::Bmp;
    for (const Case& c : cases) {
        const RgbImage want = LibjpegDecode(c.file);
        fs.AddFile("/in/tile.jpg", c.file);
        for (const bool streaming : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (streaming ? ", band by band where possible" : ", on a canvas"));
            // Both joins write the same output path, so a failed one must end the test here,
            // before a picture left by an earlier round is read as its result.
            ASSERT_EQ((streaming ? JoinImages : JoinOnCanvas)(job, context).result, JoinResult::Done);
            const RgbImage got = ReadBmp(fs.Contents("/out/tile.bmp"), "tile.bmp");
            EXPECT_EQ(Difference(got, want), "");
        }
    }
}

}  // namespace

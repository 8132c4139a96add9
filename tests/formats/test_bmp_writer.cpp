/*
 * Checks the BMP writer from both ends: a small picture against its exact bytes, and pictures of
 * several sizes written to a MemorySink and read back with the reader. The size arithmetic is
 * tested apart from the writing, because the whole file's length must fit a 32-bit header field. A
 * picture past that limit must be refused while the sink is still empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "expect_join_error.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using tavlora::testing::ExpectJoinError;

namespace {

// The bytes count from 1 to 18, so each value tells its place: the top row holds 1 to 9, the
// bottom row 10 to 18. A swapped channel or row then shows directly in the written bytes.
RgbImage Picture3x2() {
    RgbImage image = MakeRgbImage(3, 2, 0, "test");
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i + 1);
    return image;
}

}  // namespace

TEST(WriteBmp, WritesTheExactBytesOfA3x2Picture) {
    MemorySink sink;
    WriteBmp(sink, Picture3x2(), "out.bmp");
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0,  // file size 54 + 12 * 2
        0, 0, 0, 0,             // reserved
        54, 0, 0, 0,            // pixel data offset
        40, 0, 0, 0,            // information header size
        3, 0, 0, 0,             // width
        2, 0, 0, 0,             // height, positive: bottom-up
        1, 0, 24, 0,            // planes, bits per pixel
        0, 0, 0, 0,             // no compression
        24, 0, 0, 0,            // pixel data size
        0, 0, 0, 0, 0, 0, 0, 0,  // resolutions
        0, 0, 0, 0, 0, 0, 0, 0,  // colours used, important colours
        // bottom row first, blue-green-red, padded from 9 to 12 bytes
        12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,
        3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,
    };
    EXPECT_EQ(sink.bytes(), expected);
}

TEST(WriteBmp, ReadsBackUnchanged) {
    // Widths 1 and 5 need one padding byte a row (3 to 4, 15 to 16), width 4 needs none (12), and
    // 0x0 has no pixel data at all.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {4, 3}, {5, 7}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const RgbImage original = testimages::MakeGradient(w, h, 3);
        MemorySink sink;
        WriteBmp(sink, original, "out.bmp");
        const RgbImage back = ReadBmp(sink.bytes(), "out.bmp");
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.pixels, original.pixels);
    }
}

TEST(BmpRowBytes, PadsThreeBytesPerPixelToFour) {
    // The largest width gives 3 * 2147483647 = 6442450941, rounded up to 6442450944, which needs a
    // 64-bit result.
    const std::pair<std::int32_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {65500, 196500}, {2147483647, 6442450944},
    };
    for (const auto& [width, bytes] : cases) EXPECT_EQ(BmpRowBytes(width), bytes) << "width " << width;
}

TEST(BmpOutputFits, StopsWhereTheFileSizeFieldWouldWrap) {
    struct Case {
        std::int32_t width, height;
        bool fits;
    };
    // Header and pixels together may reach 4294967295: 4294967240 + 54 = 4294967294 fits,
    // 4294967244 + 54 = 4294967298 does not. A negative side counts as not fitting.
    const Case cases[] = {
        {0, 0, true},
        {1, 1073741810, true},   // 54 + 4 * H = 4294967294
        {1, 1073741811, false},  // 4294967298 would wrap to 2
        {1431655746, 1, true},   // one row of 4294967240 bytes
        {1431655747, 1, false},  // 4294967244 bytes
        {65500, 65500, false},   // 12870750000 bytes
        {37800, 37800, true},    // 4286520000 bytes
        {-1, 10, false},
        {10, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BmpOutputFits(c.width, c.height), c.fits) << c.width << " x " << c.height;
}

TEST(WriteBmp, RefusesAPictureTooLargeForTheFormatBeforeWritingAnything) {
    // The refusal must come from the sizes alone: this canvas has no pixels.
    RgbImage huge;
    huge.width = 1431655747;
    huge.height = 1;
    MemorySink sink;
    const JoinError e = ExpectJoinError([&] { WriteBmp(sink, huge, "/out/joined.bmp"); });
    EXPECT_EQ(e.path(), "/out/joined.bmp");
    EXPECT_NE(e.cause().find("does not fit in a BMP file"), std::string::npos) << e.cause();
    EXPECT_TRUE(sink.bytes().empty());
    // Making the header alone must refuse as well, without a sink or pixels.
    EXPECT_THROW(MakeBmpHeader(65500, 65500, "x.bmp"), JoinError);
}

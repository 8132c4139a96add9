#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "counting_file.h"
#include "expect_join_error.h"
#include "formats/bmp/bmp_reader.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using tavlora::testing::CountingFile;
using tavlora::testing::ExpectJoinError;
using testimages::BmpCompression;
using testimages::BmpHeader;
using testimages::BmpOptions;
using testimages::Put16;
using testimages::Put32;
using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

namespace {

RgbImage FromRows(const std::vector<std::vector<Rgb>>& rows) {
    RgbImage image = MakeRgbImage(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), 0,
                                  "expected");
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            for (std::size_t c = 0; c < 3; ++c) image.row(static_cast<std::int32_t>(y))[x * 3 + c] = rows[y][x][c];
    return image;
}

constexpr Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, Y{255, 255, 0},
    C{0, 255, 255}, M{255, 0, 255};

// Eight colours that every variant holds exactly (0 and 255 survive any
// channel width), 7 pixels wide so that rows need padding and nibbles split,
// with repeated and unrepeated stretches for both kinds of runs.
RgbImage EightColours() {
    return FromRows({
        {R, R, R, R, G, B, W},
        {K, K, K, K, K, K, K},
        {Y, C, M, Y, C, M, R},
        {W, W, G, G, W, W, B},
        {B, R, B, R, B, R, B},
    });
}

RgbImage TwoColours() {
    constexpr Rgb P{10, 20, 30}, Q{200, 100, 50};
    return FromRows({
        {P, P, Q, P, Q, Q, P, Q, P},
        {Q, Q, Q, Q, Q, Q, Q, Q, P},
        {P, Q, P, Q, P, Q, P, Q, P},
    });
}

void ExpectSame(const RgbImage& got, const RgbImage& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (std::int32_t y = 0; y < want.height; ++y)
        for (std::int32_t x = 0; x < want.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(got.row(y)[x * 3 + c], want.row(y)[x * 3 + c]) << "pixel " << x << "," << y << " channel " << c;
}

// A file with a 40-byte header, written field by field: `extra` are 32-bit
// values right after the header (bit-field masks), then the colour table.
Bytes RawBmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
             const std::vector<std::uint32_t>& extra, const std::vector<Rgb>& palette, const Bytes& pixels) {
    const std::uint32_t offset = static_cast<std::uint32_t>(54 + extra.size() * 4 + palette.size() * 4);
    Bytes f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, static_cast<std::uint32_t>(offset + pixels.size()));
    Put32(f, 10, offset);
    Put32(f, 14, 40);
    Put32(f, 18, static_cast<std::uint32_t>(width));
    Put32(f, 22, static_cast<std::uint32_t>(height));
    Put16(f, 26, 1);
    Put16(f, 28, bits);
    Put32(f, 30, compression);
    Put32(f, 46, static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < extra.size(); ++i) Put32(f, 54 + 4 * i, extra[i]);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::size_t at = 54 + extra.size() * 4 + i * 4;
        f[at] = palette[i][2];
        f[at + 1] = palette[i][1];
        f[at + 2] = palette[i][0];
    }
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

}  // namespace

TEST(ReadBmp, EveryVariantDecodesToTheSamePixels) {
    struct Case {
        const char* name;
        BmpOptions options;
        bool two_colours = false;
    };
    const std::array<std::uint32_t, 4> rgb565{0xF800, 0x07E0, 0x001F, 0};
    const Case cases[] = {
        {"1 bpp", {.bits = 1}, true},
        {"1 bpp, all 2 table entries, colour count 0", {.bits = 1, .exact_colour_count = false}, true},
        {"1 bpp core header", {.bits = 1, .header = BmpHeader::Core}, true},
        {"4 bpp", {.bits = 4}},
        {"4 bpp top-down", {.bits = 4, .top_down = true}},
        {"4 bpp core header", {.bits = 4, .header = BmpHeader::Core}},
        {"8 bpp", {.bits = 8}},
        {"8 bpp, all 256 table entries, colour count 0", {.bits = 8, .exact_colour_count = false}},
        {"8 bpp core header", {.bits = 8, .header = BmpHeader::Core}},
        {"8 bpp top-down V5 header", {.bits = 8, .header = BmpHeader::V5, .top_down = true}},
        {"RLE8 with absolute runs", {.bits = 8, .compression = BmpCompression::Rle8}},
        {"RLE8 encoded runs only", {.bits = 8, .compression = BmpCompression::Rle8, .absolute_runs = false}},
        {"RLE4 with absolute runs", {.bits = 4, .compression = BmpCompression::Rle4}},
        {"RLE4 encoded runs only", {.bits = 4, .compression = BmpCompression::Rle4, .absolute_runs = false}},
        {"RLE8 V4 header", {.bits = 8, .header = BmpHeader::V4, .compression = BmpCompression::Rle8}},
        {"16 bpp default 5-5-5", {.bits = 16}},
        {"16 bpp 5-6-5 bit fields", {.bits = 16, .compression = BmpCompression::BitFields, .masks = rgb565}},
        {"16 bpp 5-6-5 bit fields in a V4 header, top-down",
         {.bits = 16, .header = BmpHeader::V4, .compression = BmpCompression::BitFields, .top_down = true,
          .masks = rgb565}},
        {"16 bpp 4-4-4-4 alpha bit fields",
         {.bits = 16, .compression = BmpCompression::AlphaBitFields, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}}},
        {"24 bpp", {.bits = 24}},
        {"24 bpp top-down", {.bits = 24, .top_down = true}},
        {"24 bpp core header", {.bits = 24, .header = BmpHeader::Core}},
        {"24 bpp V4 header", {.bits = 24, .header = BmpHeader::V4}},
        {"24 bpp V5 header", {.bits = 24, .header = BmpHeader::V5}},
        {"32 bpp", {.bits = 32}},
        {"32 bpp top-down", {.bits = 32, .top_down = true}},
        {"32 bpp bit fields, channels swapped",
         {.bits = 32, .compression = BmpCompression::BitFields, .masks = {0x0000FF, 0x00FF00, 0xFF0000, 0}}},
        {"32 bpp 10-10-10 bit fields",
         {.bits = 32, .compression = BmpCompression::BitFields, .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0}}},
        {"32 bpp V5 header with an alpha mask",
         {.bits = 32, .header = BmpHeader::V5, .compression = BmpCompression::BitFields,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}},
        {"32 bpp alpha bit fields",
         {.bits = 32, .compression = BmpCompression::AlphaBitFields,
          .masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage want = c.two_colours ? TwoColours() : EightColours();
        const Bytes file = testimages::EncodeBmp(want, c.options);
        ExpectSame(ReadBmp(file, "tile.bmp"), want);
    }
}

TEST(ReadBmp, EmptyFilesAndEmptyPicturesHaveNoPixels) {
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t width, height;
    };
    Bytes no_width = testimages::EncodeBmp(EightColours(), {.bits = 24});
    Put32(no_width, 18, 0);
    Bytes no_height = testimages::EncodeBmp(EightColours(), {.bits = 8, .compression = BmpCompression::Rle8});
    Put32(no_height, 22, 0);
    const Case cases[] = {
        {"0-byte file", {}, 0, 0},
        {"width 0", no_width, 0, 5},
        {"height 0, run-length", no_height, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage image = ReadBmp(c.file, "empty.bmp");
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(ReadBmp, Rle8EndOfLineDeltaEndOfBitmapAndClipping) {
    const Rgb unset{9, 9, 9};
    const Bytes data = {
        2, 1,                 // bottom row: two pixels of entry 1
        0, 3, 2, 3, 2, 0,     // absolute run of three, padded; its third pixel lies past the edge
        0, 0,                 // end of line
        0, 2, 1, 1,           // delta: one right, one up (the middle row is left unset)
        6, 3,                 // a run of six, clipped at the right edge
        0, 1,                 // end of bitmap
    };
    const Bytes file = RawBmp(4, 3, 8, 1, {}, {unset, R, G, B}, data);
    const RgbImage want = FromRows({
        {unset, B, B, B},
        {unset, unset, unset, unset},
        {R, R, G, B},
    });
    ExpectSame(ReadBmp(file, "rle8.bmp"), want);
}

TEST(ReadBmp, Rle4AlternatingRunsAndPaddedAbsoluteRuns) {
    const Bytes data = {
        5, 0x12,                      // 1 2 1 2 1
        0, 0,                         // end of line
        0, 5, 0x32, 0x10, 0x30, 0,    // absolute run of five indexes in three bytes, padded to four
        0, 1,                         // end of bitmap
    };
    const Bytes file = RawBmp(5, 2, 4, 2, {}, {K, R, G, B}, data);
    const RgbImage want = FromRows({
        {B, G, R, K, B},
        {R, G, R, G, R},
    });
    ExpectSame(ReadBmp(file, "rle4.bmp"), want);
}

// A run-length picture is decoded band by band from the index of its rows:
// bands of any height, starting anywhere, get what the whole read gives,
// also where a delta skips rows or moves along a row, and above an early end
// of the bitmap.
TEST(BmpTileReader, RunLengthBandsOfAnyHeightMatchTheWholePicture) {
    const Rgb unset{9, 9, 9};
    const Bytes data = {
        4, 1,           // row 0 (the bottom row): four pixels of entry 1
        0, 0,           // end of line
        1, 2,           // row 1: one pixel of entry 2
        0, 2, 2, 0,     // delta along the row: two right
        1, 3,           // one pixel of entry 3 at the last column
        0, 0,           // end of line
        0, 2, 1, 2,     // delta: one right, two up (rows 2 and 3 are left unset)
        0, 3, 3, 3, 2, 0,  // row 4: absolute run of three, padded
        0, 0,           // end of line
        0, 1,           // row 5: end of bitmap at once, rows 5 and 6 are left unset
    };
    const Bytes file = RawBmp(4, 7, 8, 1, {}, {unset, R, G, B}, data);
    const RgbImage want = FromRows({
        {unset, unset, unset, unset},
        {unset, unset, unset, unset},
        {unset, B, B, G},
        {unset, unset, unset, unset},
        {unset, unset, unset, unset},
        {G, unset, unset, B},
        {R, R, R, R},
    });
    ExpectSame(ReadBmp(file, "rle8.bmp"), want);
    for (std::int32_t band = 1; band <= 7; ++band) {
        SCOPED_TRACE(band);
        BmpTileReader reader(std::make_unique<CountingFile>(file), "rle8.bmp");
        RgbImage banded = MakeRgbImage(4, 7, 77, "banded");
        for (std::int32_t y = 0; y < 7; y += band)
            reader.ReadRows(banded.row(y), static_cast<std::ptrdiff_t>(banded.stride()), std::min(band, 7 - y));
        ExpectSame(banded, want);
    }
}

// A header may claim any size; one larger than any variant is refused
// before it is read, so a tile cannot make its reader hold megabytes.
TEST(ReadBmp, AnAbsurdInformationHeaderIsRefusedUnread) {
    Bytes file = RawBmp(2, 2, 24, 0, {}, {}, Bytes(16, 0));
    Put32(file, 14, 50u << 20);
    file.resize(file.size() + (50u << 20), 0);
    CountingFile counted(file);
    const JoinError e = ExpectJoinError([&] { ReadBmpInfo(counted, "big-header.bmp"); });
    EXPECT_EQ(e.path(), "big-header.bmp");
    EXPECT_NE(e.cause().find("unsupported information header size 52428800"), std::string::npos) << e.cause();
    EXPECT_LT(counted.read(), 4096u);
}

// A tall run-length picture, decoded band by band from its sparse index:
// runs, absolute runs and deltas that jump over stretches of the index, and
// an end of bitmap before the top. The expected picture is painted from the
// same commands by a plain walk of its own.
TEST(BmpTileReader, TallRunLengthPicturesDecodeFromASparseIndex) {
    constexpr std::int32_t kWidth = 9, kHeight = 1000;
    const Rgb unset{9, 9, 9};
    const std::vector<Rgb> palette = {unset, R, G, B, Y};
    RgbImage want = MakeRgbImage(kWidth, kHeight, 9, "want");
    const auto paint = [&](std::uint32_t x, std::uint32_t y, std::uint8_t index) {
        if (x >= kWidth || y >= kHeight) return;
        std::uint8_t* p = want.row(kHeight - 1 - static_cast<std::int32_t>(y)) + x * 3;
        for (int c = 0; c < 3; ++c) p[c] = palette[index][static_cast<std::size_t>(c)];
    };
    Bytes data;
    std::uint32_t seed = 7;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::uint32_t x = 0, y = 0;
    while (y < 900) {
        const std::uint32_t pieces = 1 + next(3);
        for (std::uint32_t i = 0; i < pieces && x < kWidth; ++i) {
            const auto index = static_cast<std::uint8_t>(1 + next(4));
            if (next(2) == 0) {
                const std::uint32_t n = 1 + next(4);
                data.insert(data.end(), {static_cast<std::uint8_t>(n), index});
                for (std::uint32_t k = 0; k < n; ++k) paint(x + k, y, index);
                x += n;
            } else {
                data.insert(data.end(), {0, 3, index, static_cast<std::uint8_t>(index % 4 + 1), index, 0});
                for (std::uint32_t k = 0; k < 3; ++k) paint(x + k, y, k == 1 ? index % 4 + 1 : index);
                x += 3;
            }
        }
        if (next(10) == 0) {
            // A delta up to 200 rows and a little to the right.
            const std::uint32_t up = next(200), right = next(3);
            data.insert(data.end(), {0, 2, static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(up)});
            x += right;
            y += up;
            if (up == 0) {
                data.insert(data.end(), {0, 0});
                x = 0;
                ++y;
            }
        } else {
            data.insert(data.end(), {0, 0});
            x = 0;
            ++y;
        }
    }
    data.insert(data.end(), {0, 1});
    const Bytes file = RawBmp(kWidth, kHeight, 8, 1, {}, palette, data);
    ExpectSame(ReadBmp(file, "tall.bmp"), want);
    for (std::int32_t band : {1, 7, 32, 129, 1000}) {
        SCOPED_TRACE(band);
        auto counting = std::make_unique<CountingFile>(file);
        const CountingFile& counted = *counting;
        BmpTileReader reader(std::move(counting), "tall.bmp");
        RgbImage banded = MakeRgbImage(kWidth, kHeight, 77, "banded");
        for (std::int32_t top = 0; top < kHeight; top += band)
            reader.ReadRows(banded.row(top), static_cast<std::ptrdiff_t>(banded.stride()), std::min(band, kHeight - top));
        ExpectSame(banded, want);
        // Each band reads from the index place below it to the one above it.
        const std::uint64_t rows_read = static_cast<std::uint64_t>(kHeight) + (kHeight + band - 1) / band * (2 * 128 + band);
        EXPECT_LE(counted.read(), file.size() * (1 + rows_read / kHeight + 1)) << "the data is read too often";
    }
}

TEST(ReadBmp, ColourTableEdges) {
    // An index past a short table is black.
    {
        const Bytes file = RawBmp(2, 1, 8, 0, {}, {W, R}, {1, 7, 0, 0});
        ExpectSame(ReadBmp(file, "short-table.bmp"), FromRows({{R, K}}));
    }
    // Colour count 0 promises 256 entries, but the pixel data starts after
    // four: the table ends there instead of swallowing the pixels.
    {
        Bytes file = RawBmp(2, 1, 8, 0, {}, {W, R, G, B}, {3, 2, 0, 0});
        Put32(file, 46, 0);
        file.resize(54 + 1024 + 4, 0xEE);  // long enough for the promised table
        ExpectSame(ReadBmp(file, "cut-table.bmp"), FromRows({{B, G}}));
    }
}

TEST(ReadBmp, ScalesBitFieldChannelsToEightBitsWithRounding) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::vector<std::uint32_t> masks;
        std::uint32_t pixel;
        Rgb want;
    };
    const Case cases[] = {
        {"5-6-5 middle values", 16, {0xF800, 0x07E0, 0x001F}, 16u << 11 | 32u << 5 | 31u, {132, 130, 255}},
        {"5-5-5 low values", 16, {0x7C00, 0x03E0, 0x001F}, 1u << 10 | 30u << 5 | 0u, {8, 247, 0}},
        {"10-bit channels", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 512u << 20 | 1u << 10 | 1023u, {128, 0, 255}},
        {"2-bit channel and an empty mask", 32, {0xC0000000, 0, 0x000000FF}, 1u << 30 | 0x00FFFF00u | 0x40u,
         {85, 0, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixel(4, 0);
        for (int i = 0; i < c.bits / 8; ++i) pixel[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.pixel >> (8 * i));
        const Bytes file = RawBmp(1, 1, c.bits, 3, c.masks, {}, pixel);
        ExpectSame(ReadBmp(file, "fields.bmp"), FromRows({{c.want}}));
    }
}

TEST(ReadBmp, EveryBadHeaderFieldHasItsOwnCause) {
    const Bytes palette8 = testimages::EncodeBmp(EightColours(), {.bits = 8});
    const Bytes fields16 = testimages::EncodeBmp(
        EightColours(), {.bits = 16, .compression = BmpCompression::BitFields, .masks = {0xF800, 0x07E0, 0x001F, 0}});
    const Bytes rle8 = testimages::EncodeBmp(EightColours(), {.bits = 8, .compression = BmpCompression::Rle8});
    const Bytes core8 = testimages::EncodeBmp(EightColours(), {.bits = 8, .header = BmpHeader::Core});
    const std::uint32_t offset8 = palette8[10] | palette8[11] << 8;
    const std::uint32_t rle_offset = rle8[10] | rle8[11] << 8;

    struct Case {
        const char* cause;
        const Bytes& base;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"bad signature", palette8, [](Bytes& f) { f[1] = 'X'; }},
        {"bad signature", palette8, [](Bytes& f) { f.resize(1); }},
        {"file too short for a BMP header", palette8, [](Bytes& f) { f.resize(10); }},
        {"unsupported information header size 20", palette8, [](Bytes& f) { Put32(f, 14, 20); }},
        {"unsupported information header size 52428800 (BMP variants have 4096 bytes at most)", palette8,
         [](Bytes& f) { Put32(f, 14, 50u << 20); }},
        {"information header beyond end of file", palette8, [](Bytes& f) { Put32(f, 14, 4000); }},
        {"planes must be 1, not 2", palette8, [](Bytes& f) { Put16(f, 26, 2); }},
        {"unsupported bits per pixel 7", palette8, [](Bytes& f) { Put16(f, 28, 7); }},
        {"unsupported bits per pixel 16", core8, [](Bytes& f) { Put16(f, 24, 16); }},
        {"unsupported compression 9", palette8, [](Bytes& f) { Put32(f, 30, 9); }},
        {"unsupported compression 4 (embedded JPEG)", palette8, [](Bytes& f) { Put32(f, 30, 4); }},
        {"RLE4 compression needs 4 bits per pixel, not 8", palette8, [](Bytes& f) { Put32(f, 30, 2); }},
        {"RLE8 compression needs 8 bits per pixel, not 16", fields16, [](Bytes& f) { Put32(f, 30, 1); }},
        {"bit-field compression needs 16 or 32 bits per pixel, not 8", palette8, [](Bytes& f) { Put32(f, 30, 3); }},
        {"width -7 is negative", palette8, [](Bytes& f) { Put32(f, 18, static_cast<std::uint32_t>(-7)); }},
        {"height -2147483648 is out of range", palette8, [](Bytes& f) { Put32(f, 22, 0x80000000u); }},
        {"colour count 257 exceeds the 256 colours of 8 bits per pixel", palette8,
         [](Bytes& f) { Put32(f, 46, 257); }},
        {"colour table beyond end of file", palette8, [](Bytes& f) { Put32(f, 46, 256); }},
        {"pixel data offset 40 lies inside the headers", palette8, [](Bytes& f) { Put32(f, 10, 40); }},
        {"pixel data offset beyond end of file", palette8,
         [](Bytes& f) { Put32(f, 10, static_cast<std::uint32_t>(f.size() + 1)); }},
        {"pixel data truncated: 40 bytes needed from offset", palette8, [](Bytes& f) { f.pop_back(); }},
        {"pixel data truncated", palette8, [offset8](Bytes& f) { f.resize(offset8); }},
        {"red mask 0x1F0000 does not fit 16 bits per pixel", fields16, [](Bytes& f) { Put32(f, 54, 0x1F0000); }},
        {"green mask 0x5E0 is not one run of bits", fields16, [](Bytes& f) { Put32(f, 58, 0x05E0); }},
        {"bit-field masks overlap", fields16, [](Bytes& f) { Put32(f, 62, 0x003F); }},
        {"bit-field masks beyond end of file", fields16, [](Bytes& f) { f.resize(60); }},
        {"top-down picture cannot be run-length encoded", rle8,
         [](Bytes& f) { Put32(f, 22, static_cast<std::uint32_t>(-5)); }},
        {"run-length data stops inside a command", rle8, [rle_offset](Bytes& f) { f.resize(rle_offset + 1); }},
        {"run-length data ends before the end-of-bitmap marker", rle8, [](Bytes& f) { f.erase(f.end() - 2, f.end()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        Bytes file = c.base;
        c.damage(file);
        const JoinError e = ExpectJoinError([&] { ReadBmp(file, "/tiles/bad.bmp"); });
        EXPECT_EQ(e.path(), "/tiles/bad.bmp");
        EXPECT_NE(e.cause().find(c.cause), std::string::npos) << "actual cause: " << e.cause();
    }
}

TEST(ReadBmp, AHeaderThatLiesAboutItsSizeFailsBeforeAllocating) {
    // 60000 x 60000 pixels would need 10 GB; the files hold 100 bytes.
    struct Case {
        std::uint16_t bits;
        std::uint32_t compression;
        const char* cause;
    };
    const Case cases[] = {
        {24, 0, "pixel data truncated"},
        {1, 0, "pixel data truncated"},
        {32, 3, "pixel data truncated"},
        {8, 1, "pixel data too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Bytes file = RawBmp(60000, 60000, c.bits, c.compression,
                            c.compression == 3 ? std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF} : std::vector<std::uint32_t>{},
                            {}, {});
        Put32(file, 46, 0);
        if (c.bits <= 8) {  // colour tables of 2 or 256 entries
            const std::uint32_t table = (1u << c.bits) * 4;
            file.resize(54 + table, 0);
            Put32(file, 10, 54 + table);
        }
        file.resize(std::max<std::size_t>(file.size() + 4, 100), 0);
        const JoinError e = ExpectJoinError([&] { ReadBmp(file, "liar.bmp"); });
        EXPECT_NE(e.cause().find(c.cause), std::string::npos) << e.cause();
    }
}

// A tile is read band by band from its place in the file, whichever way the
// file stores its rows; the size alone takes only the headers.
TEST(BmpTileReader, ReadsBandsOfRowsAsTheWholeReadGivesThem) {
    RgbImage tall = MakeRgbImage(7, 11, 0, "tall");
    for (std::size_t i = 0; i < tall.pixels.size(); ++i) tall.pixels[i] = (i * 37 % 11 < 5) ? 0 : 255;
    struct Case {
        const char* what;
        BmpOptions options;
        // Run-length data is read once for the index of its rows, then each
        // band from the index place below it: here the start, as the
        // picture is lower than one stretch of the index.
        std::uint64_t reads = 1;
    };
    const Case cases[] = {
        {"24 bits, bottom-up", {}},
        {"24 bits, top-down", {.top_down = true}},
        {"8 bits with a colour table", {.bits = 8}},
        {"4 bits", {.bits = 4}},
        {"RLE8", {.bits = 8, .compression = BmpCompression::Rle8}, 4},
        {"16-bit fields, top-down", {.bits = 16, .compression = BmpCompression::BitFields, .top_down = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = testimages::EncodeBmp(tall, c.options);
        const RgbImage whole = ReadBmp(file, "t.bmp");
        ASSERT_EQ(whole.pixels, tall.pixels);

        CountingFile header_only(file);
        const TileSize size = ReadBmpInfo(header_only, "t.bmp");
        EXPECT_EQ(size.width, 7);
        EXPECT_EQ(size.height, 11);
        EXPECT_LT(header_only.read(), 14u + 40u + 16u + 256u * 4u);

        auto counting = std::make_unique<CountingFile>(file);
        const CountingFile& counted = *counting;
        BmpTileReader reader(std::move(counting), "t.bmp");
        RgbImage banded = MakeRgbImage(7, 11, 9, "banded");
        for (std::int32_t y = 0; y < 11; y += 4)
            reader.ReadRows(banded.row(y), static_cast<std::ptrdiff_t>(banded.stride()), std::min(4, 11 - y));
        EXPECT_EQ(banded.pixels, whole.pixels);
        EXPECT_LE(counted.read(), c.reads * file.size()) << "bytes read more often than needed";
        EXPECT_THROW(reader.ReadRows(banded.row(0), 21, 1), JoinError) << "past the last row";
    }
}

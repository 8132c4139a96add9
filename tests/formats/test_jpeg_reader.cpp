/*
 * Exercises header queries, whole-picture decoding and row-by-row decoding on JPEG files encoded
 * in memory. Expected pixels come either from arithmetic done here, as for grey levels and ink
 * products, or from DecodeJpeg itself, whose output serves as the reference for decoding by rows
 * and on several threads. Damaged files are made by cutting bytes, dropping segments or repeating
 * scans. A refusal must arrive as a JoinError carrying the path given and a cause that fits, while
 * a file cut within its picture data must still decode at full size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "counting_file.h"
#include "expect_join_error.h"
#include "formats/jpeg/jpeg_glue.h"
#include "formats/jpeg/jpeg_reader.h"
#include "jpeg_segments.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using testimages::EncodeJpeg;
using testimages::EncodeJpegSamples;
using testimages::JpegColour;
using testimages::JpegOptions;
using tavlora::testing::CountingFile;
using tavlora::testing::ExpectJoinError;
using tavlora::testing::LentFile;
using tavlora::testing::FindSegment;
using tavlora::testing::JpegSegment;
using tavlora::testing::JpegSegments;
using tavlora::testing::WithLastScanRepeated;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One flat colour leaves only the average of each block to encode, so samples survive compression
// nearly unchanged and can be compared with computed values.
Bytes Repeat(std::initializer_list<std::uint8_t> pixel, std::int32_t w, std::int32_t h) {
    Bytes samples;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(w) * h; ++i) samples.insert(samples.end(), pixel);
    return samples;
}

// The grey levels of libjpeg's one-pass quantiser for one component and 236
// colours: level j of n is round(j * 255 / (n - 1)).
std::set<int> QuantiserLevels() {
    std::set<int> levels;
    // Adding 117, half of 235, turns the integer division into rounding. For j = 5 this gives 1392
    // / 235 = 5, for j = 6 it gives 1647 / 235 = 7, so 6 is the first grey that is no level.
    for (int j = 0; j < 236; ++j) levels.insert((j * 255 + 117) / 235);
    return levels;
}

// Removes every segment with the given marker (its length field included).
Bytes WithoutSegments(const Bytes& file, std::uint8_t marker) {
    // The two bytes of the start-of-image marker are copied first, then each segment that is kept,
    // unchanged.
    Bytes out(file.begin(), file.begin() + 2);
    for (const JpegSegment& s : JpegSegments(file))
        if (s.marker != marker)
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(s.start),
                       file.begin() + static_cast<std::ptrdiff_t>(s.end));
    return out;
}

}  // namespace

// Width and height differ and neither is a multiple of 8, so swapped sizes or sizes rounded up to
// whole blocks would show.
TEST(ReadJpegInfo, ReportsFrameSizeComponentsAndScanLayout) {
    struct Case {
        const char* name;
        JpegColour colour;
        int components;
        bool progressive;
    };
    const Case cases[] = {
        {"colour, baseline", JpegColour::Rgb, 3, false}, {"colour, progressive", JpegColour::Rgb, 3, true},
        {"grey, baseline", JpegColour::Grey, 1, false},  {"grey, progressive", JpegColour::Grey, 1, true},
        {"CMYK", JpegColour::Cmyk, 4, false},            {"YCCK, progressive", JpegColour::Ycck, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The content does not matter, since only header fields are compared; the buffer just
        // needs one sample per component and pixel.
        const Bytes samples(static_cast<std::size_t>(37 * 21 * c.components), 90);
        const Bytes file = EncodeJpegSamples(samples, 37, 21, c.colour, {.quality = 80, .progressive = c.progressive});
        const JpegInfo info = ReadJpegInfo(file, "t.jpg");
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.height, 21);
        EXPECT_EQ(info.components, c.components);
        EXPECT_EQ(info.progressive, c.progressive);
    }
}

TEST(ReadJpegInfo, ParsesTheHeaderOnly) {
    // Without its quantisation tables the picture cannot be decoded, but its
    // header up to the first scan is still complete.
    const Bytes file = WithoutSegments(EncodeJpeg(testimages::MakeGradient(40, 30, 1)), 0xDB);
    const JpegInfo info = ReadJpegInfo(file, "noquant.jpg");
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    // Decoding the same bytes must fail, which proves that the tables are really gone and that the
    // header query did not depend on them.
    const JoinError e = ExpectJoinError([&] { DecodeJpeg(file, "noquant.jpg"); });
    EXPECT_EQ(e.path(), "noquant.jpg");
    EXPECT_NE(e.cause().find("Quantization table"), std::string::npos) << e.cause();
}

TEST(DecodeJpeg, GreyFilesAreDitheredTo236GreyLevels) {
    const std::set<int> levels = QuantiserLevels();
    // A ramp through all 256 input levels.
    {
        // One column for each input level, so every grey a file can hold is offered to the
        // quantiser.
        const std::int32_t w = 256, h = 6;
        Bytes samples;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) samples.push_back(static_cast<std::uint8_t>(x));
        const RgbImage out = DecodeJpeg(EncodeJpegSamples(samples, w, h, JpegColour::Grey, {.quality = 100}), "g.jpg");
        std::set<int> seen;
        // The output has three bytes a pixel even for a one-component file, and all three must be
        // equal.
        for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
            ASSERT_EQ(out.pixels[i], out.pixels[i + 1]);
            ASSERT_EQ(out.pixels[i], out.pixels[i + 2]);
            ASSERT_TRUE(levels.count(out.pixels[i])) << "grey " << int(out.pixels[i]) << " is no quantiser level";
            seen.insert(out.pixels[i]);
        }
        EXPECT_LE(seen.size(), 236u);
        EXPECT_GT(seen.size(), 200u);  // still a ramp, not a handful of bands
    }
    // A flat grey between two levels comes out as a mix of both neighbours
    // (Floyd-Steinberg), averaging to the input.
    {
        // Stops at 6, the lowest value missing from the levels, whose neighbours 5 and 7 are both
        // present.
        int between = 0;
        while (levels.count(between)) ++between;
        const std::int32_t w = 32, h = 32;
        const RgbImage out = DecodeJpeg(
            EncodeJpegSamples(Bytes(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(between)), w, h,
                              JpegColour::Grey, {.quality = 100}),
            "flat.jpg");
        std::set<int> seen;
        long sum = 0;
        for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
            seen.insert(out.pixels[i]);
            sum += out.pixels[i];
        }
        // Exactly the levels on either side, 5 and 7: plain rounding would give only one of them.
        EXPECT_EQ(seen, (std::set<int>{between - 1, between + 1}));
        // Floyd-Steinberg passes each pixel's rounding error on to its neighbours, so about as
        // many 5s as 7s appear and the mean stays close to 6.
        EXPECT_NEAR(static_cast<double>(sum) / (w * h), between, 0.1);
    }
}

TEST(DecodeJpeg, FourComponentFilesMultiplyEachInkByBlack) {
    struct Case {
        std::uint8_t c, m, y, k;
        std::uint8_t r, g, b;
    };
    // Each output channel is ink times black divided by 255, rounded down: an ink of 100 with
    // black 128 gives 12800 / 255 = 50.2, so 50. Black 255 leaves the ink as it is and black 0
    // makes every channel 0.
    const Case cases[] = {
        {255, 128, 0, 255, 255, 128, 0},
        {200, 100, 50, 200, 156, 78, 39},  // 156.9, 78.4, 39.2: rounded down
        {255, 0, 100, 128, 128, 0, 50},
        {10, 200, 255, 0, 0, 0, 0},       // the samples are used as they are, not inverted
        {0, 0, 0, 255, 0, 0, 0},
    };
    for (const JpegColour colour : {JpegColour::Cmyk, JpegColour::Ycck}) {
        // YCCK passes through a colour conversion that may round by one.
        const int tolerance = colour == JpegColour::Ycck ? 1 : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (colour == JpegColour::Cmyk ? "CMYK " : "YCCK ") << int(c.c) << ","
                                            << int(c.m) << "," << int(c.y) << "," << int(c.k));
            // A flat picture at quality 100 keeps compression from shifting the samples, which is
            // what allows a tolerance of 0 for CMYK.
            const Bytes file = EncodeJpegSamples(Repeat({c.c, c.m, c.y, c.k}, 16, 16), 16, 16, colour, {.quality = 100});
            const RgbImage out = DecodeJpeg(file, "cmyk.jpg");
            for (std::size_t i = 0; i < out.pixels.size(); i += 3) {
                ASSERT_NEAR(out.pixels[i], c.r, tolerance);
                ASSERT_NEAR(out.pixels[i + 1], c.g, tolerance);
                ASSERT_NEAR(out.pixels[i + 2], c.b, tolerance);
            }
        }
    }
}

TEST(DecodeJpeg, ATruncatedFileDecodesWhatItHolds) {
    const RgbImage original = testimages::MakeGradient(64, 96, 3);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes file = EncodeJpeg(original, {.quality = 90, .progressive = progressive});
        const RgbImage whole = DecodeJpeg(file, "whole.jpg");
        const std::size_t scan = FindSegment(file, 0xDA).data;  // picture data follows
        for (const double kept : {0.6, 0.1, 0.0}) {
            SCOPED_TRACE(kept);
            // The fraction applies only to the bytes from the scan onwards, so the frame header
            // with the picture's size survives each cut. At 0.0 nothing from that point on is
            // left, and decoding must still give a picture of full size.
            const auto end = scan + static_cast<std::size_t>(static_cast<double>(file.size() - scan) * kept);
            const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
            RgbImage part;
            ASSERT_NO_THROW(part = DecodeJpeg(cut, "cut.jpg"));
            ASSERT_EQ(part.width, 64);
            ASSERT_EQ(part.height, 96);
            // Baseline data completes the blocks one after another, so rows before the cut are
            // final. A progressive file spreads each block over several scans, so a cut may leave
            // even the first rows coarser than in the whole picture.
            if (!progressive && kept > 0.5) {
                // The first row of blocks lies well inside the kept data.
                EXPECT_TRUE(std::equal(part.row(0), part.row(8), whole.row(0)));
            }
        }
    }
}

TEST(DecodeJpeg, DataThatIsNoJpegFailsNamingTheFile) {
    const RgbImage small = testimages::MakeSolid(4, 4, 1, 2, 3);
    const Bytes jpeg = EncodeJpeg(small);
    struct Case {
        const char* name;
        Bytes data;
        const char* cause;
    };
    const Case cases[] = {
        {"empty file", {}, "empty file"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "Not a JPEG file"},
        {"PNG signature", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}, "Not a JPEG file"},
        {"start of image only", Bytes{0xFF, 0xD8}, "JPEG datastream contains no image"},
        {"JPEG cut inside its header", Bytes(jpeg.begin(), jpeg.begin() + 30), "JPEG datastream contains no image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header query and the full decode must refuse the same data with the same path and
        // cause.
        for (const bool decode : {false, true}) {
            const JoinError e = ExpectJoinError([&] {
                if (decode)
                    DecodeJpeg(c.data, "/in/bad.jpg");
                else
                    ReadJpegInfo(c.data, "/in/bad.jpg");
            });
            EXPECT_EQ(e.path(), "/in/bad.jpg");
            // Searches for the text instead of comparing the whole cause, which may say more
            // around it.
            EXPECT_NE(e.cause().find(c.cause), std::string::npos) << e.cause();
        }
    }
}

// Every scan is a pass over the whole picture: a file repeating its last
// scan fails at the first scan beyond the limit, before the rest of it is
// read, naming the file and the cause; up to the limit it decodes.
TEST(JpegTileDecoder, AFileOfMoreScansThanTheLimitFailsBeforeReadingThemAll) {
    struct Case {
        const char* name;
        JpegColour colour;
        int components;
    };
    const Case cases[] = {
        {"colour", JpegColour::Rgb, 3},
        {"grey", JpegColour::Grey, 1},
        {"CMYK", JpegColour::Cmyk, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes samples(static_cast<std::size_t>(48 * 40 * c.components));
        // Varied samples give the scans real coefficients to carry, unlike a flat picture.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 % 251);
        const Bytes file = EncodeJpegSamples(samples, 48, 40, c.colour, {.quality = 90, .progressive = true});
        int scans = 0;
        // Each start-of-scan marker, 0xDA, adds one to the count.
        for (const JpegSegment& s : JpegSegments(file)) scans += s.marker == 0xDA;
        // Keeps the repeat counts below positive; without room under the limit the cases would not
        // test it.
        ASSERT_LT(scans, kMaxJpegScans);

        // The file's own scans plus the repeats come to exactly the limit, which is still allowed.
        const Bytes at_limit = WithLastScanRepeated(file, kMaxJpegScans - scans);
        EXPECT_NO_THROW(DecodeJpeg(at_limit, "many-scans.jpg"));

        const std::string cause = "the picture has more than " + std::to_string(kMaxJpegScans) + " scans";
        // One extra scan checks the exact boundary; 5000 make the file long enough to tell an
        // early stop from reading it through.
        for (const int extra : {1, 5000}) {
            SCOPED_TRACE(extra);
            const Bytes bomb = WithLastScanRepeated(file, kMaxJpegScans - scans + extra);
            // The counting file stays owned by the test, so its total can still be asked for after
            // the decoder has failed and gone.
            CountingFile counted(bomb);
            // Constructing the decoder must already throw; no row is ever requested.
            const JoinError e =
                ExpectJoinError([&] { JpegTileDecoder(std::make_unique<LentFile>(counted), "/in/bomb.jpg"); });
            EXPECT_EQ(e.path(), "/in/bomb.jpg");
            EXPECT_NE(e.cause().find(cause), std::string::npos) << e.cause();
            // With a single extra scan the file ends just past the limit, so there is no unread
            // remainder worth measuring.
            if (extra > 1) {
                EXPECT_LT(counted.read(), bomb.size() / 10) << "the scans beyond the limit were read";
            }
        }
    }
}

TEST(DecodeJpeg, RefusesComponentCountsOtherThanOneThreeOrFour) {
    const Bytes file = EncodeJpegSamples(Bytes(8 * 8 * 2, 50), 8, 8, JpegColour::Two);
    // The header query still reports the two components; it is only decoding that refuses them.
    EXPECT_EQ(ReadJpegInfo(file, "two.jpg").components, 2);
    const JoinError e = ExpectJoinError([&] { DecodeJpeg(file, "two.jpg"); });
    EXPECT_EQ(e.path(), "two.jpg");
    EXPECT_NE(e.cause().find("2 colour components"), std::string::npos) << e.cause();
}

TEST(JpegTileDecoder, RowByRowMatchesTheWholePicture) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // 37 is prime, so batches of 3 and 7 end in a short one, and neither side fills whole blocks.
    const RgbImage picture = testimages::MakeGradient(29, 37, 4);
    Bytes grey;
    Bytes cmyk;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
        grey.push_back(picture.pixels[i]);
        // A black of 200 instead of 255 makes the multiplication by black change the pixels in
        // this path too.
        cmyk.insert(cmyk.end(), {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 200});
    }
    const Case cases[] = {
        {"colour, progressive", EncodeJpeg(picture, {.quality = 85, .progressive = true})},
        {"grey", EncodeJpegSamples(grey, 29, 37, JpegColour::Grey)},
        {"CMYK", EncodeJpegSamples(cmyk, 29, 37, JpegColour::Cmyk)},
    };
    for (const Case& c : cases) {
        const RgbImage whole = DecodeJpeg(c.file, "t.jpg");
        // A batch of 1 returns to the decoder for each row, and 100 asks for more rows than the
        // picture has. The grey file is dithered with errors carried from row to row, so a match
        // shows that this state survives between calls.
        for (const std::int32_t batch : {1, 3, 7, 100}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << batch << " rows a call");
            JpegTileDecoder decoder(c.file, "t.jpg");
            // Rows further apart than their pixels, as in a canvas.
            const std::ptrdiff_t stride = 29 * 3 + 11;
            // Each row takes 29 x 3 = 87 bytes of pixels and 11 of gap, 98 in all. The fill value
            // makes a write into the gap visible.
            Bytes target(static_cast<std::size_t>(stride * 37), 0xAB);
            std::int32_t y = 0;
            // The call returns how many rows it wrote, which may be fewer than asked for, and 0
            // once the picture is done; the target therefore moves on by that number, not by the
            // batch.
            while (const std::int32_t got = decoder.ReadRows(target.data() + stride * y, stride, batch)) {
                ASSERT_LE(got, batch);
                y += got;
            }
            ASSERT_EQ(y, 37);
            decoder.Finish();
            for (std::int32_t r = 0; r < 37; ++r) {
                ASSERT_TRUE(std::equal(whole.row(r), whole.row(r) + 29 * 3, target.data() + stride * r)) << "row " << r;
                // The gap between rows is left alone.
                ASSERT_EQ(target[static_cast<std::size_t>(stride * r + 29 * 3)], 0xAB);
            }
        }
    }
}

TEST(JpegTileDecoder, DecodersOnSeveralThreadsDoNotDisturbEachOther) {
    std::vector<Bytes> files;
    std::vector<RgbImage> expected;
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
        // Odd seeds give progressive files and even ones baseline, so both kinds of decoding run
        // at the same time.
        files.push_back(EncodeJpeg(testimages::MakeGradient(120, 90, seed), {.quality = 80, .progressive = seed % 2 == 1}));
        // The reference is decoded before any thread starts, so it cannot be disturbed by the
        // others.
        expected.push_back(DecodeJpeg(files.back(), "t.jpg"));
    }
    // Each thread counts in its own element, so no lock is needed.
    std::vector<int> mismatches(files.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < files.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round)
                if (DecodeJpeg(files[t], "t.jpg").pixels != expected[t].pixels) ++mismatches[t];
        });
    }
    // The counts may be read only after every thread has ended.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(files.size(), 0));
}

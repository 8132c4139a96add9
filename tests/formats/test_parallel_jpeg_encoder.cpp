// Bands compressed apart and spliced, by hand or by the threads of
// ParallelJpegEncoder, give byte for byte the file of libjpeg's one pass
// (jpeg_write_scanlines + jpeg_finish_compress, called directly).
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/jpeg_band_splicer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "fake_file_system.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using Bytes = std::vector<std::uint8_t>;

namespace {

enum class Content { Noise, GreyNoise, Smooth, Solid };

const char* Name(Content c) {
    switch (c) {
        case Content::Noise: return "noise";
        case Content::GreyNoise: return "grey noise";
        case Content::Smooth: return "smooth";
        case Content::Solid: return "solid";
    }
    return "?";
}

// Noise gives the largest coefficients and many 0xFF bytes to stuff; grey
// leaves the chroma blocks empty; a solid picture has every AC and DC
// difference zero, so that pieces of no bits occur.
RgbImage Picture(Content content, std::int32_t w, std::int32_t h, unsigned seed) {
    switch (content) {
        case Content::Smooth: return testimages::MakeGradient(w, h, seed);
        case Content::Solid: return testimages::MakeSolid(w, h, 90, 140, 200);
        default: break;
    }
    RgbImage image = MakeRgbImage(w, h, 0, "noise");
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        const auto v = static_cast<std::uint8_t>(random());
        image.pixels[i] = v;
        image.pixels[i + 1] = content == Content::GreyNoise ? v : static_cast<std::uint8_t>(random());
        image.pixels[i + 2] = content == Content::GreyNoise ? v : static_cast<std::uint8_t>(random());
    }
    return image;
}

Bytes OnePass(const RgbImage& image, int quality) { return tavlora::testing::LibjpegEncode(image, quality, false); }

// Compresses `image` in bands of the given heights (repeated until the
// picture ends), dealt in turn to `encoders` encoders as threads would take
// them, and splices them.
Bytes Spliced(const RgbImage& image, int quality, const std::vector<std::int32_t>& heights, int encoders = 1) {
    MemorySink sink;
    JpegBandSplicer splicer(sink, "out.jpg");
    const JpegOutputSettings settings{image.width, image.height, quality};
    std::vector<std::unique_ptr<JpegBandEncoder>> coders;
    for (int i = 0; i < encoders; ++i) coders.push_back(std::make_unique<JpegBandEncoder>(settings, "out.jpg"));
    std::size_t next = 0;
    for (std::int32_t top = 0; top < image.height;) {
        const std::int32_t count = std::min(heights[next % heights.size()], image.height - top);
        JpegBandEncoder& coder = *coders[next++ % coders.size()];
        splicer.Append(coder.Encode(top, image.row(top), static_cast<std::ptrdiff_t>(image.stride()), count));
        top += count;
    }
    splicer.Finish();
    return sink.bytes();
}

Bytes Parallel(const RgbImage& image, int quality, unsigned threads, std::int32_t rows_per_call,
               std::int32_t leading_rows = 0, std::span<const std::uint8_t> icc_profile = {}) {
    MemorySink sink;
    ParallelJpegEncoder encoder(sink, {image.width, image.height, quality}, threads, "out.jpg", icc_profile,
                                leading_rows);
    for (std::int32_t y = 0; y < image.height; y += rows_per_call)
        encoder.WriteRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()),
                          std::min(rows_per_call, image.height - y));
    encoder.Finish();
    return sink.bytes();
}

TEST(JpegBands, SplicedBandsAreTheOnePassFile) {
    struct Size {
        std::int32_t w, h;
    };
    // Sizes off the 16-pixel MCU both ways, one band only, and exactly
    // whole MCU rows.
    const Size sizes[] = {{1, 1}, {17, 9}, {33, 17}, {16, 48}, {45, 70}, {7, 100}};
    // One MCU row per band, two, and uneven mixes; the middle bands of one
    // encoder follow each other in its compressor, with other encoders'
    // bands between them or not.
    const std::vector<std::int32_t> splits[] = {{16}, {32}, {16, 48}, {64, 16}};
    for (const Content content : {Content::Noise, Content::GreyNoise, Content::Smooth, Content::Solid}) {
        for (const Size s : sizes) {
            const RgbImage image = Picture(content, s.w, s.h, static_cast<unsigned>(s.w * 100 + s.h));
            for (const int quality : {1, 50, 75, 95, 100}) {
                const Bytes reference = OnePass(image, quality);
                for (const auto& split : splits) {
                    for (const int encoders : {1, 2, 3}) {
                        SCOPED_TRACE(::testing::Message()
                                     << Name(content) << " " << s.w << " x " << s.h << ", quality " << quality
                                     << ", first band " << split.front() << " rows, " << encoders << " encoders");
                        ASSERT_TRUE(Spliced(image, quality, split, encoders) == reference);
                    }
                }
            }
        }
    }
}

TEST(JpegBands, EveryWidthFromOneTo33) {
    for (std::int32_t w = 1; w <= 33; ++w) {
        const RgbImage image = Picture(Content::Noise, w, 35, static_cast<unsigned>(w));
        for (const int quality : {75, 100}) {
            SCOPED_TRACE(::testing::Message() << "width " << w << ", quality " << quality);
            ASSERT_TRUE(Spliced(image, quality, {16}) == OnePass(image, quality));
        }
    }
}

TEST(JpegBands, EveryQuality) {
    // Each quality has its own tables and so its own bit lengths: where a
    // band's bits end inside its last byte, and which bytes are 0xFF, at
    // each seam.
    for (const Content content : {Content::Noise, Content::Smooth}) {
        const RgbImage image = Picture(content, 45, 70, 11);
        for (int quality = 1; quality <= 100; ++quality) {
            const Bytes reference = OnePass(image, quality);
            for (const auto& split : {std::vector<std::int32_t>{16}, std::vector<std::int32_t>{32, 16}}) {
                SCOPED_TRACE(::testing::Message() << Name(content) << ", quality " << quality << ", first band "
                                                << split.front() << " rows");
                ASSERT_TRUE(Spliced(image, quality, split) == reference);
            }
        }
    }
}

TEST(JpegBands, AMiddleBandGivenAgainComesOutTheSame) {
    // One encoder's compressor takes the middle bands as rows of a picture of
    // the whole height: given the same band more often than that picture has
    // rows for, the encoder must start another compressor, not run off its end.
    const RgbImage image = Picture(Content::Noise, 40, 50, 4);
    const Bytes reference = OnePass(image, 85);
    const auto stride = static_cast<std::ptrdiff_t>(image.stride());
    JpegBandEncoder ends({image.width, image.height, 85}, "out.jpg");
    JpegBandEncoder middle({image.width, image.height, 85}, "out.jpg");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        MemorySink sink;
        JpegBandSplicer splicer(sink, "out.jpg");
        splicer.Append(ends.Encode(0, image.row(0), stride, 16));
        splicer.Append(middle.Encode(16, image.row(16), stride, 16));
        splicer.Append(middle.Encode(32, image.row(32), stride, 16));
        splicer.Append(ends.Encode(48, image.row(48), stride, 2));
        splicer.Finish();
        ASSERT_TRUE(sink.bytes() == reference);
    }
}

TEST(JpegBands, ABandOffTheMcuRowsIsRefused) {
    const RgbImage image = Picture(Content::Smooth, 20, 40, 1);
    JpegBandEncoder encoder({20, 40, 90}, "/out/j.jpg");
    struct Case {
        std::int32_t top, count;
    };
    // Starting inside an MCU row; ending inside one before the picture's end;
    // past the end; no rows.
    for (const Case c : {Case{8, 16}, Case{0, 20}, Case{32, 16}, Case{16, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.top << " + " << c.count);
        try {
            encoder.Encode(c.top, image.row(0), static_cast<std::ptrdiff_t>(image.stride()), c.count);
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), "/out/j.jpg");
            EXPECT_NE(e.cause().find("no band of whole MCU rows"), std::string::npos) << e.cause();
        }
    }
}

// Pictures of several bands, odd sizes, one pixel, every kind of content.
struct PictureCase {
    Content content;
    std::int32_t w, h;
    int quality;
};
const PictureCase kPictures[] = {
    {Content::Noise, 50, 150, 95}, {Content::Smooth, 37, 101, 50}, {Content::GreyNoise, 9, 97, 100},
    {Content::Solid, 3, 70, 1},    {Content::Noise, 1, 1, 75},     {Content::Noise, 17, 33, 80},
    {Content::Smooth, 40, 32, 90},
};

TEST(ParallelJpegEncoder, AnyNumberOfThreadsWritesTheOnePassFile) {
    // Rows handed over in pieces that do not line up with the bands.
    for (const PictureCase& c : kPictures) {
        const RgbImage image = Picture(c.content, c.w, c.h, 3);
        const Bytes reference = OnePass(image, c.quality);
        for (unsigned threads = 1; threads <= 13; ++threads) {
            for (const std::int32_t rows_per_call : {7, 1000}) {
                SCOPED_TRACE(::testing::Message() << Name(c.content) << " " << c.w << " x " << c.h << ", " << threads
                                                << " threads, " << rows_per_call << " rows per call");
                ASSERT_TRUE(Parallel(image, c.quality, threads, rows_per_call) == reference);
            }
        }
    }
}

// The top rows in one pass on the feeding thread, the rest in bands: the
// file is the one pass's whoever compresses which rows, for every height of
// the leading band from one MCU row to all but the last, whatever is held
// in libjpeg's bits when it stops (noise, solid, grey), with and without a
// colour profile in the markers.
TEST(ParallelJpegEncoder, ALeadingBandOfAnyHeightWritesTheOnePassFile) {
    const Bytes profile(70000, 0x5A);  // two APP2 segments
    for (const PictureCase& c : kPictures) {
        const RgbImage image = Picture(c.content, c.w, c.h, 11);
        for (const bool with_profile : {false, true}) {
            MemorySink one_pass;
            WriteJpeg(one_pass, image, c.quality, false, "out.jpg", with_profile ? profile : Bytes{});
            if (!with_profile) {
                ASSERT_TRUE(one_pass.bytes() == OnePass(image, c.quality));
            }
            for (std::int32_t leading = kJpegMcuRows; leading < c.h; leading += kJpegMcuRows) {
                for (unsigned threads = 1; threads <= 3; ++threads) {
                    for (const std::int32_t rows_per_call : {5, 1000}) {
                        SCOPED_TRACE(::testing::Message()
                                     << Name(c.content) << " " << c.w << " x " << c.h << ", " << leading
                                     << " leading rows, " << threads << " threads, " << rows_per_call
                                     << " rows per call" << (with_profile ? ", with a profile" : ""));
                        ASSERT_TRUE(Parallel(image, c.quality, threads, rows_per_call, leading,
                                             with_profile ? profile : Bytes{}) == one_pass.bytes());
                    }
                }
            }
        }
    }
}

TEST(ParallelJpegEncoder, ALeadingBandEndsAtAnMcuRowAboveTheLast) {
    // 40 rows: MCU rows at 0, 16 and 32.
    for (const std::int32_t leading : {-16, 8, 17, 33, 40, 48}) {
        SCOPED_TRACE(leading);
        MemorySink sink;
        EXPECT_THROW(ParallelJpegEncoder(sink, {10, 40, 90}, 2, "o.jpg", {}, leading), JoinError);
    }
    MemorySink sink;
    EXPECT_NO_THROW(ParallelJpegEncoder(sink, {10, 40, 90}, 2, "o.jpg", {}, 32));
}

// Fails on its `fail_on`-th write, as a full disk would.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(int fail_on) : fail_on_(fail_on) {}
    void Write(const void*, std::size_t) override {
        if (++writes_ == fail_on_) throw JoinError("/out/joined.jpg", "No space left on device");
    }
    void WriteAt(std::uint64_t, const void*, std::size_t) override { ADD_FAILURE() << "JPEG output is sequential"; }

private:
    int fail_on_;
    int writes_ = 0;
};

TEST(ParallelJpegEncoder, ASinkFailureComesBackAndStopsTheEncoder) {
    // Noise fills several chunks of output: the failure comes while rows are
    // still coming (second write) or with the markers (first write); with a
    // leading band, the first chunk of its one pass, or where it ends.
    const RgbImage image = Picture(Content::Noise, 400, 200, 5);
    struct Case {
        int fail_on;
        std::int32_t leading_rows;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{1, 160}, Case{2, 160}, Case{3, 160}, Case{2, 16}}) {
        SCOPED_TRACE(::testing::Message() << "write " << c.fail_on << ", " << c.leading_rows << " leading rows");
        FailingSink sink(c.fail_on);
        // A failure of the leading band's markers comes at once.
        std::unique_ptr<ParallelJpegEncoder> made;
        try {
            made = std::make_unique<ParallelJpegEncoder>(sink, JpegOutputSettings{image.width, image.height, 100}, 3,
                                                         "/out/joined.jpg", Bytes{}, c.leading_rows);
        } catch (const JoinError& e) {
            EXPECT_EQ(e.cause(), "No space left on device");
            continue;
        }
        ParallelJpegEncoder& encoder = *made;
        try {
            for (std::int32_t y = 0; y < image.height; y += 10)
                encoder.WriteRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()), 10);
            encoder.Finish();
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.cause(), "No space left on device");
        }
        EXPECT_THROW(encoder.Finish(), JoinError);
    }
}

TEST(ParallelJpegEncoder, InsistsOnEveryRowExactlyOnce) {
    const RgbImage image = Picture(Content::Smooth, 10, 40, 1);
    const auto stride = static_cast<std::ptrdiff_t>(image.stride());
    {
        MemorySink sink;
        ParallelJpegEncoder encoder(sink, {10, 40, 90}, 2, "o.jpg");
        encoder.WriteRows(image.pixels.data(), stride, 39);
        EXPECT_THROW(encoder.Finish(), JoinError);
    }
    {
        MemorySink sink;
        ParallelJpegEncoder encoder(sink, {10, 40, 90}, 2, "o.jpg");
        encoder.WriteRows(image.pixels.data(), stride, 30);
        EXPECT_THROW(encoder.WriteRows(image.pixels.data(), stride, 11), JoinError);
    }
}

TEST(JpegRowSink, EitherEncoderWritesLibjpegsFile) {
    // With two threads the bands are used only when the rows are cheap, or
    // below the first cheap row; the memory the join plans for follows the
    // choice.
    constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
    struct Case {
        unsigned threads;
        bool cheap_rows;
        std::int32_t cheap_from_row;
        bool parallel;
    };
    const Case cases[] = {
        {1, true, kNever, false}, {2, false, kNever, false}, {2, true, kNever, true}, {3, false, kNever, true},
        {4, true, kNever, true},  {1, false, 40, false},     {2, false, 40, true},    {2, false, 0, true},
        {2, false, 81, false},    {2, false, 80, true},      {2, false, -5, true},    {3, false, 40, true},
    };
    const RgbImage image = Picture(Content::Noise, 70, 90, 9);
    const Bytes reference = OnePass(image, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, cheap rows " << c.cheap_rows << ", cheap from row "
                                          << c.cheap_from_row);
        OutputFormat format{ImageFormat::Jpeg, image.width, image.height, 90};
        format.cheap_rows = c.cheap_rows;
        format.cheap_from_row = c.cheap_from_row;
        EXPECT_EQ(RowSinkMemory(format, c.threads) > 0, c.parallel);
        MemorySink sink;
        tavlora::testing::FakeFileSystem fs;
        const std::unique_ptr<RowSink> rows = MakeRowSink(sink, format, c.threads, "out.jpg", fs);
        rows->WriteRows(image.pixels.data(), static_cast<std::ptrdiff_t>(image.stride()), image.height);
        rows->Finish();
        EXPECT_TRUE(sink.bytes() == reference);
    }
}

}  // namespace

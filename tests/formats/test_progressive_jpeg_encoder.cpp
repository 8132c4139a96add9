// The progressive encoder's threads write byte for byte the file of
// libjpeg's one pass with jpeg_simple_progression, whatever the number of
// threads and however the rows come; failures come back and stop it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/progressive_jpeg_encoder.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "fake_file_system.h"
#include "memory_scratch_file.h"
#include "test_images.h"

using namespace tavlora;
using tavlora::testing::MemoryScratchFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

RgbImage Noise(std::int32_t w, std::int32_t h, unsigned seed) {
    RgbImage image = MakeRgbImage(w, h, 0, "noise");
    std::mt19937 random(seed);
    for (std::uint8_t& v : image.pixels) v = static_cast<std::uint8_t>(random());
    return image;
}

Bytes OnePass(const RgbImage& image, int quality, std::span<const std::uint8_t> icc = {}) {
    MemorySink sink;
    WriteJpeg(sink, image, quality, true, "out.jpg", icc);
    return sink.bytes();
}

Bytes Threaded(const RgbImage& image, int quality, unsigned threads, std::int32_t rows_per_call,
               std::span<const std::uint8_t> icc = {},
               std::int64_t blocks_per_part = ProgressiveJpegEncoder::kBlocksPerPart) {
    MemorySink sink;
    ProgressiveJpegEncoder encoder(sink, {image.width, image.height, quality}, threads, "out.jpg",
                                   std::make_unique<MemoryScratchFile>(), icc, blocks_per_part);
    for (std::int32_t y = 0; y < image.height; y += rows_per_call)
        encoder.WriteRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()),
                          std::min(rows_per_call, image.height - y));
    encoder.Finish();
    return sink.bytes();
}

TEST(ProgressiveJpegEncoder, AnyNumberOfThreadsWritesTheOnePassFile) {
    struct Case {
        const char* name;
        RgbImage image;
        int quality;
    };
    // Several bands per picture (and one), sizes off the MCU, rows handed
    // over in pieces that do not line up with the bands.
    const Case cases[] = {
        {"photo", testimages::MakePhotoLike(150, 203, 4), 95},
        {"noise", Noise(61, 150, 2), 100},
        {"gradient", testimages::MakeGradient(37, 101, 3), 50},
        {"solid", testimages::MakeSolid(3, 70, 10, 20, 30), 1},
        {"one pixel", Noise(1, 1, 1), 75},
    };
    for (const Case& c : cases) {
        const Bytes reference = OnePass(c.image, c.quality);
        for (unsigned threads = 1; threads <= 6; ++threads) {
            // Scans in one part each, and in many small parts, more than
            // the encoder holds at once.
            for (const std::int64_t blocks_per_part : {ProgressiveJpegEncoder::kBlocksPerPart, std::int64_t{7}}) {
                for (const std::int32_t rows_per_call : {7, 1000}) {
                    SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads, " << blocks_per_part
                                                      << " blocks per part, " << rows_per_call << " rows per call");
                    ASSERT_TRUE(Threaded(c.image, c.quality, threads, rows_per_call, {}, blocks_per_part) ==
                                reference);
                }
            }
        }
    }
}

TEST(ProgressiveJpegEncoder, WidePicturesReadTheirPartsBackFromInsideRows) {
    // Rows of several hundred blocks, more than an entry of the store's
    // index spans; parts that start anywhere in them.
    const RgbImage image = Noise(4500, 40, 12);
    const Bytes reference = OnePass(image, 97);
    for (const unsigned threads : {1u, 3u}) {
        for (const std::int64_t blocks_per_part : {ProgressiveJpegEncoder::kBlocksPerPart, std::int64_t{301}}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, " << blocks_per_part << " blocks per part");
            ASSERT_TRUE(Threaded(image, 97, threads, 16, {}, blocks_per_part) == reference);
        }
    }
}

TEST(ProgressiveJpegEncoder, AColourProfileGoesWhereLibjpegPutsIt) {
    // Large enough for two APP2 segments.
    const Bytes profile = testimages::MakeAdobeRgbLikeProfile();
    Bytes big = profile;
    big.resize(70000, 0x5A);
    const RgbImage image = testimages::MakePhotoLike(40, 40, 9);
    for (const Bytes* icc : std::vector<const Bytes*>{&profile, &big}) {
        SCOPED_TRACE(icc->size());
        EXPECT_TRUE(Threaded(image, 90, 2, 16, *icc) == OnePass(image, 90, *icc));
    }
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

TEST(ProgressiveJpegEncoder, ASinkFailureComesBackAndStopsTheEncoder) {
    // The markers, a scan in the middle, the end of the file.
    const RgbImage image = Noise(100, 80, 5);
    for (const int fail_on : {1, 5, 12}) {
        SCOPED_TRACE(fail_on);
        FailingSink sink(fail_on);
        ProgressiveJpegEncoder encoder(sink, {image.width, image.height, 90}, 2, "/out/joined.jpg",
                                       std::make_unique<MemoryScratchFile>());
        encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), image.height);
        try {
            encoder.Finish();
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.cause(), "No space left on device");
        }
        EXPECT_THROW(encoder.Finish(), JoinError);
        EXPECT_THROW(encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), 1), JoinError);
    }
}

// Runs `body` on a thread of its own; a run past the limit is a hang: the
// test program stops with a message rather than waiting for ever.
void WithinTimeLimit(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "the progressive encoder hung\n");
        std::abort();
    }
    runner.join();
    done.get();
}

// Takes its time over every write, so that the helpers code ahead of the
// file and wait at the limit of the parts they may hold; fails on write
// `fail_on` (0: never).
class SlowSink : public ByteSink {
public:
    explicit SlowSink(int fail_on) : fail_on_(fail_on) {}
    void Write(const void* data, std::size_t size) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (++writes_ == fail_on_) throw JoinError("/out/joined.jpg", "No space left on device");
        memory_.Write(data, size);
    }
    void WriteAt(std::uint64_t, const void*, std::size_t) override { ADD_FAILURE() << "JPEG output is sequential"; }
    const Bytes& bytes() const { return memory_.bytes(); }
    int writes() const { return writes_; }

private:
    int fail_on_;
    int writes_ = 0;
    MemorySink memory_;
};

TEST(ProgressiveJpegEncoder, ASlowFileHoldsTheHelpersBackAndAFailureStopsThemWhereverTheyWait) {
    // Parts of 3 blocks: hundreds of parts, far more than may wait at once;
    // 64 KB chunks of noise: many writes.
    const RgbImage image = Noise(300, 200, 8);
    const Bytes reference = OnePass(image, 100);
    for (unsigned threads = 1; threads <= 4; ++threads) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        int writes = 0;
        WithinTimeLimit([&] {
            SlowSink sink(0);
            ProgressiveJpegEncoder encoder(sink, {image.width, image.height, 100}, threads, "/out/joined.jpg",
                                           std::make_unique<MemoryScratchFile>(), {}, 3);
            encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), image.height);
            encoder.Finish();
            EXPECT_TRUE(sink.bytes() == reference);
            writes = sink.writes();
        });
        ASSERT_GT(writes, 10);
        // A failure at the markers, early in the scans, late in them.
        for (const int fail_on : {1, 3, writes - 2}) {
            SCOPED_TRACE(fail_on);
            WithinTimeLimit([&] {
                SlowSink sink(fail_on);
                ProgressiveJpegEncoder encoder(sink, {image.width, image.height, 100}, threads, "/out/joined.jpg",
                                               std::make_unique<MemoryScratchFile>(), {}, 3);
                encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), image.height);
                EXPECT_THROW(encoder.Finish(), JoinError);
            });
        }
    }
}

TEST(ProgressiveJpegEncoder, AFailingScratchFileStopsItNamingTheOutput) {
    struct Case {
        const char* what;
        std::function<void(MemoryScratchFile&)> at_start;  // before the first row
        std::function<void(MemoryScratchFile&)> at_finish;  // after the last row, bands maybe still in flight
        std::string cause;
    };
    const auto nothing = [](MemoryScratchFile&) {};
    const Case cases[] = {
        {"no room", [](MemoryScratchFile& f) { f.FailWritesPast(0); }, nothing,
         "cannot write a scratch file: No space left on device"},
        {"room for a few bands", [](MemoryScratchFile& f) { f.FailWritesPast(20'000); }, nothing,
         "cannot write a scratch file: No space left on device"},
        {"reads failing", nothing, [](MemoryScratchFile& f) { f.FailReads(); },
         "cannot read a scratch file: Input/output error"},
    };
    const RgbImage image = Noise(200, 160, 3);
    for (const Case& c : cases) {
        for (const unsigned threads : {1u, 2u, 4u}) {
            WithinTimeLimit([&] {
                // On the thread that runs the body.
                SCOPED_TRACE(::testing::Message() << c.what << ", " << threads << " threads");
                MemorySink sink;
                auto owned = std::make_unique<MemoryScratchFile>();
                MemoryScratchFile& scratch = *owned;
                c.at_start(scratch);
                ProgressiveJpegEncoder encoder(sink, {image.width, image.height, 95}, threads, "/out/joined.jpg",
                                               std::move(owned), {}, 500);
                try {
                    for (std::int32_t y = 0; y < image.height; y += 16)
                        encoder.WriteRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()), 16);
                    c.at_finish(scratch);
                    encoder.Finish();
                    ADD_FAILURE() << "no error";
                } catch (const JoinError& e) {
                    EXPECT_EQ(e.path(), "/out/joined.jpg");
                    EXPECT_EQ(e.cause(), c.cause);
                }
                EXPECT_THROW(encoder.Finish(), JoinError);
            });
        }
    }
}

// From two threads on the row sink of a progressive output keeps its
// coefficients in a scratch file beside the output, made as the sink is, and
// the join counts what stays in memory: a small part of libjpeg's store,
// which its one pass holds whole.
TEST(ProgressiveJpegEncoder, TheRowSinkKeepsTheCoefficientsBesideTheOutput) {
    const OutputFormat big{ImageFormat::Jpeg, 16000, 12000, 95, true};
    EXPECT_EQ(RowSinkMemory(big, 1), ProgressiveOutputBytes(16000, 12000));
    const std::uint64_t dc = 2000u * 1500u * 2u + 2u * (1000u * 750u * 2u);
    EXPECT_GT(RowSinkMemory(big, 2), dc);
    EXPECT_LT(RowSinkMemory(big, 2), ProgressiveOutputBytes(16000, 12000) / 10);
    // Each thread more: a band in flight, a writer's MCU row, coded parts.
    EXPECT_GT(RowSinkMemory(big, 3), RowSinkMemory(big, 2) + 16000u * 3 * 64);

    const RgbImage image = testimages::MakePhotoLike(90, 70, 2);
    tavlora::testing::FakeFileSystem fs;
    fs.AddFolder("/out");
    MemorySink sink;
    {
        const std::unique_ptr<RowSink> rows =
            MakeRowSink(sink, {ImageFormat::Jpeg, image.width, image.height, 90, true}, 2, "/out/joined.jpg", fs);
        EXPECT_EQ(fs.open_scratches(), 1);
        rows->WriteRows(image.pixels.data(), static_cast<std::ptrdiff_t>(image.stride()), image.height);
        rows->Finish();
    }
    EXPECT_TRUE(sink.bytes() == OnePass(image, 90));
    EXPECT_EQ(fs.open_scratches(), 0);

    struct NoScratch : tavlora::testing::FakeFileSystem {
        std::unique_ptr<ScratchFile> CreateScratch(const std::string&) override {
            throw JoinError("/out", "cannot make a scratch file: Permission denied");
        }
    } refusing;
    try {
        MakeRowSink(sink, {ImageFormat::Jpeg, image.width, image.height, 90, true}, 2, "/out/joined.jpg", refusing);
        ADD_FAILURE() << "no error";
    } catch (const JoinError& e) {
        EXPECT_EQ(e.path(), "/out/joined.jpg");
        EXPECT_EQ(e.cause(), "cannot make a scratch file: Permission denied");
    }
}

TEST(ProgressiveJpegEncoder, InsistsOnEveryRowAndAPictureItCanWrite) {
    const RgbImage image = Noise(20, 40, 6);
    {
        MemorySink sink;
        ProgressiveJpegEncoder encoder(sink, {20, 40, 90}, 2, "/out/j.jpg", std::make_unique<MemoryScratchFile>());
        encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), 39);
        EXPECT_THROW(encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), 2), JoinError);
    }
    {
        MemorySink sink;
        ProgressiveJpegEncoder encoder(sink, {20, 40, 90}, 2, "/out/j.jpg", std::make_unique<MemoryScratchFile>());
        encoder.WriteRows(image.row(0), static_cast<std::ptrdiff_t>(image.stride()), 39);
        try {
            encoder.Finish();
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), "/out/j.jpg");
            EXPECT_NE(e.cause().find("39 of 40 rows"), std::string::npos) << e.cause();
        }
    }
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{65501, 1}}) {
        MemorySink sink;
        EXPECT_THROW(ProgressiveJpegEncoder(sink, {w, h, 90}, 2, "/out/j.jpg", std::make_unique<MemoryScratchFile>()),
                     JoinError)
            << w << " x " << h;
    }
}

}  // namespace

/*
 * Holds the JPEG writer to the bytes libjpeg's own encoder produces and to its contract on
 * quality, picture size, row count and sink failures. Test pictures are encoded into memory and
 * compared with cjpeg's file for the same pixels, with the markers expected at fixed offsets, or
 * with another encoding by the same writer. The comparison with cjpeg is built only where
 * TAVLORA_CJPEG is defined and is skipped elsewhere. The encoder tests drive the calls directly:
 * construction, rows from the top down, then Finish once every row is in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expect_join_error.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "jpeg_segments.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "test_images.h"

// POSIX leaves it to the program to declare this; it is handed to posix_spawn so that cjpeg runs
// in the environment of the test.
extern char** environ;

using namespace tavlora;
using tavlora::testing::ExpectJoinError;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// The standard fixes the sequence of mt19937, so a seed gives the same picture on every platform.
// The cast keeps the low 8 bits of each 32-bit number.
RgbImage Noise(std::int32_t w, std::int32_t h, unsigned seed) {
    RgbImage image = MakeRgbImage(w, h, 0, "noise");
    std::mt19937 random(seed);
    for (auto& b : image.pixels) b = static_cast<std::uint8_t>(random());
    return image;
}

Bytes Encode(const RgbImage& image, int quality, bool progressive) {
    MemorySink sink;
    WriteJpeg(sink, image, quality, progressive, "out.jpg");
    return sink.bytes();
}

#ifdef TAVLORA_CJPEG
// A file that cannot be opened reads as no bytes, which the caller sees as a failed cjpeg run.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What libjpeg's own command-line encoder writes for the same pixels.
Bytes Cjpeg(const RgbImage& image, int quality, bool progressive, const fs::path& dir) {
    const fs::path ppm = dir / "in.ppm";
    const fs::path jpg = dir / "out.jpg";
    {
        // The inner scope closes the file, and so flushes it, before cjpeg is started; otherwise
        // the child could read a truncated picture.
        std::ofstream out(ppm, std::ios::binary);
        // Binary PPM: for 17 x 9 the header is "P6", "17 9" and "255", followed by 17 * 9 * 3 =
        // 459 bytes of RGB without padding between rows.
        out << "P6\n" << image.width << " " << image.height << "\n255\n";
        out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    }
    // The options have to match the writer's own settings, or the bytes differ. -baseline caps the
    // quantisation steps at 255: at quality 1 libjpeg scales its tables by 5000 percent, so a step
    // of 16 would become 800.
    std::vector<std::string> args = {TAVLORA_CJPEG, "-quality", std::to_string(quality), "-baseline", "-dct", "float"};
    if (progressive) args.push_back("-progressive");
    args.insert(args.end(), {"-outfile", jpg.string(), ppm.string()});
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so nothing may be added to it from here on.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, and it returns an error number rather than -1.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    // `dir` is shared by all the runs, so out.jpg may still be there from the run before; without
    // this check a failed run could pass that file off as its own.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return ReadAll(jpg);
}
#endif

// Fails on its `fail_on`-th write (counted from 1) as a full disk would.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(int fail_on) : fail_on_(fail_on) {}
    void Write(const void*, std::size_t size) override {
        // Only this one write fails. Later ones would succeed and be counted, so writes() shows
        // whether an encoder went on after the error.
        if (++writes_ == fail_on_) throw JoinError("/out/joined.jpg", "No space left on device");
        written_ += size;
    }
    void WriteAt(std::uint64_t, const void*, std::size_t) override { ADD_FAILURE() << "JPEG output is sequential"; }
    int writes() const { return writes_; }

private:
    int fail_on_;
    int writes_ = 0;
    std::size_t written_ = 0;
};

}  // namespace

TEST(WriteJpeg, WritesExactlyWhatCjpegWritesForTheSameSettings) {
#ifndef TAVLORA_CJPEG
    GTEST_SKIP() << "cjpeg (package libjpeg-turbo-progs) was not found when configuring; run scripts/setup";
#else
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::path(::testing::TempDir()) / ("tavlora_cjpeg_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Picture {
        const char* name;
        RgbImage image;
    };
    const Picture pictures[] = {
        {"1 x 1", testimages::MakeGradient(1, 1, 0)},
        {"17 x 9 gradient", testimages::MakeGradient(17, 9, 1)},
        {"45 x 31 gradient", testimages::MakeGradient(45, 31, 2)},
        // Large enough for the output to pass through the sink in several chunks.
        {"250 x 190 noise", Noise(250, 190, 7)},
    };
    for (const Picture& p : pictures) {
        for (const int quality : {1, 50, 95, 100}) {
            for (const bool progressive : {false, true}) {
                SCOPED_TRACE(::testing::Message() << p.name << ", quality " << quality
                                                << (progressive ? ", progressive" : ", baseline"));
                const Bytes reference = Cjpeg(p.image, quality, progressive, dir);
                ASSERT_FALSE(reference.empty()) << "cjpeg failed";
                const Bytes ours = Encode(p.image, quality, progressive);
                ASSERT_EQ(ours.size(), reference.size());
                ASSERT_TRUE(ours == reference);
            }
        }
    }
    fs::remove_all(dir);
#endif
}

TEST(WriteJpeg, WritesAJfifFileWithTheStandardLayout) {
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes f = Encode(testimages::MakeGradient(33, 17, 5), 90, progressive);
        ASSERT_GE(f.size(), 20u);
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xD8);
        // APP0 "JFIF\0", version 1.01, density unit 0, density 1 x 1.
        const Bytes app0(f.begin() + 2, f.begin() + 20);
        // The length 16 counts itself but not the two marker bytes, so the segment takes 18 bytes,
        // from offset 2 to 19.
        EXPECT_EQ(app0, (Bytes{0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
        std::size_t i = 0;
        int frames = 0;
        for (const tavlora::testing::JpegSegment& s : tavlora::testing::JpegSegments(f)) {
            EXPECT_NE(s.marker, 0xDD) << "restart interval";
            // 0xC1, extended sequential, is let in so that the check below reports it instead of
            // the loop passing over it.
            if (s.marker >= 0xC0 && s.marker <= 0xC2) {
                ++frames;
                i = s.start;
                EXPECT_EQ(s.marker, progressive ? 0xC2 : 0xC0);
            }
        }
        ASSERT_EQ(frames, 1);
        // A frame header of three components is 19 bytes: 2 of marker, 8 of fixed fields including
        // the length, and 3 for each component.
        ASSERT_LT(i + 19, f.size());
        EXPECT_EQ(f[i + 5] << 8 | f[i + 6], 17);  // height
        EXPECT_EQ(f[i + 7] << 8 | f[i + 8], 33);  // width
        // Each component then has an id, a sampling byte and a table number, which puts the
        // sampling bytes at 11, 14 and 17.
        EXPECT_EQ(f[i + 9], 3);                   // components
        EXPECT_EQ(f[i + 11], 0x22);               // Y sampled 2 x 2
        EXPECT_EQ(f[i + 14], 0x11);               // Cb 1 x 1
        EXPECT_EQ(f[i + 17], 0x11);               // Cr 1 x 1
        EXPECT_EQ(ReadJpegInfo(f, "out.jpg").progressive, progressive);
        EXPECT_EQ(f[f.size() - 2], 0xFF);
        EXPECT_EQ(f[f.size() - 1], 0xD9);
    }
}

TEST(WriteJpeg, ClampsTheQualityToOneThroughHundred) {
    const RgbImage image = testimages::MakeGradient(24, 16, 6);
    const Bytes q1 = Encode(image, 1, false);
    const Bytes q100 = Encode(image, 100, false);
    // If the two ends gave the same file, the cases below could not tell which way a quality was
    // clamped.
    ASSERT_NE(q1, q100);
    // 256 must not wrap around to 0 (and so to the worst quality).
    const std::pair<int, const Bytes*> cases[] = {{0, &q1}, {-7, &q1}, {101, &q100}, {256, &q100}, {356, &q100}};
    for (const auto& [quality, expected] : cases) EXPECT_EQ(Encode(image, quality, false), *expected) << quality;
}

TEST(WriteJpeg, RefusesSizesAJpegFileCannotHold) {
    // 65500 is libjpeg's own limit; the 16-bit size fields of the format would reach 65535.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{0, 0}, {0, 5}, {65501, 1}, {1, 65501}, {-3, 4}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        MemorySink sink;
        const JoinError e = ExpectJoinError([&] { JpegEncoder encoder(sink, w, h, 90, false, "/out/joined.jpg"); });
        EXPECT_EQ(e.path(), "/out/joined.jpg");
        EXPECT_NE(e.cause().find("65500"), std::string::npos) << e.cause();
        // The refusal comes from the constructor, before any byte has gone out.
        EXPECT_TRUE(sink.bytes().empty());
    }
}

TEST(JpegEncoder, ASinkFailureComesBackUnchangedAndStopsTheEncoder) {
    // Noise does not compress: its stream fills several chunks while rows are
    // still coming. A small picture reaches the sink only when finishing.
    struct Case {
        const char* name;
        RgbImage image;
    };
    const Case cases[] = {{"fails while rows are written", Noise(300, 300, 1)},
                          {"fails while finishing", testimages::MakeSolid(8, 8, 9, 9, 9)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingSink sink(1);
        // Built outside the checked call, so the constructor must not write to the sink yet: an
        // error thrown here would end the test.
        JpegEncoder encoder(sink, c.image.width, c.image.height, 100, false, "/out/joined.jpg");
        const JoinError e = ExpectJoinError([&] {
            encoder.WriteRows(c.image.pixels.data(), static_cast<std::ptrdiff_t>(c.image.stride()), c.image.height);
            encoder.Finish();
        });
        EXPECT_EQ(e.path(), "/out/joined.jpg");
        EXPECT_EQ(e.cause(), "No space left on device");
        // A count of 1 means that nothing more was sent to the sink after the failed write.
        EXPECT_EQ(sink.writes(), 1);
        // Finishing again must not make the broken file look complete.
        EXPECT_THROW(encoder.Finish(), JoinError);
    }
}

TEST(JpegEncoder, InsistsOnEveryRowExactlyOnce) {
    const RgbImage image = testimages::MakeGradient(10, 6, 1);
    const auto stride = static_cast<std::ptrdiff_t>(image.stride());
    {
        MemorySink sink;
        JpegEncoder encoder(sink, 10, 6, 90, false, "o.jpg");
        encoder.WriteRows(image.pixels.data(), stride, 5);
        EXPECT_THROW(encoder.Finish(), JoinError);
    }
    {
        MemorySink sink;
        JpegEncoder encoder(sink, 10, 6, 90, false, "o.jpg");
        encoder.WriteRows(image.pixels.data(), stride, 4);
        // 4 + 3 = 7 rows for a picture of 6: the surplus is refused by WriteRows itself, not left
        // for Finish to find.
        EXPECT_THROW(encoder.WriteRows(image.pixels.data(), stride, 3), JoinError);
    }
    {
        // Rows handed over in pieces give the same file as all at once.
        MemorySink sink;
        JpegEncoder encoder(sink, 10, 6, 90, true, "o.jpg");
        encoder.WriteRows(image.pixels.data(), stride, 1);
        encoder.WriteRows(image.row(1), stride, 5);
        encoder.Finish();
        EXPECT_EQ(sink.bytes(), Encode(image, 90, true));
    }
}

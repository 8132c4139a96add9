// A join that goes band by band from the decoders to the output writes the
// same bytes, and posts the same notices, as composing the whole canvas first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_file_system.h"
#include "join/byte_sink.h"
#include "join/collator.h"
#include "join/join.h"
#include "join/stream_join.h"
#include "join/tile_list.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using testimages::EncodeJpegSamples;
using testimages::JpegColour;
using testimages::JpegOptions;
using Bytes = std::vector<std::uint8_t>;

namespace {

enum class Tiles { Rgb, Grey, Cmyk, Ycck, Mixed };

const char* Name(Tiles t) {
    switch (t) {
        case Tiles::Rgb: return "colour";
        case Tiles::Grey: return "grey";
        case Tiles::Cmyk: return "CMYK";
        case Tiles::Ycck: return "YCCK";
        case Tiles::Mixed: return "mixed";
    }
    return "?";
}

// Busy, tile-specific samples, so that a tile decoded into the wrong place,
// a row shifted by one or a dither state carried over shows in the bytes.
Bytes Samples(std::int32_t w, std::int32_t h, int components, int seed) {
    Bytes s(static_cast<std::size_t>(w) * h * components);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>((i * 7 + (i / components) % w * 3 + seed * 41 + (i * i) % 13) & 0xFF);
    return s;
}

Bytes Tile(Tiles kind, int k, std::int32_t w, std::int32_t h, bool progressive = false) {
    static constexpr Tiles kCycle[] = {Tiles::Rgb, Tiles::Grey, Tiles::Cmyk, Tiles::Ycck};
    if (kind == Tiles::Mixed) kind = kCycle[k % 4];
    const JpegOptions options{80 + k % 15, progressive};
    switch (kind) {
        case Tiles::Grey: return EncodeJpegSamples(Samples(w, h, 1, k), w, h, JpegColour::Grey, options);
        case Tiles::Cmyk: return EncodeJpegSamples(Samples(w, h, 4, k), w, h, JpegColour::Cmyk, options);
        case Tiles::Ycck: return EncodeJpegSamples(Samples(w, h, 4, k), w, h, JpegColour::Ycck, options);
        default: return EncodeJpegSamples(Samples(w, h, 3, k), w, h, JpegColour::Rgb, options);
    }
}

struct Grid {
    std::int32_t rows, cols;
};

class StreamIdentityTest : public ::testing::Test {
protected:
    std::unique_ptr<Collator> collator = MakeCollator("");

    // Adds rows x cols tiles "t001.jpg"... to a fresh folder /in.
    static void AddGrid(FakeFileSystem& fs, Grid grid, Tiles kind, std::int32_t w, std::int32_t h,
                        int progressive_tile = -1) {
        fs.AddFolder("/out");
        for (int k = 0; k < grid.rows * grid.cols; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/in/t%03d.jpg", k + 1);
            fs.AddFile(name, Tile(kind, k, w, h, k == progressive_tile));
        }
    }

    struct Outcome {
        Bytes bytes;
        std::vector<long long> notices;
    };

    Outcome Join(FakeFileSystem& fs, Grid grid, int kind, int quality, bool streaming) {
        RecordingProgress progress;
        JoinContext ctx{fs, progress, *collator, [] { return std::uint64_t{1} << 40; }};
        ctx.allow_streaming = streaming;
        JoinJob job;
        job.FInputDir = "/in/";
        job.FOutputName = streaming ? "/out/streamed" : "/out/canvas";
        job.FRows = grid.rows;
        job.FCols = grid.cols;
        job.FKind = kind;
        job.FQual = quality;
        const JoinOutcome outcome = JoinImages(job, ctx);
        EXPECT_EQ(outcome.result, jrDone);
        return {fs.Contents(outcome.output_file), progress.Summary()};
    }
};

TEST_F(StreamIdentityTest, SameBytesAndNoticesAsTheCanvas) {
    // Tile sizes that are not multiples of the 16-row MCU nor of the band,
    // and one spanning several bands.
    struct Shape {
        Grid grid;
        std::int32_t w, h;
    };
    const Shape shapes[] = {
        {{1, 1}, 37, 23},  // one tile
        {{1, 4}, 19, 45},  // one grid row
        {{3, 1}, 41, 70},  // one column of grid rows
        {{2, 3}, 29, 83},  // several of both
    };
    struct Output {
        int kind, quality;
    };
    const Output outputs[] = {{0, 1}, {0, 75}, {0, 95}, {0, 100}, {1, 95}};
    for (const Tiles tiles : {Tiles::Rgb, Tiles::Grey, Tiles::Cmyk, Tiles::Ycck, Tiles::Mixed}) {
        for (const Shape& s : shapes) {
            FakeFileSystem fs;
            AddGrid(fs, s.grid, tiles, s.w, s.h);
            for (const Output o : outputs) {
                SCOPED_TRACE(std::string(Name(tiles)) + " tiles, grid " + std::to_string(s.grid.rows) + "x" +
                             std::to_string(s.grid.cols) + (o.kind ? ", BMP" : ", JPEG Q" + std::to_string(o.quality)));
                const Outcome canvas = Join(fs, s.grid, o.kind, o.quality, false);
                const Outcome streamed = Join(fs, s.grid, o.kind, o.quality, true);
                EXPECT_TRUE(streamed.bytes == canvas.bytes);
                EXPECT_EQ(streamed.notices, canvas.notices);
            }
        }
    }
}

// A progressive tile before the last one leaves the output baseline and is
// streamed like the others (libjpeg decodes it whole when it is opened).
TEST_F(StreamIdentityTest, ProgressiveTileBeforeTheLast) {
    const Grid grid{2, 2};
    FakeFileSystem fs;
    AddGrid(fs, grid, Tiles::Mixed, 24, 40, /*progressive_tile=*/1);
    for (int kind : {0, 1}) {
        const Outcome canvas = Join(fs, grid, kind, 90, false);
        const Outcome streamed = Join(fs, grid, kind, 90, true);
        EXPECT_TRUE(streamed.bytes == canvas.bytes) << kind;
        EXPECT_EQ(streamed.notices, canvas.notices);
    }
}

// Whatever the number of threads and so the order in which bands are
// decoded, the bytes are the same. Tall tiles: many bands, each buffer used
// again and again.
TEST_F(StreamIdentityTest, SameBytesForAnyNumberOfThreads) {
    const Grid grid{3, 4};
    const std::int32_t w = 21, h = 150;
    FakeFileSystem fs;
    AddGrid(fs, grid, Tiles::Mixed, w, h);
    const TileList tiles = CollectTiles(fs, *collator, "/in/");
    for (int kind : {0, 1}) {
        const Bytes canvas = Join(fs, grid, kind, 85, false).bytes;
        for (unsigned threads : {1u, 2u, 3u, 5u, 13u}) {
            RecordingProgress progress;
            const JoinContext ctx{fs, progress, *collator, [] { return std::uint64_t{1} << 40; }};
            JoinJob job;
            job.FRows = grid.rows;
            job.FCols = grid.cols;
            job.FKind = kind;
            job.FQual = 85;
            MemorySink sink;
            StreamJoin(job, ctx, tiles.paths, {w, h}, sink, "out", {threads});
            EXPECT_TRUE(sink.bytes() == canvas) << "kind " << kind << ", " << threads << " threads";
        }
    }
}

}  // namespace

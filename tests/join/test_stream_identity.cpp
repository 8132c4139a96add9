// A join that goes band by band from the decoders to the output writes the
// same bytes, and posts the same notices, as composing the whole canvas first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "canvas_join.h"
#include "exif_segments.h"
#include "fake_file_system.h"
#include "formats/row_sink.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "join/tile_list.h"
#include "platform/byte_sink.h"
#include "platform/collator.h"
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

    Outcome Join(FakeFileSystem& fs, Grid grid, int kind, int quality, bool streaming, bool by_columns = false) {
        RecordingProgress poster;
        const JoinContext ctx{fs, poster, *collator, [] { return std::uint64_t{1} << 40; }};
        JoinJob job;
        job.input_folder = "/in/";
        job.output_name = streaming ? "/out/streamed" : "/out/canvas";
        job.rows = grid.rows;
        job.columns = grid.cols;
        job.format = static_cast<ImageFormat>(kind);
        job.quality = quality;
        job.order = by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        EXPECT_EQ((streaming ? JoinImages : JoinOnCanvas)(job, ctx).result, JoinResult::Done);
        return {fs.Contents(job.output_name + (kind == 0 ? ".jpg" : ".bmp")), poster.Summary()};
    }

    // The bytes of the folder /in joined band by band with `threads`
    // decoding threads (JoinImages takes one per core).
    Bytes Streamed(FakeFileSystem& fs, Grid grid, int kind, int quality, bool by_columns, unsigned threads) {
        const TileList tiles = CollectTiles(fs, *collator, "/in/");
        HeaderScan scan;
        ScanTileHeaders(fs, tiles.kind, tiles.paths, scan);
        EXPECT_TRUE(scan.complete(tiles.paths.size()));
        JoinJob job;
        job.rows = grid.rows;
        job.columns = grid.cols;
        job.format = static_cast<ImageFormat>(kind);
        job.quality = quality;
        job.order = by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        // Turned photos take their upright sizes.
        std::vector<TileSize> sizes;
        for (const JpegInfo& h : scan.headers) sizes.push_back(PlacedSize(h, job));
        const Extent picture = CanvasExtent(sizes, grid.cols, grid.rows);
        // A progressive last tile makes a progressive JPEG output.
        const bool progressive = kind == 0 && tiles.kind == TileKind::Jpeg && scan.headers.back().progressive;
        RecordingProgress progress;
        const JoinContext ctx{fs, progress, *collator, [] { return std::uint64_t{1} << 40; }};
        MemorySink sink;
        const auto rows = MakeRowSink(sink, {static_cast<ImageFormat>(kind), static_cast<std::int32_t>(picture.width),
                                             static_cast<std::int32_t>(picture.height), quality, progressive},
                                      threads, "/out/in.jpg", fs);
        StreamJoin(job, ctx, tiles, scan, picture, *rows, {threads});
        return sink.bytes();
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

// A tile file for the layout cases: JPEG in colour, or BMP in the variant
// asked (bottom-up, top-down, 8 bits, run-length).
enum class File { Jpeg, ProgressiveJpeg, Bmp, TopDownBmp, Bmp8, Rle8 };

Bytes TileFile(File f, int k, std::int32_t w, std::int32_t h) {
    if (f == File::Jpeg || f == File::ProgressiveJpeg)
        return EncodeJpegSamples(Samples(w, h, 3, k), w, h, JpegColour::Rgb, {85, f == File::ProgressiveJpeg});
    RgbImage image = MakeRgbImage(w, h, 0, "tile");
    const Bytes samples = Samples(w, h, 3, k);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        // Few colours for the colour-table variants.
        image.pixels[i] = (f == File::Bmp8 || f == File::Rle8) ? static_cast<std::uint8_t>(samples[i] & 0xC0) : samples[i];
    testimages::BmpOptions options;
    if (f == File::TopDownBmp) options.top_down = true;
    if (f == File::Bmp8 || f == File::Rle8) options.bits = 8;
    if (f == File::Rle8) options.compression = testimages::BmpCompression::Rle8;
    return testimages::EncodeBmp(image, options);
}

struct Placed {
    File file;
    std::int32_t w, h;
};

// Every kind of layout goes band by band and gives the canvas's bytes and
// notices: columns, uneven sizes with white gaps and clipped edges, a later
// tile over an earlier one, a tile right of the picture, BMP tiles of every
// storage order, and a progressive last tile.
TEST_F(StreamIdentityTest, EveryLayoutGivesTheCanvasBytes) {
    struct Case {
        const char* what;
        Grid grid;
        bool by_columns;
        std::vector<Placed> tiles;
    };
    const File J = File::Jpeg;
    const Case cases[] = {
        {"equal tiles by columns", {3, 2}, true, {{J, 23, 37}, {J, 23, 37}, {J, 23, 37}, {J, 23, 37}, {J, 23, 37}, {J, 23, 37}}},
        // The tiles of the description's example: the third is cut at the
        // bottom, the fourth at the right and bottom, a strip stays white.
        {"uneven, by rows", {2, 2}, false, {{J, 100, 50}, {J, 100, 80}, {J, 120, 60}, {J, 100, 70}}},
        {"uneven, by columns", {2, 2}, true, {{J, 50, 100}, {J, 80, 100}, {J, 60, 120}, {J, 70, 100}}},
        // The first tile reaches far into the second grid row, whose tiles
        // cover it; the second row's last tile lies right of the picture.
        {"overlapping and hidden", {2, 2}, false, {{J, 20, 90}, {J, 20, 30}, {J, 30, 40}, {J, 25, 40}}},
        {"BMP tiles of every storage order", {2, 3}, false,
         {{File::Bmp, 19, 40}, {File::TopDownBmp, 19, 40}, {File::Bmp8, 19, 40}, {File::Rle8, 19, 40},
          {File::TopDownBmp, 7, 12}, {File::Bmp, 21, 33}}},
        {"the last tile progressive: progressive output", {2, 2}, false,
         {{J, 30, 20}, {J, 30, 20}, {J, 30, 20}, {File::ProgressiveJpeg, 30, 20}}},
    };
    for (const Case& c : cases) {
        FakeFileSystem fs;
        fs.AddFolder("/out");
        for (std::size_t k = 0; k < c.tiles.size(); ++k) {
            const Placed& t = c.tiles[k];
            const bool bmp = t.file != File::Jpeg && t.file != File::ProgressiveJpeg;
            char name[32];
            std::snprintf(name, sizeof name, "/in/t%03zu.%s", k + 1, bmp ? "bmp" : "jpg");
            fs.AddFile(name, TileFile(t.file, static_cast<int>(k), t.w, t.h));
        }
        for (const int kind : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (kind ? ", BMP output" : ", JPEG output"));
            const Outcome canvas = Join(fs, c.grid, kind, 90, false, c.by_columns);
            const Outcome streamed = Join(fs, c.grid, kind, 90, true, c.by_columns);
            EXPECT_TRUE(streamed.bytes == canvas.bytes);
            EXPECT_EQ(streamed.notices, canvas.notices);
        }
    }
}

// Whatever the number of threads and so the order in which bands are
// decoded, the bytes are the same. Tall tiles of uneven sizes by columns:
// many bands, white fills, tiles waiting for the tiles they cover.
TEST_F(StreamIdentityTest, SameBytesForAnyNumberOfThreads) {
    const Grid grid{3, 3};
    FakeFileSystem fs;
    fs.AddFolder("/out");
    for (int k = 0; k < 9; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/in/t%03d.jpg", k + 1);
        fs.AddFile(name, Tile(Tiles::Mixed, k, 17 + 3 * (k % 4), 70 + 9 * (k % 3)));
    }
    for (int kind : {0, 1}) {
        const Bytes canvas = Join(fs, grid, kind, 85, false, true).bytes;
        for (unsigned threads : {1u, 2u, 3u, 5u, 13u})
            EXPECT_TRUE(Streamed(fs, grid, kind, 85, true, threads) == canvas)
                << "kind " << kind << ", " << threads << " threads";
    }
}

// Runs `join` and returns its bytes; a join that has not ended after a
// minute is a hang: the test program stops with the case named, instead of
// waiting for ctest's limit.
Bytes WithinAMinute(const std::string& what, const std::function<Bytes()>& join) {
    std::packaged_task<Bytes()> task(join);
    std::future<Bytes> result = task.get_future();
    std::thread thread(std::move(task));
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "the join hangs: %s\n", what.c_str());
        std::fflush(stderr);
        std::abort();
    }
    thread.join();
    return result.get();
}

// Random uneven grids, by rows and by columns, of JPEG tiles (one of them
// progressive now and then, photos turned or mirrored) or BMP tiles: tiles cut
// at the edges, wholly outside the picture, over the next grid row. Joined
// band by band with 1 to 4 decoding threads, each gives the canvas's bytes.
TEST_F(StreamIdentityTest, RandomUnevenGridsGiveTheCanvasBytes) {
    std::mt19937 random(2026);
    for (int round = 0; round < 300; ++round) {
        const Grid grid{1 + static_cast<std::int32_t>(random() % 5), 1 + static_cast<std::int32_t>(random() % 5)};
        const bool by_columns = random() % 2 == 0;
        const bool bmp = random() % 3 == 0;
        const int progressive = !bmp && random() % 3 == 0 ? static_cast<int>(random() % (grid.rows * grid.cols)) : -1;
        const int kind = static_cast<int>(random() % 2);
        const unsigned threads = 1 + static_cast<unsigned>(random() % 4);
        FakeFileSystem fs;
        fs.AddFolder("/out");
        std::string what = "round " + std::to_string(round) + ", grid " + std::to_string(grid.rows) + "x" +
                           std::to_string(grid.cols) + (by_columns ? " by columns" : " by rows") + ", " +
                           std::to_string(threads) + " threads, tiles";
        for (int k = 0; k < grid.rows * grid.cols; ++k) {
            const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 60);
            const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 60);
            char name[32];
            std::snprintf(name, sizeof name, "/in/t%03d.%s", k + 1, bmp ? "bmp" : "jpg");
            const File file = bmp ? File::Bmp : (k == progressive ? File::ProgressiveJpeg : File::Jpeg);
            // Half the photos carry an EXIF orientation: those turned are
            // decoded whole ahead of their bands, by decoders that have no
            // step to take.
            const int orientation = !bmp && random() % 2 ? 2 + static_cast<int>(random() % 7) : 1;
            fs.AddFile(name, orientation == 1 ? TileFile(file, k, w, h)
                                              : WithApp1(TileFile(file, k, w, h),
                                                         ExifPayload(static_cast<std::uint16_t>(orientation))));
            // Appended piece by piece: GCC 12 at -O3 takes one long chain of
            // string sums here for an overlapping copy (-Wrestrict).
            what += ' ';
            what += std::to_string(w) + "x" + std::to_string(h);
            if (file == File::ProgressiveJpeg) what += 'p';
            if (orientation != 1) {
                what += 'o';
                what += std::to_string(orientation);
            }
        }
        SCOPED_TRACE(what);
        const Outcome canvas = Join(fs, grid, kind, 90, false, by_columns);
        const Bytes streamed =
            WithinAMinute(what, [&] { return Streamed(fs, grid, kind, 90, by_columns, threads); });
        EXPECT_TRUE(streamed == canvas.bytes);
    }
}

// A decoder with no step to take turns a later tile ahead of its bands; when
// that tile's first band comes while it is still being turned, its step
// waits for it and takes the turned rows. The turning is held up at its
// scratch file until the bands above have long been joined.
TEST_F(StreamIdentityTest, ATileStillBeingTurnedWhenItsBandComesIsWaitedFor) {
    const Grid grid{3, 1};
    FakeFileSystem fs;
    fs.AddFolder("/out");
    // A tall photo stored upright, then two turned ones below it.
    fs.AddFile("/in/t001.jpg", TileFile(File::Jpeg, 0, 40, 900));
    fs.AddFile("/in/t002.jpg", WithApp1(TileFile(File::Jpeg, 1, 300, 40), ExifPayload(6)));
    fs.AddFile("/in/t003.jpg", WithApp1(TileFile(File::ProgressiveJpeg, 2, 300, 40), ExifPayload(7)));
    const Bytes canvas = Join(fs, grid, 0, 90, false).bytes;
    for (const unsigned threads : {2u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Gate gate;
        gate.Shut();
        fs.GateScratches(&gate);
        std::thread opener([&] {
            while (!gate.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Long enough for the bands of the first tile to be joined.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            gate.Open();
        });
        const Bytes streamed = WithinAMinute("turning held up", [&] { return Streamed(fs, grid, 0, 90, false, threads); });
        opener.join();
        fs.GateScratches(nullptr);
        EXPECT_TRUE(streamed == canvas);
        EXPECT_EQ(fs.open_scratches(), 0);
    }
}

// Where memory allows no more than one band and one rewrite at a time, the
// join still ends with the same bytes: progressive tiles of every colour
// kind, rewritten one after the other, tall enough to cross many bands.
TEST_F(StreamIdentityTest, SameBytesWithOneBandAndOneRewriteAtATime) {
    const Grid grid{2, 3};
    FakeFileSystem fs;
    fs.AddFolder("/out");
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/in/t%03d.jpg", k + 1);
        fs.AddFile(name, Tile(Tiles::Mixed, k, 23 + 5 * k, 90 + 7 * (k % 2), /*progressive=*/k != 2));
    }
    const TileList tiles = CollectTiles(fs, *collator, "/in/");
    HeaderScan scan;
    ScanTileHeaders(fs, tiles.kind, tiles.paths, scan);
    std::vector<TileSize> sizes;
    std::vector<BandJoinTile> counted;
    PlacementWalk walk(grid.cols, grid.rows, false);
    for (std::size_t k = 0; k < scan.headers.size(); ++k) {
        const JpegInfo& h = scan.headers[k];
        sizes.push_back({h.width, h.height});
        counted.push_back({{walk.Place({h.width, h.height}), {h.width, h.height}}, h, false,
                           fs.Contents(tiles.paths[k]).size()});
    }
    const Extent picture = CanvasExtent(sizes, grid.cols, grid.rows);
    const unsigned threads = 3;
    const std::uint64_t least = BandJoinMemoryOf(counted, picture, 32, 1, 1, threads, 0).total();
    const BandJoinPlan plan = PlanBandJoin(counted, picture, 32, 8, threads, 0, kMemoryMargin + least, "out");
    ASSERT_EQ(plan.window, 1);
    ASSERT_EQ(plan.rewrites, 1);

    const Bytes canvas = Join(fs, grid, 1, 85, false, false).bytes;
    RecordingProgress progress;
    const JoinContext ctx{fs, progress, *collator, [least] { return kMemoryMargin + least; }};
    JoinJob job;
    job.rows = grid.rows;
    job.columns = grid.cols;
    job.format = ImageFormat::Bmp;
    job.quality = 85;
    MemorySink sink;
    const auto rows = MakeRowSink(
        sink, {ImageFormat::Bmp, static_cast<std::int32_t>(picture.width), static_cast<std::int32_t>(picture.height), 85, false},
        threads, "/out/in.bmp", fs);
    StreamJoin(job, ctx, tiles, scan, picture, *rows, {threads});
    EXPECT_TRUE(sink.bytes() == canvas);
}

}  // namespace

// Which joins go band by band without a canvas, and how such a join fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "canvas_join.h"
#include "fake_file_system.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/row_sink.h"
#include "join/join.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "join_fixture.h"
#include "jpeg_segments.h"
#include "platform/collator.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

namespace {

JpegInfo Info(std::int32_t w, std::int32_t h, bool progressive = false) { return {w, h, 3, progressive}; }

TEST(ScanTileHeaders, StopsAtTheFirstUnreadableTileAndReadsOnlyHeaders) {
    FakeFileSystem fs;
    fs.AddFile("/in/a.jpg", JpegHeaderOnly(10, 5));
    fs.AddFile("/in/b.jpg", JpegBytes(testimages::MakeGradient(600, 400, 3), true));
    fs.AddFile("/in/c.jpg", {'n', 'o'});
    fs.AddFile("/in/d.jpg", JpegHeaderOnly(10, 6));
    fs.AddFile("/in/e.jpg", {});
    fs.FailRead("/in/f.jpg");

    const std::vector<std::string> all{"/in/a.jpg", "/in/b.jpg", "/in/d.jpg"};
    HeaderScan scan;
    const std::uint64_t bytes_before = fs.bytes_read();
    ScanTileHeaders(fs, TileKind::Jpeg, all, scan);
    EXPECT_TRUE(scan.complete(all.size()));
    EXPECT_FALSE(scan.failure);
    ASSERT_EQ(scan.headers.size(), 3u);
    EXPECT_TRUE(scan.headers[1].progressive);
    EXPECT_EQ(scan.headers[2].height, 6);
    // The progressive file's scans are not read.
    EXPECT_LT(fs.bytes_read() - bytes_before, fs.Contents("/in/b.jpg").size());

    for (const char* bad : {"/in/c.jpg", "/in/e.jpg", "/in/f.jpg", "/in/missing.jpg"}) {
        const std::vector<std::string> paths{"/in/a.jpg", bad, "/in/d.jpg"};
        HeaderScan stopped;
        ScanTileHeaders(fs, TileKind::Jpeg, paths, stopped);
        EXPECT_FALSE(stopped.complete(paths.size())) << bad;
        EXPECT_EQ(stopped.headers.size(), 1u) << bad;
        EXPECT_THROW(std::rethrow_exception(stopped.failure), JoinError) << bad;
    }
}

class StreamJoinTest : public FakeJoinTest {
protected:
    void SetUp() override {
        job.input_folder = "/in/";
        job.output_name = "/out/in";
        job.rows = 1;
        job.columns = 3;
        job.format = ImageFormat::Jpeg;
        fs.AddFolder("/out");
        fs.AddFile("/out/in.jpg", {'o', 'l', 'd'});
        fs.AddFile("/out/in.bmp", {'o', 'l', 'd'});
    }

    void AddTiles(int count, std::int32_t w, std::int32_t h) {
        for (int k = 0; k < count; ++k) fs.AddFile(TileName(k), JpegBytes(Solid(w, h, 40, 80, static_cast<std::uint8_t>(k))));
    }

    static std::string TileName(int k) {
        char name[32];
        std::snprintf(name, sizeof name, "/in/t%02d.jpg", k + 1);
        return name;
    }

    // Expects the join to fail with `path` named, and nothing written.
    JoinError ExpectFailure(const std::string& path) {
        const JoinError e = ExpectJoinError(job, context);
        EXPECT_EQ(e.path(), path);
        EXPECT_THAT(fs.Contents("/out/in.jpg"), ElementsAre('o', 'l', 'd'));
        EXPECT_THAT(fs.Contents("/out/in.bmp"), ElementsAre('o', 'l', 'd'));
        EXPECT_EQ(fs.open_outputs(), 0);
        return e;
    }
};

Bytes JpegFailingAtItsEnd(std::int32_t w, std::int32_t h) { return FailingAtItsEnd(JpegBytes(Solid(w, h, 9, 9, 9))); }

// No join needs room for a canvas, whatever its layout; only a progressive
// output needs room for (some of) its coefficients and their coded parts.
TEST_F(StreamJoinTest, NoJoinNeedsACanvas) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> tiles;  // a 2 x 2 grid of 1024 x 1024 tiles unless changed
        bool by_columns;
        const char* refused;  // what the memory check refuses, or nullptr
    };
    const auto jpeg = [](int k, bool progressive = false) {
        return JpegBytes(Solid(1024, 1024, 10, 20, static_cast<std::uint8_t>(k)), progressive);
    };
    const Case cases[] = {
        {"equal JPEG tiles by rows", [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k)); }, false, nullptr},
        {"an earlier tile progressive",
         [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k, k == 2)); }, false, nullptr},
        {"by columns", [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k)); }, true, nullptr},
        {"a later tile of another size",
         [&](FakeFileSystem& f) {
             for (int k = 0; k < 3; ++k) f.AddFile(TileName(k), jpeg(k));
             f.AddFile(TileName(3), JpegBytes(Solid(1024, 1000, 0, 0, 0)));
         },
         false, nullptr},
        {"BMP tiles",
         [&](FakeFileSystem& f) {
             for (int k = 0; k < 4; ++k) f.AddFile("/in/t" + std::to_string(k) + ".bmp", BmpBytes(Solid(1024, 1024, 1, 2, 3)));
         },
         false, nullptr},
        {"the last tile progressive: a progressive output",
         [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k, k == 3)); }, false,
         "the coefficients of a progressive 2048 x 2048 picture"},
    };
    // Room for the bands, the decoders and a progressive tile's coefficients,
    // not for the canvas nor for a progressive output's encoder.
    const std::uint64_t room = kMemoryMargin + (10u << 20);
    ASSERT_GT(2048u * 2048u * 3u, room - kMemoryMargin);
    ASSERT_GT(RowSinkMemory({ImageFormat::Jpeg, 2048, 2048, 95, true}, DecodingThreads({})), room - kMemoryMargin);
    ASSERT_LT(CoefficientBytes(Info(1024, 1024, true)), room - kMemoryMargin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator, room);
        c.tiles(scene.fs);
        JoinJob j = job;
        j.rows = 2;
        j.columns = 2;
        j.order = c.by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        if (!c.refused) {
            EXPECT_EQ(JoinImages(j, scene.context).result, JoinResult::Done);
            EXPECT_THAT(scene.progress.Summary(), ElementsAre(0, 25, 50, 75, -1));
            EXPECT_TRUE(scene.fs.Exists("/out/in.jpg"));
        } else {
            EXPECT_THAT(ExpectJoinError(j, scene.context).cause(), HasSubstr(c.refused));
            EXPECT_TRUE(scene.progress.Empty());
        }
    }
}

// A tile that fails after the other tiles of its grid row have been opened:
// the canvas walk stops after that tile's own notice; the streamed join
// posts the notices through the failing tile, and may have posted later ones
// as the work of the other tiles went on, but never the saving notice.
TEST_F(StreamJoinTest, AFailureInsideARowComesAfterTheRowsNotices) {
    AddTiles(6, 40, 50);
    fs.AddFile(TileName(1), JpegFailingAtItsEnd(40, 50));
    job.rows = 2;
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streamed" : "canvas");
        RecordingProgress recorded;
        const JoinContext ctx{fs, recorded, *collator, [] { return std::uint64_t{1} << 40; }};
        const JoinError e = ExpectJoinFailure((streaming ? JoinImages : JoinOnCanvas)(job, ctx));
        EXPECT_EQ(e.path(), TileName(1));
        EXPECT_THAT(e.cause(), HasSubstr("JPEG decoder"));
        if (streaming) {
            ExpectNoticesThrough(recorded.Summary(), {0, 17}, {0, 17, 33, 50, 67, 83});
        } else {
            EXPECT_THAT(recorded.Summary(), ElementsAre(0, 17));
        }
        EXPECT_THAT(fs.Contents("/out/in.jpg"), ElementsAre('o', 'l', 'd'));
        EXPECT_EQ(fs.open_outputs(), 0);
    }
}

// When several tiles of a row fail, the first in list order is named, as
// the canvas walk names it, however the threads met them. The second grid
// row, so that the first row's files read for the size are sound.
TEST_F(StreamJoinTest, TheFirstFailingTileOfARowIsNamed) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> spoil;  // on a 2 x 3 grid
        std::vector<long long> notices;
    };
    const Case cases[] = {
        {"both fail at their end",
         [](FakeFileSystem& f) {
             f.AddFile(TileName(4), JpegFailingAtItsEnd(40, 50));
             f.AddFile(TileName(5), JpegFailingAtItsEnd(40, 50));
         },
         {0, 17, 33, 50, 67}},
        // t06 fails when it is opened, before anything of its row is
        // decoded; t05 must still be decoded to find that it fails first.
        {"the later one fails when opened",
         [](FakeFileSystem& f) {
             f.AddFile(TileName(4), JpegFailingAtItsEnd(40, 50));
             f.AddFile(TileName(5), testimages::EncodeJpegSamples(std::vector<std::uint8_t>(40 * 50 * 2, 7), 40, 50,
                                                                  testimages::JpegColour::Two));
         },
         {0, 17, 33, 50, 67}},
        // Its header cannot be read: the tiles before it are decoded one by
        // one, as the walk does, and t05 fails first.
        {"the later one cannot be read",
         [](FakeFileSystem& f) {
             f.AddFile(TileName(4), JpegFailingAtItsEnd(40, 50));
             f.FailRead(TileName(5));
         },
         {0, 17, 33, 50, 67}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 5; ++attempt) {
            FakeJoin scene(*collator);
            for (int k = 0; k < 6; ++k) scene.fs.AddFile(TileName(k), JpegBytes(Solid(40, 50, 1, 1, 1)));
            c.spoil(scene.fs);
            JoinJob j = job;
            j.rows = 2;
            EXPECT_EQ(ExpectJoinError(j, scene.context).path(), TileName(4));
            ExpectNoticesThrough(scene.progress.Summary(), c.notices, {0, 17, 33, 50, 67, 83});
            EXPECT_FALSE(scene.fs.Exists("/out/in.jpg"));
        }
    }
}

TEST_F(StreamJoinTest, AnUnreadableLaterTileStopsTheJoinAtItsRow) {
    AddTiles(6, 16, 16);
    fs.FailRead(TileName(4), "Input/output error");
    job.rows = 2;
    const JoinError e = ExpectFailure(TileName(4));
    EXPECT_EQ(e.cause(), "Input/output error");
    EXPECT_THAT(progress.Summary(), ElementsAre(0, 17, 33, 50, 67));
}

// libjpeg holds a progressive file whole while it is rewritten; a header
// that asks for more than the machine has fails before the first notice,
// naming the tile, whether it shows or lies clipped away.
TEST_F(StreamJoinTest, AProgressiveTileTooLargeForMemoryFailsCleanly) {
    memory = 256u << 20;
    const std::string big = "/in/t01.jpg";
    const JpegInfo claimed{8000, 8000, 3, true};
    ASSERT_GT(CoefficientBytes(claimed), memory);

    // Streamed: a grid column of two 8000 x 8000 tiles, no canvas needed.
    fs.AddFile(big, JpegHeaderOnly(8000, 8000, true));
    fs.AddFile("/in/t02.jpg", JpegHeaderOnly(8000, 8000));
    job.rows = 2;
    job.columns = 1;
    JoinError e = ExpectFailure(big);
    EXPECT_THAT(e.cause(), HasSubstr("not enough memory for decoding a progressive picture of 8000 x 8000"));
    EXPECT_TRUE(progress.Empty());

    // Small first row and column, the lying tile last and clipped.
    FakeJoin scene(*collator, memory);
    for (int k = 0; k < 3; ++k) scene.fs.AddFile(TileName(k), JpegBytes(Solid(16, 16, 0, 0, 0)));
    scene.fs.AddFile(TileName(3), JpegHeaderOnly(8000, 8000, true));
    JoinJob j = job;
    j.rows = 2;
    j.columns = 2;
    const JoinError err = ExpectJoinError(j, scene.context);
    EXPECT_EQ(err.path(), TileName(3));
    EXPECT_THAT(err.cause(), HasSubstr("not enough memory for decoding a progressive picture"));
    EXPECT_TRUE(scene.progress.Empty());
    EXPECT_EQ(scene.fs.open_outputs(), 0);
}

// A progressive join keeps data in scratch files: its progressive tiles
// rewritten as sequential files, the output's coefficients until its scans
// are coded. A scratch file that cannot be written fails the join with the
// cause, naming the folder for a tile's (as for a turned tile's) and the
// output for the output's; the older output stays, nothing is left open and
// no saving notice comes.
TEST_F(StreamJoinTest, AScratchFileThatCannotBeWrittenFailsAProgressiveJoin) {
    const auto tile = [](std::int32_t w, std::int32_t h, int k, bool progressive) {
        return JpegBytes(testimages::MakePhotoLike(w, h, static_cast<std::uint32_t>(k)), progressive);
    };
    struct Case {
        const char* what;
        std::int32_t rows, columns;
        std::function<void(FakeFileSystem&)> tiles;
        std::string named;
    };
    const Case cases[] = {
        {"progressive tiles, rewritten as their band opens them", 2, 2,
         [&](FakeFileSystem& f) {
             for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), tile(40, 30, k, true));
         },
         "/out"},
        // The first tile's bands go to the output's encoder long before the
        // band that opens the second one. (With one thread libjpeg holds
        // the output's coefficients itself: the tile's rewrite fails.)
        {"the output's coefficients, stored as its bands come", 2, 1,
         [&](FakeFileSystem& f) {
             f.AddFile(TileName(0), tile(64, 1600, 0, false));
             f.AddFile(TileName(1), tile(64, 16, 1, true));
         },
         DecodingThreads({}) >= 2 ? "/out/in.jpg" : "/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        scene.fs.AddFile("/out/in.jpg", {'o', 'l', 'd'});
        c.tiles(scene.fs);
        scene.fs.FailScratchWrites("No space left on device");
        JoinJob j = job;
        j.rows = c.rows;
        j.columns = c.columns;
        const JoinError e = ExpectJoinError(j, scene.context);
        EXPECT_EQ(e.path(), c.named);
        EXPECT_EQ(e.cause(), "cannot write a scratch file: No space left on device");
        EXPECT_THAT(scene.fs.Contents("/out/in.jpg"), ElementsAre('o', 'l', 'd'));
        EXPECT_EQ(scene.fs.open_outputs(), 0);
        EXPECT_EQ(scene.fs.open_scratches(), 0);
        EXPECT_GE(scene.fs.scratches_made(), 1);
        const std::vector<long long> notices = scene.progress.Summary();
        EXPECT_TRUE(std::find(notices.begin(), notices.end(), -1) == notices.end());
    }
}

// A band holds every tile of its grid row open: sixteen progressive tiles in
// a row, cut short after their headers, each of whose coefficients fits
// alone, keep their coefficients while open (libjpeg smooths what is
// missing, so they cannot be rewritten): with room for one tile's
// coefficients, not for the row's, they fail before the first notice, naming
// the output and the memory.
TEST_F(StreamJoinTest, ARowThatCannotBeHeldTogetherFailsBeforeTheFirstNotice) {
    for (int k = 0; k < 16; ++k) fs.AddFile(TileName(k), JpegHeaderOnly(4000, 3000, true));
    job.rows = 1;
    job.columns = 16;
    job.format = ImageFormat::Bmp;
    const std::uint64_t coefficients = CoefficientBytes(Info(4000, 3000, true));
    memory = kMemoryMargin + coefficients + (8u << 20);
    const JoinError e = ExpectFailure("/out/in");
    EXPECT_THAT(e.cause(), HasSubstr("not enough memory for joining 16 tiles band by band"));
    EXPECT_THAT(e.cause(), HasSubstr("for rewriting progressive tiles"));
    EXPECT_TRUE(progress.Empty());
}

// Rows that show nowhere are not decoded: a tile right of the picture is not
// even opened, one reaching below it is decoded down to the picture's last
// row. Damage there (a second scan where the file should end, which libjpeg
// fails on only after the last row) no longer fails the join, and the
// whole-canvas reference, which draws the same rows, writes the same bytes
// and notices. Shown whole, the same tile fails.
TEST_F(StreamJoinTest, RowsThatShowNowhereAreNotDecoded) {
    struct Case {
        const char* what;
        std::int32_t w3, w4, h4;  // the picture is 80 x 100; the last tile is placed at (w3, 50)
        bool fails;
    };
    const Case cases[] = {
        {"the last tile right of the picture", 100, 40, 50, false},
        {"the last tile reaching far below the picture", 40, 40, 500, false},
        {"the last tile shown whole", 40, 40, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        scene.fs.AddFile(TileName(0), JpegBytes(Solid(40, 50, 200, 10, 10)));
        scene.fs.AddFile(TileName(1), JpegBytes(Solid(40, 50, 10, 200, 10)));
        scene.fs.AddFile(TileName(2), JpegBytes(Solid(c.w3, 50, 10, 10, 200)));
        scene.fs.AddFile(TileName(3), JpegFailingAtItsEnd(c.w4, c.h4));
        JoinJob j = job;
        j.rows = 2;
        j.columns = 2;
        if (c.fails) {
            EXPECT_EQ(ExpectJoinError(j, scene.context).path(), TileName(3));
            continue;
        }
        ASSERT_EQ(JoinImages(j, scene.context).result, JoinResult::Done);
        const std::vector<long long> notices = scene.progress.Summary();
        RecordingProgress reference_progress;
        const JoinContext reference{scene.fs, reference_progress, *collator, [] { return std::uint64_t{1} << 40; }};
        j.output_name = "/out/reference";
        ASSERT_EQ(JoinOnCanvas(j, reference).result, JoinResult::Done);
        EXPECT_TRUE(scene.fs.Contents("/out/in.jpg") == scene.fs.Contents("/out/reference.jpg"));
        EXPECT_EQ(notices, reference_progress.Summary());
    }
}

}  // namespace

namespace {

// Notes how many bytes of the tiles had been read when each notice came.
class ReadCountingPoster : public JoinProgress {
public:
    explicit ReadCountingPoster(const FakeFileSystem& fs) : fs_(fs) {}
    void TileStarted(unsigned) override { read_at_notice_.push_back(fs_.bytes_read()); }
    void Saving() override { read_at_notice_.push_back(fs_.bytes_read()); }
    std::vector<std::uint64_t> read_at_notice_;

private:
    const FakeFileSystem& fs_;
};

// The first notice comes before any tile is decoded, whatever the layout:
// only the headers have been read by then (a column join used to read every
// tile and fill a canvas first; now it starts at the top of every column).
TEST(StreamJoin, TheFirstNoticeComesBeforeAnyTileIsDecoded) {
    struct Case {
        const char* what;
        bool bmp, by_columns, uneven;
    };
    const Case cases[] = {
        {"JPEG by rows", false, false, false}, {"JPEG by columns", false, true, false},
        {"JPEG of uneven sizes", false, false, true}, {"BMP by columns", true, true, false},
    };
    const auto collator = MakeCollator("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileSystem fs;
        fs.AddFolder("/out");
        std::uint64_t tiles_bytes = 0;
        for (int k = 0; k < 9; ++k) {
            // Noise: files far larger than the kilobytes of a header read.
            RgbImage image = MakeRgbImage(160, c.uneven && k == 8 ? 100 : 120, 0, "tile");
            std::mt19937 random(static_cast<unsigned>(k));
            for (auto& v : image.pixels) v = static_cast<std::uint8_t>(random());
            Bytes file = c.bmp ? BmpBytes(image) : JpegBytes(image);
            tiles_bytes += file.size();
            fs.AddFile("/in/t" + std::to_string(k) + (c.bmp ? ".bmp" : ".jpg"), std::move(file));
        }
        ReadCountingPoster poster(fs);
        const JoinContext ctx{fs, poster, *collator, [] { return std::uint64_t{1} << 40; }};
        JoinJob job;
        job.input_folder = "/in/";
        job.output_name = "/out/joined";
        job.rows = 3;
        job.columns = 3;
        job.order = c.by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        ASSERT_EQ(JoinImages(job, ctx).result, JoinResult::Done);
        ASSERT_EQ(poster.read_at_notice_.size(), 10u);
        // Nine headers, and the first few kilobytes of the first tiles opened.
        EXPECT_LT(poster.read_at_notice_.front(), tiles_bytes / 4);
        EXPECT_GE(fs.bytes_read(), tiles_bytes) << "every tile read in the end";
    }
}

}  // namespace

// Which joins go band by band without a canvas, and how such a join fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake_file_system.h"
#include "jpeg_segments.h"
#include "join_fixture.h"
#include "join/collator.h"
#include "join/join.h"
#include "join/join_error.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

namespace {

JpegInfo Info(std::int32_t w, std::int32_t h, bool progressive = false) { return {w, h, 3, progressive}; }

TEST(StreamableTileSize, OnlyEqualTilesFillingTheGridWithABaselineOutput) {
    struct Case {
        const char* what;
        std::int32_t cols, rows;
        Extent extent;
        std::vector<JpegInfo> headers;
        bool complete;
        bool streams;
    };
    const Case cases[] = {
        {"equal tiles", 2, 2, {20, 10}, {Info(10, 5), Info(10, 5), Info(10, 5), Info(10, 5)}, true, true},
        {"one tile", 1, 1, {7, 3}, {Info(7, 3)}, true, true},
        {"a later tile wider", 2, 2, {20, 10}, {Info(10, 5), Info(10, 5), Info(10, 5), Info(11, 5)}, true, false},
        {"a later tile lower", 2, 1, {20, 5}, {Info(10, 5), Info(10, 4)}, true, false},
        {"an earlier tile progressive", 2, 1, {20, 5}, {Info(10, 5, true), Info(10, 5)}, true, true},
        {"the last tile progressive: progressive output", 2, 1, {20, 5}, {Info(10, 5), Info(10, 5, true)}, true,
         false},
        // The unread tile fails the join where the walk meets it; the output
        // is never finished, so its kind does not matter.
        {"headers up to a bad tile, the last read progressive", 3, 1, {30, 5}, {Info(10, 5), Info(10, 5, true)},
         false, true},
        {"no header read", 2, 1, {20, 5}, {}, false, false},
        // An empty first-row file counts 0 x 0 in the size: the grid of the
        // others' size is not the picture.
        {"the size sums do not match the grid", 2, 1, {10, 5}, {Info(10, 5)}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tile = StreamableTileSize(c.cols, c.rows, c.extent, {c.headers, c.complete});
        ASSERT_EQ(tile.has_value(), c.streams);
        if (tile) {
            EXPECT_EQ(tile->width, c.headers.front().width);
            EXPECT_EQ(tile->height, c.headers.front().height);
        }
    }
}

TEST(StreamingLayout, JpegTilesRowByRowOnly) {
    EXPECT_TRUE(StreamingLayout(TileKind::Jpeg, false));
    EXPECT_FALSE(StreamingLayout(TileKind::Jpeg, true));
    EXPECT_FALSE(StreamingLayout(TileKind::Bmp, false));
}

TEST(ScanTileHeaders, StopsAtTheFirstUnreadableTileOrTheFirstOtherSize) {
    FakeFileSystem fs;
    fs.AddFile("/in/a.jpg", JpegHeaderOnly(10, 5));
    fs.AddFile("/in/b.jpg", JpegBytes(Solid(10, 5, 1, 2, 3), true));
    fs.AddFile("/in/c.jpg", {'n', 'o'});
    fs.AddFile("/in/d.jpg", JpegHeaderOnly(10, 6));
    fs.AddFile("/in/e.jpg", JpegHeaderOnly(10, 5));
    fs.FailRead("/in/f.jpg");

    const std::vector<std::string> all{"/in/a.jpg", "/in/b.jpg", "/in/e.jpg"};
    HeaderScan scan = ScanTileHeaders(fs, all);
    EXPECT_TRUE(scan.complete);
    ASSERT_EQ(scan.headers.size(), 3u);
    EXPECT_TRUE(scan.headers[1].progressive);

    for (const char* bad : {"/in/c.jpg", "/in/f.jpg", "/in/missing.jpg"}) {
        const std::vector<std::string> paths{"/in/a.jpg", bad, "/in/e.jpg"};
        scan = ScanTileHeaders(fs, paths);
        EXPECT_FALSE(scan.complete) << bad;
        EXPECT_EQ(scan.headers.size(), 1u) << bad;
    }

    const std::vector<std::string> uneven{"/in/a.jpg", "/in/d.jpg", "/in/e.jpg"};
    const std::size_t reads_before = fs.reads().size();
    scan = ScanTileHeaders(fs, uneven);
    EXPECT_FALSE(scan.complete);
    EXPECT_EQ(scan.headers.size(), 2u);
    EXPECT_EQ(fs.reads().size() - reads_before, 2u);  // e.jpg was not read
}

class StreamJoinTest : public FakeJoinTest {
protected:
    void SetUp() override {
        job.FInputDir = "/in/";
        job.FOutputName = "/out/in";
        job.FRows = 1;
        job.FCols = 3;
        job.FKind = 0;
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

// A file whose pixels decode but that has a second scan where its end should
// be: libjpeg fails on it only when it reads the end, after the last row.
Bytes JpegFailingAtItsEnd(std::int32_t w, std::int32_t h) {
    Bytes bytes = JpegBytes(Solid(w, h, 9, 9, 9));
    const JpegSegment scan = FindSegment(bytes, 0xDA);
    const Bytes header(bytes.begin() + static_cast<std::ptrdiff_t>(scan.start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(scan.data));
    bytes.insert(bytes.end() - 2, header.begin(), header.end());
    return bytes;
}

// Without room for a canvas, only the joins that need none succeed.
TEST_F(StreamJoinTest, OnlyStreamedJoinsNeedNoCanvas) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> tiles;  // a 2 x 2 grid of 64 x 64 tiles unless changed
        bool by_columns;
        bool streams;
    };
    const auto jpeg = [](int k, bool progressive = false) {
        return JpegBytes(Solid(64, 64, 10, 20, static_cast<std::uint8_t>(k)), progressive);
    };
    const Case cases[] = {
        {"equal JPEG tiles by rows", [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k)); }, false, true},
        {"an earlier tile progressive",
         [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k, k == 2)); }, false, true},
        {"by columns", [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k)); }, true, false},
        {"the last tile progressive",
         [&](FakeFileSystem& f) { for (int k = 0; k < 4; ++k) f.AddFile(TileName(k), jpeg(k, k == 3)); }, false, false},
        {"a later tile of another size",
         [&](FakeFileSystem& f) {
             for (int k = 0; k < 3; ++k) f.AddFile(TileName(k), jpeg(k));
             f.AddFile(TileName(3), JpegBytes(Solid(64, 60, 0, 0, 0)));
         },
         false, false},
        {"BMP tiles",
         [&](FakeFileSystem& f) {
             for (int k = 0; k < 4; ++k) f.AddFile("/in/t" + std::to_string(k) + ".bmp", BmpBytes(Solid(64, 64, 1, 2, 3)));
         },
         false, false},
    };
    // Room for a progressive 64 x 64 tile's coefficients, not for the canvas.
    const std::uint64_t room = kMemoryMargin + 30000;
    ASSERT_GT(128u * 128u * 3u, room - kMemoryMargin);
    ASSERT_LT(CoefficientBytes(Info(64, 64, true)), room - kMemoryMargin);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator, room);
        c.tiles(scene.fs);
        JoinJob j = job;
        j.FRows = 2;
        j.FCols = 2;
        j.FInvOrder = c.by_columns;
        if (c.streams) {
            EXPECT_EQ(JoinImages(j, scene.context).result, jrDone);
            EXPECT_THAT(scene.progress.Summary(), ElementsAre(0, 25, 50, 75, -1));
            EXPECT_TRUE(scene.fs.Exists("/out/in.jpg"));
        } else {
            EXPECT_THAT(ExpectJoinError(j, scene.context).cause(), HasSubstr("128 x 128 canvas"));
            EXPECT_TRUE(scene.progress.Empty());
        }
    }
}

// A tile that fails after the other tiles of its grid row have been opened:
// the canvas walk stops after that tile's own notice; the streamed join has
// already posted the notices of its row.
TEST_F(StreamJoinTest, AFailureInsideARowComesAfterTheRowsNotices) {
    AddTiles(6, 40, 50);
    fs.AddFile(TileName(1), JpegFailingAtItsEnd(40, 50));
    job.FRows = 2;
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streamed" : "canvas");
        RecordingProgress recorded;
        JoinContext ctx{fs, recorded, *collator, [] { return std::uint64_t{1} << 40; }};
        ctx.allow_streaming = streaming;
        JoinJob j = job;
        const JoinError e = ExpectJoinError(j, ctx);
        EXPECT_EQ(e.path(), TileName(1));
        EXPECT_THAT(e.cause(), HasSubstr("JPEG decoder"));
        if (streaming)
            EXPECT_THAT(recorded.Summary(), ElementsAre(0, 17, 33));
        else
            EXPECT_THAT(recorded.Summary(), ElementsAre(0, 17));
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
    };
    const Case cases[] = {
        {"both fail at their end",
         [](FakeFileSystem& f) {
             f.AddFile(TileName(4), JpegFailingAtItsEnd(40, 50));
             f.AddFile(TileName(5), JpegFailingAtItsEnd(40, 50));
         }},
        // t06 fails before anything of the row is decoded; t05 must still be
        // decoded to find that it fails first.
        {"the later one cannot be read",
         [](FakeFileSystem& f) {
             f.AddFile(TileName(4), JpegFailingAtItsEnd(40, 50));
             f.FailRead(TileName(5));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 5; ++attempt) {
            FakeJoin scene(*collator);
            for (int k = 0; k < 6; ++k) scene.fs.AddFile(TileName(k), JpegBytes(Solid(40, 50, 1, 1, 1)));
            c.spoil(scene.fs);
            JoinJob j = job;
            j.FRows = 2;
            EXPECT_EQ(ExpectJoinError(j, scene.context).path(), TileName(4));
            EXPECT_THAT(scene.progress.Summary(), ElementsAre(0, 17, 33, 50, 67, 83));
            EXPECT_FALSE(scene.fs.Exists("/out/in.jpg"));
        }
    }
}

TEST_F(StreamJoinTest, AnUnreadableLaterTileStopsTheJoinAtItsRow) {
    AddTiles(6, 16, 16);
    fs.FailRead(TileName(4), "Input/output error");
    job.FRows = 2;
    const JoinError e = ExpectFailure(TileName(4));
    EXPECT_EQ(e.cause(), "Input/output error");
    EXPECT_THAT(progress.Summary(), ElementsAre(0, 17, 33, 50, 67));
}

// libjpeg holds a progressive file whole; a header that asks for more than
// the machine has fails before libjpeg allocates, in both paths.
TEST_F(StreamJoinTest, AProgressiveTileTooLargeForMemoryFailsCleanly) {
    memory = 256u << 20;
    const std::string big = "/in/t01.jpg";
    const JpegInfo claimed{8000, 8000, 3, true};
    ASSERT_GT(CoefficientBytes(claimed), memory);

    // Streamed: a grid column of two 8000 x 8000 tiles, no canvas needed.
    fs.AddFile(big, JpegHeaderOnly(8000, 8000, true));
    fs.AddFile("/in/t02.jpg", JpegHeaderOnly(8000, 8000));
    job.FRows = 2;
    job.FCols = 1;
    JoinError e = ExpectFailure(big);
    EXPECT_THAT(e.cause(), HasSubstr("not enough memory for decoding a progressive picture of 8000 x 8000"));
    EXPECT_THAT(progress.Summary(), ElementsAre(0));

    // Canvas: small first row and column, the lying tile last and clipped.
    FakeJoin scene(*collator, memory);
    for (int k = 0; k < 3; ++k) scene.fs.AddFile(TileName(k), JpegBytes(Solid(16, 16, 0, 0, 0)));
    scene.fs.AddFile(TileName(3), JpegHeaderOnly(8000, 8000, true));
    JoinJob j = job;
    j.FRows = 2;
    j.FCols = 2;
    const JoinError err = ExpectJoinError(j, scene.context);
    EXPECT_EQ(err.path(), TileName(3));
    EXPECT_THAT(err.cause(), HasSubstr("not enough memory for decoding a progressive picture"));
    EXPECT_THAT(scene.progress.Summary(), ElementsAre(0, 25, 50, 75));
    EXPECT_EQ(scene.fs.open_outputs(), 0);
}

}  // namespace

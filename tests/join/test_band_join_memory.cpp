// What a band join counts before it starts: every part it holds at once, and
// the bands and rewrites it gives up where memory is short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "expect_join_error.h"
#include "formats/colour_memo.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/scratch_space.h"
#include "join/turned_tile.h"
#include "platform/join_error.h"

using namespace tavlora;
using ::testing::HasSubstr;

namespace {

constexpr std::int32_t kBandRows = 32;
constexpr std::uint64_t kMegabyte = 1u << 20;

// `count` tiles of w x h in a row (or a column), all placed as the walk would.
std::vector<BandJoinTile> Line(int count, std::int32_t w, std::int32_t h, bool progressive, bool column = false,
                               std::uint64_t file_bytes = 5'000'000) {
    std::vector<BandJoinTile> tiles;
    for (int k = 0; k < count; ++k) {
        BandJoinTile t;
        t.place = {{column ? 0 : std::int64_t{k} * w, column ? std::int64_t{k} * h : 0}, {w, h}};
        t.info = {w, h, 3, progressive};
        t.file_bytes = progressive ? file_bytes : 0;
        tiles.push_back(t);
    }
    return tiles;
}

Extent PictureOf(const std::vector<BandJoinTile>& tiles) {
    Extent e;
    for (const BandJoinTile& t : tiles) {
        e.width = std::max(e.width, t.place.origin.x + t.place.size.width);
        e.height = std::max(e.height, t.place.origin.y + t.place.size.height);
    }
    return e;
}

// The bands grow with the threads until memory bounds them: a 65500 pixel
// wide picture on 64 threads would want 130 bands of 6 MB.
TEST(PlanBandJoin, BoundsTheBandsByTheMemory) {
    const std::vector<BandJoinTile> tiles = Line(16, 4094, 6000, false);
    const Extent picture = PictureOf(tiles);
    const std::uint64_t band = static_cast<std::uint64_t>(picture.width) * 3 * kBandRows;

    const BandJoinPlan roomy = PlanBandJoin(tiles, picture, kBandRows, 130, 64, 0, std::uint64_t{1} << 40, "out.jpg");
    EXPECT_EQ(roomy.window, 130);
    EXPECT_EQ(roomy.memory.bands, 130 * band);

    const std::uint64_t available = kMemoryMargin + 300 * kMegabyte;
    const BandJoinPlan tight = PlanBandJoin(tiles, picture, kBandRows, 130, 64, 0, available, "out.jpg");
    EXPECT_LT(tight.window, 130);
    EXPECT_GE(tight.window, 2);
    EXPECT_EQ(tight.memory.bands, static_cast<std::uint64_t>(tight.window) * band);
    EXPECT_LE(tight.memory.total() + kMemoryMargin, available);
    // The widest window that fits: one band more would not.
    EXPECT_GT(tight.memory.total() + band + kMemoryMargin, available);

    // A picture of few bands needs no more buffers than it has bands.
    const std::vector<BandJoinTile> low = Line(16, 4094, 100, false);
    EXPECT_EQ(PlanBandJoin(low, PictureOf(low), kBandRows, 130, 64, 0, std::uint64_t{1} << 40, "out.jpg").window, 4);
}

// A band opens every tile that crosses it: the tiles of a row are open
// together, those of a column one or two at a time. A progressive tile,
// rewritten into the scratch space, holds its decoder as a baseline one
// does, and the list of its file's chunks there.
TEST(BandJoinMemoryOf, CountsTheTilesOpenTogether) {
    const std::vector<BandJoinTile> row = Line(16, 4000, 3000, true);
    const std::vector<BandJoinTile> column = Line(16, 4000, 3000, true, true);
    const std::vector<BandJoinTile> single = Line(1, 4000, 3000, true);
    const BandJoinMemory by_row = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 6, 1, 2, 0);
    const BandJoinMemory by_column = BandJoinMemoryOf(column, PictureOf(column), kBandRows, 6, 1, 2, 0);
    // Each of the two decoding threads may decode a tile cut at the right
    // edge aside, two bands at a time.
    const std::uint64_t aside = 2u * 2 * 4000 * 3 * kBandRows;
    const std::uint64_t one = BandJoinMemoryOf(single, PictureOf(single), kBandRows, 6, 1, 2, 0).open_tiles - aside;
    EXPECT_EQ(by_row.open_tiles, 16 * one + aside);
    EXPECT_EQ(by_column.open_tiles, 2 * one + aside);
    const std::vector<BandJoinTile> baseline = Line(16, 4000, 3000, false);
    // The rewritten file a quarter larger than the progressive one, at most.
    const std::uint64_t list = ScratchSpace::ListBytes(6'250'000);
    EXPECT_EQ(BandJoinMemoryOf(baseline, PictureOf(baseline), kBandRows, 6, 1, 2, 0).open_tiles + 16 * list,
              by_row.open_tiles);
    EXPECT_GE(list, 2 * 8 * (6'250'000 / ScratchSpace::kChunkBytes));
    // A decoder's buffers, a few MCU rows of the tile: far less than its
    // file.
    EXPECT_GT(one, 4000u * 3 * 16);
    EXPECT_LT(one, 2'000'000u);
    // A band window reaching into the next grid row opens its tiles too.
    const std::vector<BandJoinTile> grid = [] {
        std::vector<BandJoinTile> tiles = Line(4, 100, 64, false);
        for (BandJoinTile t : Line(4, 100, 64, false)) {
            t.place.origin.y = 64;
            tiles.push_back(t);
        }
        return tiles;
    }();
    const Extent grid_picture = PictureOf(grid);
    EXPECT_GT(BandJoinMemoryOf(grid, grid_picture, kBandRows, 2, 1, 1, 0).open_tiles,
              BandJoinMemoryOf(grid, grid_picture, kBandRows, 1, 1, 1, 0).open_tiles);

    // Each progressive tile rewritten at once holds all its coefficients
    // and the buffers of its files; the output's part is what it is told.
    const BandJoinMemory two = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 6, 2, 2, 12345);
    EXPECT_EQ(two.rewriting, 2 * SequentialRewriteBytes(row[0].info));
    EXPECT_GT(SequentialRewriteBytes(row[0].info), CoefficientBytes(row[0].info));
    EXPECT_LT(SequentialRewriteBytes(row[0].info), CoefficientBytes(row[0].info) + kMegabyte);
    EXPECT_EQ(two.rewriting, 2 * by_row.rewriting);
    EXPECT_EQ(two.output, 12345u);
    EXPECT_EQ(BandJoinMemoryOf(Line(16, 4000, 3000, false), PictureOf(row), kBandRows, 6, 2, 2, 0).rewriting, 0u);
}

// Every holder is counted where it holds: a progressive tile cut short keeps
// its coefficients while open and is never rewritten; a run-length BMP tile
// holds its row index; a tile that shows nowhere is never opened.
TEST(BandJoinMemoryOf, CountsCutShortTilesIndexesAndNothingForTilesNotShown) {
    std::vector<BandJoinTile> cut = Line(16, 4000, 3000, true);
    for (BandJoinTile& t : cut) t.keeps_coefficients = true;
    const BandJoinMemory cut_row = BandJoinMemoryOf(cut, PictureOf(cut), kBandRows, 6, 2, 2, 0);
    EXPECT_GE(cut_row.open_tiles, 16 * CoefficientBytes(cut[0].info));
    EXPECT_EQ(cut_row.rewriting, 0u);
    EXPECT_EQ(PlanBandJoin(cut, PictureOf(cut), kBandRows, 6, 2, 0, std::uint64_t{1} << 40, "out.jpg").rewrites, 1);

    // Eight run-length tiles of 6 million rows side by side: a few bytes
    // per hundred rows each, not a full index of every row.
    std::vector<BandJoinTile> tall = Line(8, 100, 6'000'000, false);
    for (BandJoinTile& t : tall) t.bmp = true;
    const BandJoinMemory tall_row = BandJoinMemoryOf(tall, PictureOf(tall), kBandRows, 6, 1, 2, 0);
    EXPECT_GE(tall_row.open_tiles, 8u * 6'000'000u / 128u * 24u);
    EXPECT_LT(tall_row.open_tiles, 8u * 6'000'000u * 24u / 20u);

    // A 65500 x 65500 progressive tile right of the picture costs nothing.
    std::vector<BandJoinTile> two = Line(1, 100, 100, false);
    std::vector<BandJoinTile> outside = Line(2, 100, 100, false);
    outside[1].place.size = {65500, 65500};
    outside[1].info = {65500, 65500, 3, true};
    EXPECT_EQ(BandJoinMemoryOf(outside, PictureOf(two), kBandRows, 6, 2, 2, 0).total(),
              BandJoinMemoryOf(two, PictureOf(two), kBandRows, 6, 2, 2, 0).total());
}

// A turned tile holds a buffer for a strip of its stored rows and its
// turned copy while it is open, a few megabytes whatever its height: a row
// of them all at once, a column two at a band that crosses from one to the
// next. The join keeps the buffers from tile to tile, so as many are
// counted as are held at once at most, each of the largest's size, whatever
// the tiles open where fewer turned tiles are.
TEST(BandJoinMemoryOf, CountsTheBuffersOfTurnedTilesHeldAtOnce) {
    for (const bool progressive : {false, true}) {
        std::vector<BandJoinTile> row = Line(4, 4000, 3000, progressive);
        std::vector<BandJoinTile> column = Line(4, 4000, 3000, progressive, true);
        const BandJoinMemory streamed_row = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 1, 1, 2, 0);
        const BandJoinMemory streamed_column = BandJoinMemoryOf(column, PictureOf(column), kBandRows, 1, 1, 2, 0);
        EXPECT_EQ(streamed_row.turning, 0u);
        for (BandJoinTile& t : row) t.turned = true;
        for (BandJoinTile& t : column) t.turned = true;
        const std::uint64_t strips = TurnedTile::MemoryBytes({4000, 3000});
        EXPECT_GE(strips, 2u * 16u * 4000u * 3u);
        EXPECT_LT(strips, 4000u * 3000u * 3u / 8u);
        EXPECT_EQ(TurnedTile::MemoryBytes({4000, 60000}), strips);
        const BandJoinMemory turned_row = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 1, 1, 2, 0);
        EXPECT_EQ(turned_row.open_tiles, streamed_row.open_tiles) << progressive;
        EXPECT_EQ(turned_row.turning, 4 * strips) << progressive;
        const BandJoinMemory turned_column = BandJoinMemoryOf(column, PictureOf(column), kBandRows, 1, 1, 2, 0);
        EXPECT_EQ(turned_column.turning, 2 * strips) << progressive;
        EXPECT_EQ(turned_column.total(), streamed_column.total() + 2 * strips) << progressive;
    }
    // A row of two turned tiles, one of them narrow, above a row of four
    // streamed ones: two buffers of the wider's size, beside the widest
    // row's decoders.
    std::vector<BandJoinTile> grid = Line(6, 4000, 3000, false);
    for (std::size_t k = 0; k < grid.size(); ++k) grid[k].place.origin = {static_cast<std::int32_t>(k % 4) * 4000, k < 2 ? 0 : 3000};
    grid[0].turned = grid[1].turned = true;
    grid[1].info.width = grid[1].place.size.width = 500;
    const Extent picture{16000, 6000};
    const BandJoinMemory mixed = BandJoinMemoryOf(grid, picture, kBandRows, 1, 1, 2, 0);
    EXPECT_EQ(mixed.turning, 2 * TurnedTile::MemoryBytes({4000, 3000}));
    for (BandJoinTile& t : grid) t.turned = false;
    EXPECT_EQ(BandJoinMemoryOf(grid, picture, kBandRows, 1, 1, 2, 0).open_tiles, mixed.open_tiles);
}

// All decoders but one may turn tiles ahead of their bands, each holding a
// turned tile's decoder and strips meanwhile (the largest such tiles
// counted); where memory is short that goes first, before rewrites and bands.
TEST(PlanBandJoin, TurnsTilesAheadOnAllDecodersButOneWhileMemoryLasts) {
    std::vector<BandJoinTile> column = Line(6, 4000, 3000, true, true);
    for (std::size_t k = 0; k < column.size(); ++k) column[k].turned = k != 1;
    column[3].info.width = column[3].place.size.width = 2000;  // a smaller one: never among the largest two
    const Extent picture = PictureOf(column);
    const BandJoinMemory none = BandJoinMemoryOf(column, picture, kBandRows, 10, 2, 3, 0);
    const BandJoinMemory two = BandJoinMemoryOf(column, picture, kBandRows, 10, 2, 3, 0, 2);
    EXPECT_EQ(none.staging, 0u);
    const std::uint64_t strips = TurnedTile::MemoryBytes({4000, 3000});
    EXPECT_GT(two.staging, 0u);
    EXPECT_LT(two.staging, 2 * (4000u * 3 * 16 * 4 + 4000u * 4 * 16 + 200'000u));
    EXPECT_EQ(two.turning, none.turning + 2 * strips);
    EXPECT_EQ(two.total(), none.total() + two.staging + 2 * strips);

    struct Case {
        const char* what;
        unsigned threads;
        std::vector<BandJoinTile> tiles;
        std::int32_t stagers;
    };
    std::vector<BandJoinTile> one_turned = Line(6, 4000, 3000, false, true);
    one_turned[4].turned = true;
    const Case cases[] = {
        {"three decoders", 3, column, 2},
        {"one decoder keeps to the steps", 1, column, 0},
        {"no more than the turned tiles", 8, one_turned, 1},
        {"no turned tile", 8, Line(6, 4000, 3000, false, true), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BandJoinPlan roomy =
            PlanBandJoin(c.tiles, PictureOf(c.tiles), kBandRows, 10, c.threads, 0, std::uint64_t{1} << 40, "out.jpg");
        EXPECT_EQ(roomy.stagers, c.stagers);
        EXPECT_EQ(MostStagers(c.tiles, c.threads), c.stagers);
    }

    // Room for everything but one tile turned ahead: the bands and rewrites stay.
    const BandJoinPlan full = PlanBandJoin(column, picture, kBandRows, 10, 3, 0, std::uint64_t{1} << 40, "out.jpg");
    ASSERT_EQ(full.stagers, 2);
    const BandJoinPlan tight =
        PlanBandJoin(column, picture, kBandRows, 10, 3, 0, kMemoryMargin + full.memory.total() - 1, "out.jpg");
    EXPECT_EQ(tight.stagers, 1);
    EXPECT_EQ(tight.window, full.window);
    EXPECT_EQ(tight.rewrites, full.rewrites);
}

// A tile converted into the output's profile through a memo holds the
// memo's table and buffers while it is open: a row of them all at once.
TEST(BandJoinMemoryOf, CountsTheColourMemosOfOpenTiles) {
    std::vector<BandJoinTile> row = Line(4, 4000, 3000, false);
    const BandJoinMemory plain = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 6, 1, 2, 0);
    for (std::size_t k = 0; k < 3; ++k) row[k].colour_memo = true;
    const BandJoinMemory memos = BandJoinMemoryOf(row, PictureOf(row), kBandRows, 6, 1, 2, 0);
    EXPECT_GT(ColourMemo::MemoryBytes(4000), 512u * 1024u);
    EXPECT_EQ(memos.open_tiles, plain.open_tiles + 3 * ColourMemo::MemoryBytes(4000));
}

TEST(PlanBandJoin, GivesUpRewritesAtOnceBeforeBands) {
    const std::vector<BandJoinTile> row = Line(16, 4000, 3000, true);
    const Extent picture = PictureOf(row);
    const BandJoinMemory full = BandJoinMemoryOf(row, picture, kBandRows, 18, 8, 8, 0);
    const BandJoinMemory one = BandJoinMemoryOf(row, picture, kBandRows, 18, 1, 8, 0);
    // Room for all the bands and a few rewrites, not for eight.
    const std::uint64_t available = kMemoryMargin + one.total() + 2 * one.rewriting;
    ASSERT_GT(full.total() + kMemoryMargin, available);
    const BandJoinPlan plan = PlanBandJoin(row, picture, kBandRows, 18, 8, 0, available, "out.jpg");
    EXPECT_EQ(plan.window, 18);
    EXPECT_EQ(plan.rewrites, 3);
    // Never more rewrites at once than progressive tiles.
    const std::vector<BandJoinTile> two = Line(2, 4000, 3000, true);
    EXPECT_EQ(PlanBandJoin(two, PictureOf(two), kBandRows, 18, 8, 0, std::uint64_t{1} << 40, "out.jpg").rewrites, 2);
}

// A refusal's sizes are readable at either end: a small limit must not
// read "0.0 GB needed, 0.1 GB available".
TEST(RequireMemory, SaysSizesUnderAGigabyteInMegabytes) {
    struct Case {
        std::uint64_t needed, available;
        const char* says;
    };
    const Case cases[] = {
        {30'000'000, 70'000'000, "(97.1 MB needed, 70.0 MB available)"},
        {0, 1'000'000, "(67.1 MB needed, 1.0 MB available)"},
        {3'000'000'000, 999'999'999, "(3.1 GB needed, 1000.0 MB available)"},
        {40'000'000'000, 20'000'000'000, "(40.1 GB needed, 20.0 GB available)"},
    };
    for (const Case& c : cases) {
        const JoinError e =
            tavlora::testing::ExpectJoinError([&] { RequireMemory(c.needed, c.available, "out.jpg", "the bands"); });
        EXPECT_EQ(e.cause(), std::string("not enough memory for the bands ") + c.says);
    }
    // Exactly the margin left over fits.
    RequireMemory(100, 100 + kMemoryMargin, "out.jpg", "the bands");
}

TEST(PlanBandJoin, FailsNamingTheOutputAndEveryPartWhenNothingFits) {
    const std::vector<BandJoinTile> row = Line(16, 4000, 3000, true);
    const Extent picture = PictureOf(row);
    const BandJoinMemory least = BandJoinMemoryOf(row, picture, kBandRows, 1, 1, 2, 600 * kMegabyte);
    const JoinError e = tavlora::testing::ExpectJoinError([&] {
        PlanBandJoin(row, picture, kBandRows, 6, 2, 600 * kMegabyte, kMemoryMargin + least.total() - 1, "out.jpg");
    });
    EXPECT_EQ(e.path(), "out.jpg");
    for (const char* part : {"not enough memory for joining 16 tiles band by band", "of bands", "for the open tiles",
                             "for rewriting progressive tiles", "629.1 MB for the output", "MB available"})
        EXPECT_THAT(e.cause(), HasSubstr(part));
    EXPECT_EQ(PlanBandJoin(row, picture, kBandRows, 6, 2, 600 * kMegabyte, kMemoryMargin + least.total(), "out.jpg")
                  .window,
              1);
}

}  // namespace

// The order of a streamed join's work: which step may run, when a band may
// be written, when notices are due; and that no order of the caller's moves
// can strand a tile or break a rule (schedule_model.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "join/band_schedule.h"
#include "join/layout.h"
#include "schedule_model.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAreArray;

namespace {

std::string Describe(const BandStep& s) {
    std::string text;
    if (s.kind == BandStep::kFill) return "fill b" + std::to_string(s.band);
    // append: GCC 12 takes `text += "t" + ...` here for an overlapping copy (-Wrestrict).
    text.append("t").append(std::to_string(s.tile));
    text += s.band == kNoBand ? " whole" : " b" + std::to_string(s.band) + " rows " + std::to_string(s.first_row) +
                                               "+" + std::to_string(s.rows);
    if (s.opens) text += " open";
    if (s.finishes) text += " end";
    return text;
}

// Runs the schedule on one thread: every step at once when handed out,
// bands written as soon as they may be.
std::vector<std::string> Trace(BandSchedule& schedule) {
    std::vector<std::string> trace;
    for (int guard = 0; guard < 10000 && !schedule.Finished(); ++guard) {
        if (const auto step = schedule.NextStep()) {
            trace.push_back(Describe(*step));
            schedule.Done(*step);
        } else if (const auto band = schedule.NextWrite()) {
            trace.push_back("write b" + std::to_string(*band));
            schedule.Written(*band);
        } else {
            trace.push_back("stuck");
            break;
        }
    }
    return trace;
}

std::vector<PlacedTile> Walk(std::int32_t cols, std::int32_t rows, bool by_columns, const std::vector<TileSize>& sizes) {
    return WalkCase(cols, rows, by_columns, sizes, 1, 1, 1).tiles;
}

TEST(BandSchedule, StepsInOrder) {
    struct Case {
        const char* what;
        Extent picture;
        std::vector<PlacedTile> tiles;
        std::int32_t band_rows, open_bands;
        std::vector<std::string> trace;
    };
    const TileSize t10x20{10, 20};
    const Case cases[] = {
        {"a 2 x 2 grid by rows, no fill, a tile finishing in the band after its start",
         {20, 40},
         Walk(2, 2, false, {t10x20, t10x20, t10x20, t10x20}),
         16,
         4,
         {"t0 b0 rows 0+16 open", "t1 b0 rows 0+16 open", "t0 b1 rows 16+4 end", "t1 b1 rows 16+4 end",
          "t2 b1 rows 0+12 open", "t3 b1 rows 0+12 open", "t2 b2 rows 12+8 end", "t3 b2 rows 12+8 end", "write b0",
          "write b1", "write b2"}},
        {"by columns: the top tiles of both columns first",
         {20, 40},
         Walk(2, 2, true, {t10x20, t10x20, t10x20, t10x20}),
         16,
         4,
         {"t0 b0 rows 0+16 open", "t2 b0 rows 0+16 open", "t0 b1 rows 16+4 end", "t1 b1 rows 0+12 open",
          "t2 b1 rows 16+4 end", "t3 b1 rows 0+12 open", "t1 b2 rows 12+8 end", "t3 b2 rows 12+8 end", "write b0",
          "write b1", "write b2"}},
        // 2 x 2 by rows, 100 x 50, 100 x 80, 120 x 60, 100 x 70 in a 200 x 130
        // picture: tile 1 reaches into the second grid row, which starts at 80;
        // tile 2 is cut at the bottom, tile 3 at the right and bottom; the
        // strip under tile 0 stays white.
        {"uneven tiles: fills where a gap is, clipping, rows below the picture decoded with the last band",
         {200, 130},
         Walk(2, 2, false, {{100, 50}, {100, 80}, {120, 60}, {100, 70}}),
         64,
         2,
         {"fill b0", "t0 b0 rows 0+50 open end", "t1 b0 rows 0+64 open", "fill b1", "t1 b1 rows 64+16 end",
          "t2 b1 rows 0+48 open", "t3 b1 rows 0+48 open", "write b0", "t2 b2 rows 48+2 end", "t3 b2 rows 48+2 end",
          "write b1", "write b2"}},
        {"a later tile over an earlier one waits for it; a tile beyond the picture is decoded whole",
         {10, 10},
         {{{0, 0}, {10, 10}}, {{5, 5}, {10, 10}}, {{10, 0}, {4, 4}}, {{0, 0}, {0, 0}}},
         16,
         1,
         {"fill b0", "t0 b0 rows 0+10 open end", "t1 b0 rows 0+5 open end", "t2 whole open end", "write b0"}},
        {"a picture without rows: hidden tiles still decoded",
         {0, 0},
         {{{0, 0}, {0, 0}}, {{0, 0}, {3, 3}}, {{0, 0}, {0, 0}}},
         16,
         1,
         {"t1 whole open end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BandSchedule schedule(c.picture, c.tiles, c.band_rows, c.open_bands);
        EXPECT_THAT(Trace(schedule), ElementsAreArray(c.trace));
        EXPECT_TRUE(schedule.Finished());
    }
}

TEST(BandSchedule, OnlyOpenBandsAreWorkedOn) {
    // One column of four 16-row tiles, bands of 16 rows, two bands open.
    BandSchedule schedule({8, 64}, Walk(1, 4, false, {{8, 16}, {8, 16}, {8, 16}, {8, 16}}), 16, 2);
    const auto first = schedule.NextStep();
    const auto second = schedule.NextStep();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->tile, 0);
    EXPECT_EQ(second->tile, 1);
    EXPECT_FALSE(schedule.NextStep()) << "band 2 is not open before band 0 is written";
    schedule.Done(*second);
    EXPECT_FALSE(schedule.NextWrite()) << "band 0 is not decoded, band 1 must wait for it";
    schedule.Done(*first);
    ASSERT_EQ(schedule.NextWrite(), std::optional<std::int64_t>(0));
    schedule.Written(0);
    const auto third = schedule.NextStep();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->band, 2);
    EXPECT_FALSE(schedule.TilesFinished());
}

// The order that once stranded a tile: a band written before the tile that
// shows nowhere, kept for that band, was handed out. Two rows of two; the
// second row's first tile is wider than the picture's first row, so its
// neighbour lies wholly right of the picture.
TEST(BandSchedule, ATileThatShowsNowhereIsHandedOutAfterItsBandIsWritten) {
    BandSchedule schedule({8, 4}, Walk(2, 2, false, {{4, 2}, {4, 2}, {8, 2}, {3, 2}}), 2, 2);
    // The three tiles that show, one step each; the bands written at once.
    std::vector<BandStep> shown;
    for (int i = 0; i < 3; ++i) {
        const auto step = schedule.NextStep();
        ASSERT_TRUE(step);
        ASSERT_NE(step->band, kNoBand);
        shown.push_back(*step);
    }
    for (const BandStep& step : shown) schedule.Done(step);
    ASSERT_EQ(schedule.NextWrite(), std::optional<std::int64_t>(0));
    schedule.Written(0);
    ASSERT_EQ(schedule.NextWrite(), std::optional<std::int64_t>(1));
    schedule.Written(1);
    EXPECT_FALSE(schedule.Finished());
    const auto hidden = schedule.NextStep();
    ASSERT_TRUE(hidden) << "the tile right of the picture is stranded";
    EXPECT_EQ(hidden->tile, 3);
    EXPECT_EQ(hidden->band, kNoBand);
    schedule.Done(*hidden);
    EXPECT_TRUE(schedule.Finished());
}

// Notices follow the tiles' pixels decoded, not the opening of the files:
// four tiles side by side open together in the first band, but their
// notices come one per quarter of the work.
TEST(BandSchedule, NoticesAreDueAsTheWorkIsDone) {
    BandSchedule schedule({40, 40}, Walk(4, 1, false, {{10, 40}, {10, 40}, {10, 40}, {10, 40}}), 10, 4);
    std::vector<std::int64_t> due{schedule.NoticesDue()};
    while (!schedule.TilesFinished()) {
        const auto step = schedule.NextStep();
        ASSERT_TRUE(step);
        schedule.Done(*step);
        due.push_back(schedule.NoticesDue());
    }
    EXPECT_THAT(due, ElementsAreArray<std::int64_t>({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4}));
    EXPECT_EQ(BandSchedule({0, 0}, {}, 16, 1).NoticesDue(), 0);

    // Photos turned upright are decoded whole at their first step: their
    // work counts there, once: here the second and third of the row (1600
    // pixels in all, a notice due each 400).
    BandSchedule turned({40, 40}, Walk(4, 1, false, {{10, 40}, {10, 40}, {10, 40}, {10, 40}}), 10, 4);
    due = {turned.NoticesDue()};
    while (!turned.TilesFinished()) {
        const auto step = turned.NextStep();
        ASSERT_TRUE(step);
        if (step->opens && (step->tile == 1 || step->tile == 2))
            turned.DoneDecodingTheWholeTile(*step);
        else
            turned.Done(*step);
        due.push_back(turned.NoticesDue());
    }
    EXPECT_THAT(due, ElementsAreArray<std::int64_t>({1, 1, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
}

// Tile sizes that make every kind of tile in grids up to 3 x 3: inside,
// clipped at the right or bottom, wholly outside (a later row wider than
// the first, or a later column taller), overlapping the next row, and
// empty (a BMP file of no pixels).
const std::vector<TileSize> kSizes = {{1, 1}, {2, 1}, {1, 2}, {2, 3}, {0, 0}};

// Calls `visit` with every assignment of kSizes to `count` tiles.
template <class Visit>
void EverySizeAssignment(std::size_t count, Visit visit) {
    std::vector<std::size_t> pick(count, 0);
    for (;;) {
        std::vector<TileSize> sizes;
        for (const std::size_t p : pick) sizes.push_back(kSizes[p]);
        visit(sizes);
        std::size_t i = 0;
        while (i < count && ++pick[i] == kSizes.size()) pick[i++] = 0;
        if (i == count) return;
    }
}

// Every order of moves (steps taken by up to three decoders, finished in
// any order, bands written whenever offered) over every small layout.
TEST(BandSchedule, EveryOrderOverEverySmallLayoutFinishesByTheRules) {
    struct Grid {
        std::int32_t cols, rows;
    };
    std::uint64_t layouts = 0, states = 0, interleavings = 0;
    for (const Grid g : {Grid{1, 1}, Grid{2, 1}, Grid{1, 2}, Grid{3, 1}, Grid{1, 3}, Grid{2, 2}}) {
        EverySizeAssignment(static_cast<std::size_t>(g.cols * g.rows), [&](const std::vector<TileSize>& sizes) {
            for (const bool by_columns : {false, true})
                for (const std::int32_t open : {1, 2})
                    for (const unsigned threads : {1u, 2u, 3u}) {
                        const ScheduleCase c = WalkCase(g.cols, g.rows, by_columns, sizes, 2, open, threads);
                        const Exploration e = ExploreEveryOrder(c, 2'000'000);
                        ASSERT_FALSE(e.violation) << *e.violation;
                        ++layouts;
                        states += e.states;
                        interleavings += std::min(e.interleavings, ~std::uint64_t{0} - interleavings);
                    }
        });
    }
    std::printf("[ schedule ] %llu cases, %llu states, %llu orders of moves\n",
                static_cast<unsigned long long>(layouts), static_cast<unsigned long long>(states),
                static_cast<unsigned long long>(interleavings));
}

// The 3 x 2, 2 x 3 and 3 x 3 grids: too many size assignments to take all,
// so a fixed random sample of them, each in every order.
TEST(BandSchedule, EveryOrderOverSampledLargerGridsFinishesByTheRules) {
    std::mt19937 random(18);
    struct Grid {
        std::int32_t cols, rows;
    };
    for (const Grid g : {Grid{3, 2}, Grid{2, 3}, Grid{3, 3}}) {
        for (int round = 0; round < 60; ++round) {
            std::vector<TileSize> sizes;
            for (std::int32_t k = 0; k < g.cols * g.rows; ++k) sizes.push_back(kSizes[random() % kSizes.size()]);
            ScheduleCase c =
                WalkCase(g.cols, g.rows, random() % 2 == 0, sizes, 2, 1 + static_cast<std::int32_t>(random() % 2),
                         1 + static_cast<unsigned>(random() % 2));
            // Half the rounds with photos turned upright, decoded whole at their first step.
            if (round % 2 == 1)
                for (std::size_t k = 0; k < sizes.size(); ++k) c.decoded_whole.push_back(random() % 2 == 0);
            const Exploration e = ExploreEveryOrder(c, 2'000'000);
            ASSERT_FALSE(e.violation) << *e.violation;
        }
    }
}

// Larger layouts, one random order each: up to 6 x 6 uneven tiles, bands of
// a few rows, up to four decoders and four open bands.
TEST(BandSchedule, RandomOrdersOverLargerLayoutsFinishByTheRules) {
    std::mt19937 random(1812);
    for (int round = 0; round < 1500; ++round) {
        const std::int32_t cols = 1 + static_cast<std::int32_t>(random() % 6);
        const std::int32_t rows = 1 + static_cast<std::int32_t>(random() % 6);
        std::vector<TileSize> sizes;
        for (std::int32_t k = 0; k < cols * rows; ++k) {
            const bool empty = random() % 12 == 0;
            sizes.push_back({empty ? 0 : 1 + static_cast<std::int32_t>(random() % 24),
                             empty ? 0 : 1 + static_cast<std::int32_t>(random() % 24)});
        }
        ScheduleCase c = WalkCase(cols, rows, random() % 2 == 0, sizes, 1 + static_cast<std::int32_t>(random() % 8),
                                  1 + static_cast<std::int32_t>(random() % 4), 1 + static_cast<unsigned>(random() % 4));
        // Now and then photos turned upright, decoded whole at their first step.
        if (random() % 2 == 0)
            for (std::size_t k = 0; k < sizes.size(); ++k) c.decoded_whole.push_back(random() % 3 == 0);
        const auto violation = RunOneOrder(c, [&](std::size_t n) { return random() % n; });
        ASSERT_FALSE(violation) << "round " << round << ": " << *violation;
    }
}

}  // namespace

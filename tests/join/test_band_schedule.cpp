// The order of a streamed join's work: which step may run, when a band may
// may be written, when notices are due.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "join/band_schedule.h"
#include "join/layout.h"

using namespace tavlora;
using ::testing::ElementsAreArray;

namespace {

// Placed as the placement walk places them.
std::vector<PlacedTile> Walk(std::int32_t cols, std::int32_t rows, bool by_columns, const std::vector<TileSize>& sizes) {
    PlacementWalk walk(cols, rows, by_columns);
    std::vector<PlacedTile> placed;
    for (const TileSize s : sizes) placed.push_back({walk.Place(s), s});
    return placed;
}

std::string Describe(const BandStep& s) {
    std::string text;
    if (s.notices_to > s.notices_from)
        text += "notices " + std::to_string(s.notices_from) + ".." + std::to_string(s.notices_to - 1) + ", ";
    if (s.kind == BandStep::kFill) return text + "fill b" + std::to_string(s.band);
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
    if (schedule.notices_posted() < 0) trace.push_back("bad notices");
    return trace;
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
         {"notices 0..0, t0 b0 rows 0+16 open", "notices 1..1, t1 b0 rows 0+16 open", "t0 b1 rows 16+4 end",
          "t1 b1 rows 16+4 end", "notices 2..2, t2 b1 rows 0+12 open", "notices 3..3, t3 b1 rows 0+12 open",
          "t2 b2 rows 12+8 end", "t3 b2 rows 12+8 end", "write b0", "write b1", "write b2"}},
        {"by columns: the top tiles of both columns first, notices of the tiles between posted before",
         {20, 40},
         Walk(2, 2, true, {t10x20, t10x20, t10x20, t10x20}),
         16,
         4,
         {"notices 0..0, t0 b0 rows 0+16 open", "notices 1..2, t2 b0 rows 0+16 open", "t0 b1 rows 16+4 end",
          "t1 b1 rows 0+12 open", "t2 b1 rows 16+4 end", "notices 3..3, t3 b1 rows 0+12 open", "t1 b2 rows 12+8 end",
          "t3 b2 rows 12+8 end", "write b0", "write b1", "write b2"}},
        // 2 x 2 by rows, 100 x 50, 100 x 80, 120 x 60, 100 x 70 in a 200 x 130
        // picture: tile 1 reaches into the second grid row, which starts at 80;
        // tile 2 is cut at the bottom, tile 3 at the right and bottom; the
        // strip under tile 0 stays white.
        {"uneven tiles: fills where a gap is, clipping, rows below the picture decoded with the last band",
         {200, 130},
         Walk(2, 2, false, {{100, 50}, {100, 80}, {120, 60}, {100, 70}}),
         64,
         2,
         {"fill b0", "notices 0..0, t0 b0 rows 0+50 open end", "notices 1..1, t1 b0 rows 0+64 open", "fill b1",
          "t1 b1 rows 64+16 end", "notices 2..2, t2 b1 rows 0+48 open", "notices 3..3, t3 b1 rows 0+48 open",
          "write b0", "t2 b2 rows 48+2 end", "t3 b2 rows 48+2 end", "write b1", "write b2"}},
        {"a later tile over an earlier one waits for it; a tile beyond the picture is decoded whole",
         {10, 10},
         {{{0, 0}, {10, 10}}, {{5, 5}, {10, 10}}, {{10, 0}, {4, 4}}, {{0, 0}, {0, 0}}},
         16,
         1,
         {"fill b0", "notices 0..0, t0 b0 rows 0+10 open end", "notices 1..1, t1 b0 rows 0+5 open end",
          "notices 2..2, t2 whole open end", "write b0"}},
        {"a picture without rows: hidden tiles still decoded, notices of empty tiles at the end",
         {0, 0},
         {{{0, 0}, {0, 0}}, {{0, 0}, {3, 3}}, {{0, 0}, {0, 0}}},
         16,
         1,
         {"notices 0..1, t1 whole open end"}},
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

// Many threads at once, simulated: steps are taken while others are still
// running and finish in a random order. Whatever the order, each tile goes
// down band by band, overlapping tiles keep the walk's order, notices come
// in list order before each tile is opened, and bands are written in order
// once complete.
TEST(BandSchedule, AnyCompletionOrderKeepsTheRules) {
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        const std::int32_t cols = 1 + static_cast<std::int32_t>(random() % 4);
        const std::int32_t rows = 1 + static_cast<std::int32_t>(random() % 4);
        std::vector<TileSize> sizes;
        for (std::int32_t k = 0; k < cols * rows; ++k)
            sizes.push_back({static_cast<std::int32_t>(random() % 3 == 0 ? 0 : 1 + random() % 30),
                             static_cast<std::int32_t>(1 + random() % 40)});
        const bool by_columns = random() % 2 == 0;
        const auto tiles = Walk(cols, rows, by_columns, sizes);
        const Extent picture = CanvasExtent(sizes, cols, rows);
        const std::int32_t band_rows = 16 * static_cast<std::int32_t>(1 + random() % 2);
        const std::int32_t open = 1 + static_cast<std::int32_t>(random() % 3);
        SCOPED_TRACE(testing::Message() << "round " << round);
        BandSchedule schedule(picture, tiles, band_rows, open);

        std::vector<BandStep> running;
        std::vector<std::int64_t> tile_next_band(tiles.size(), -2);
        std::vector<std::set<std::int64_t>> drawn(static_cast<std::size_t>(schedule.band_count()));
        std::vector<bool> opened(tiles.size(), false);
        std::int64_t notices = 0, written = 0;
        for (int guard = 0; guard < 100000 && !schedule.Finished(); ++guard) {
            const bool take = running.empty() || random() % 2 == 0;
            if (take) {
                if (auto step = schedule.NextStep()) {
                    ASSERT_EQ(step->notices_from, notices);
                    notices = step->notices_to;
                    if (step->kind == BandStep::kDecode) {
                        const auto k = static_cast<std::size_t>(step->tile);
                        ASSERT_LT(step->tile, notices) << "a tile opened before its notice";
                        ASSERT_EQ(step->opens, !opened[k]);
                        opened[k] = true;
                        if (step->band != kNoBand) {
                            ASSERT_GE(step->band, written);
                            ASSERT_LT(step->band, written + open);
                            if (tile_next_band[k] != -2) {
                                ASSERT_EQ(step->band, tile_next_band[k]);
                            }
                            tile_next_band[k] = step->band + 1;
                            // Every earlier tile overlapping this one here has drawn.
                            const PlacedTile& me = tiles[k];
                            for (std::size_t j = 0; j < k; ++j) {
                                const PlacedTile& e = tiles[j];
                                const std::int64_t top = std::max({me.origin.y, e.origin.y, schedule.BandTop(step->band)});
                                const std::int64_t bottom =
                                    std::min({me.origin.y + me.size.height, e.origin.y + e.size.height,
                                              schedule.BandTop(step->band) + schedule.BandRows(step->band)});
                                const std::int64_t left = std::max(me.origin.x, e.origin.x);
                                const std::int64_t right = std::min({me.origin.x + me.size.width,
                                                                     e.origin.x + e.size.width, picture.width});
                                if (top < bottom && left < right) {
                                    ASSERT_TRUE(drawn[static_cast<std::size_t>(step->band)].count(static_cast<std::int64_t>(j)))
                                        << "tile " << k << " before " << j;
                                }
                            }
                        }
                    }
                    running.push_back(*step);
                    continue;
                }
            }
            if (!running.empty()) {
                const std::size_t i = random() % running.size();
                const BandStep done = running[i];
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                if (done.kind == BandStep::kDecode && done.band != kNoBand)
                    drawn[static_cast<std::size_t>(done.band)].insert(done.tile);
                schedule.Done(done);
                continue;
            }
            const auto band = schedule.NextWrite();
            ASSERT_TRUE(band) << "stuck";
            ASSERT_EQ(*band, written);
            // Every tile crossing the band has drawn it.
            for (std::size_t k = 0; k < tiles.size(); ++k) {
                const PlacedTile& t = tiles[k];
                const bool crosses = t.size.width > 0 && t.origin.x < picture.width &&
                                     t.origin.y < schedule.BandTop(*band) + schedule.BandRows(*band) &&
                                     t.origin.y + t.size.height > schedule.BandTop(*band);
                if (crosses) {
                    ASSERT_TRUE(drawn[static_cast<std::size_t>(*band)].count(static_cast<std::int64_t>(k)));
                }
            }
            schedule.Written(*band);
            ++written;
        }
        ASSERT_TRUE(schedule.Finished());
        EXPECT_EQ(written, schedule.band_count());
    }
}

}  // namespace

// Which profile the joined picture takes and which tiles are converted into
// it, from the tiles' headers alone: the area each profile covers, ties,
// clipped tiles, tiles that take no part, BMP output, and profiles that
// cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "join/colour_plan.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

namespace {

constexpr std::int32_t kNone = HeaderScan::kNoProfile;
constexpr std::int32_t kBroken = HeaderScan::kBrokenProfile;

struct Tile {
    std::int32_t width, height;
    std::int32_t profile;  // index into the case's profiles, kNone or kBroken
    int components = 3;
};

struct Planned {
    ColourPlan plan;
    std::vector<std::string> notes;
};

// A row of tiles (columns x 1), or a grid when `columns` says so.
Planned Plan(const std::vector<Tile>& tiles, const std::vector<Bytes>& profiles, ImageFormat format,
             std::int32_t columns = 0) {
    JoinJob job;
    job.columns = columns ? columns : static_cast<std::int32_t>(tiles.size());
    job.rows = static_cast<std::int32_t>(tiles.size()) / job.columns;
    job.format = format;
    TileList list;
    list.kind = TileKind::Jpeg;
    HeaderScan scan;
    scan.profiles = profiles;
    std::vector<TileSize> first;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        list.paths.push_back("/in/t" + std::to_string(k) + ".jpg");
        scan.headers.push_back({tiles[k].width, tiles[k].height, tiles[k].components, false});
        scan.profile_of.push_back(tiles[k].profile);
        first.push_back({tiles[k].width, tiles[k].height});
    }
    const Extent picture = CanvasExtent(first, job.columns, job.rows);
    Planned planned;
    planned.plan = PlanColours(job, list, scan, picture,
                               [&](const JoinError& note) { planned.notes.push_back(note.what()); });
    return planned;
}

// Which tiles are converted (1) and which go as decoded (0).
std::vector<int> Converted(const ColourPlan& plan, std::size_t tiles) {
    std::vector<int> converted(tiles, 0);
    for (std::size_t k = 0; k < plan.tile_colours.size(); ++k) converted[k] = plan.tile_colours[k] != nullptr;
    return converted;
}

class ColourPlanTest : public ::testing::Test {
protected:
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike);
    const Bytes prophoto = MakeProfile(TestProfile::ProPhotoLike);
    const Bytes srgb = MakeProfile(TestProfile::Srgb);
};

TEST_F(ColourPlanTest, ThePictureTakesTheProfileOfMostAreaAndTheOthersAreConverted) {
    struct Case {
        const char* what;
        std::vector<Tile> tiles;
        std::vector<Bytes> profiles;
        Bytes output;  // empty: none (sRGB)
        std::vector<int> converted;
    };
    const Case cases[] = {
        {"no profiles", {{10, 10, kNone}, {10, 10, kNone}}, {}, {}, {0, 0}},
        {"one profile everywhere: carried, nothing converted", {{10, 10, 0}, {10, 10, 0}}, {adobe}, adobe, {0, 0}},
        {"the larger tile's profile wins", {{30, 10, 0}, {10, 10, kNone}}, {adobe}, adobe, {0, 1}},
        {"the larger untagged tile wins: sRGB, no profile", {{10, 10, 0}, {30, 10, kNone}}, {adobe}, {}, {1, 0}},
        {"a tie goes to the profile met first in list order", {{10, 10, kNone}, {10, 10, 0}}, {adobe}, {}, {0, 1}},
        {"a tie the other way round", {{10, 10, 0}, {10, 10, kNone}}, {adobe}, adobe, {0, 1}},
        {"areas add up over tiles",
         {{10, 10, 1}, {10, 10, 0}, {10, 10, 0}, {25, 10, 1}},
         {adobe, prophoto},
         prophoto,
         {0, 1, 1, 0}},
        // The picture is 20 x 10 (the first tile's height); the second tile,
        // 10 x 50, shows 10 x 10 of itself: a tie, not a win.
        {"only the part inside the picture counts", {{10, 10, 0}, {10, 50, 1}}, {adobe, prophoto}, adobe, {0, 1}},
        {"grey and CMYK tiles take no part",
         {{10, 10, 0}, {40, 10, kNone, 1}, {40, 10, kNone, 4}},
         {adobe},
         adobe,
         {0, 0, 0}},
        {"an sRGB profile and no profile show alike: nothing to convert",
         {{10, 10, 0}, {30, 10, kNone}},
         {srgb},
         {},
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Planned got = Plan(c.tiles, c.profiles, ImageFormat::Jpeg);
        EXPECT_EQ(got.plan.output_profile, c.output);
        EXPECT_EQ(Converted(got.plan, c.tiles.size()), c.converted);
        EXPECT_TRUE(got.notes.empty());
    }
}

TEST_F(ColourPlanTest, AGridCountsTheVisiblePartOfEveryRow) {
    // 2 x 2 rows, 20 x 40 pixels (the widths of t0, t1; the heights of t0,
    // t1). Row 0: t0 10 x 10 tagged, t1 10 x 30; row 1 starts at y 30, below
    // the row's last tile, and shows 10 rows of t2 and all of t3 (tagged).
    const Planned got = Plan({{10, 10, 0}, {10, 30, kNone}, {10, 30, kNone}, {10, 10, 0}}, {adobe},
                             ImageFormat::Jpeg, 2);
    EXPECT_EQ(got.plan.output_profile, Bytes()) << "tagged 200 pixels, untagged 400";
    EXPECT_THAT(Converted(got.plan, 4), ElementsAre(1, 0, 0, 1));
}

TEST_F(ColourPlanTest, BmpOutputIsSrgbAndEveryOtherProfileIsConverted) {
    const Planned got = Plan({{30, 10, 0}, {10, 10, 1}, {10, 10, kNone}, {10, 10, 2}}, {adobe, srgb, prophoto},
                             ImageFormat::Bmp);
    EXPECT_EQ(got.plan.output_profile, Bytes());
    EXPECT_THAT(Converted(got.plan, 4), ElementsAre(1, 0, 0, 1));
    // One conversion per profile, not per tile.
    EXPECT_EQ(got.plan.transforms.size(), 2u);
}

TEST_F(ColourPlanTest, AProfileThatCannotBeUsedCountsAsSrgbAndIsReported) {
    const Bytes garbage(500, 0x5A);
    // The unusable profile would have covered most of the picture.
    const Planned got = Plan({{10, 10, 0}, {30, 10, 1}, {30, 10, 1}, {10, 10, kBroken}}, {adobe, garbage},
                             ImageFormat::Jpeg);
    EXPECT_EQ(got.plan.output_profile, Bytes());
    EXPECT_THAT(Converted(got.plan, 4), ElementsAre(1, 0, 0, 0));
    ASSERT_EQ(got.notes.size(), 3u);
    EXPECT_THAT(got.notes[0], ::testing::StartsWith("/in/t1.jpg: colour profile not used, the tile is shown as sRGB: "));
    EXPECT_THAT(got.notes[1], ::testing::StartsWith("/in/t2.jpg: "));
    EXPECT_THAT(got.notes[2], ::testing::HasSubstr("/in/t3.jpg: colour profile not used"));
    EXPECT_THAT(got.notes[2], ::testing::HasSubstr("missing, repeated, out of order"));
}

}  // namespace

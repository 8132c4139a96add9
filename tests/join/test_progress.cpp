#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "join/join.h"

using namespace tavlora;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<std::uintptr_t> Notices(std::int64_t n) {
    std::vector<std::uintptr_t> out;
    for (std::int64_t k = 0; k < n; ++k) out.push_back(ProgressPercent(k, n));
    return out;
}

TEST(ProgressPercent, WholeWalksRoundHalvesToEven) {
    EXPECT_THAT(Notices(1), ElementsAre(0u));
    // 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88
    EXPECT_THAT(Notices(8), ElementsAre(0u, 12u, 25u, 38u, 50u, 62u, 75u, 88u));
    EXPECT_THAT(Notices(12), ElementsAre(0u, 8u, 17u, 25u, 33u, 42u, 50u, 58u, 67u, 75u, 83u, 92u));
}

TEST(ProgressPercent, SinglePositions) {
    struct Case {
        std::int64_t k, n;
        std::uintptr_t percent;
    };
    const Case cases[] = {
        {23, 40, 58},   // 57.5, where floating point may land just below
        {199, 200, 100},  // 99.5 goes up to the even 100
        {198, 199, 99},
        {1, 3, 33},
        {2, 3, 67},
        {1, 200, 0},    // 0.5 goes down to the even 0
        {3, 200, 2},    // 1.5 goes up to 2
        // Grids far beyond 32-bit products still give exact values.
        {2'147'483'647LL * 2, 2'147'483'647LL * 4, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.k, c.n), c.percent) << c.k << " of " << c.n;
}

TEST(ProgressPercent, NeverReachesHundredBelowTwoHundredTiles) {
    for (std::int64_t n = 1; n < 200; ++n) EXPECT_LT(ProgressPercent(n - 1, n), 100u) << n;
    for (std::int64_t n : {200, 201, 1000}) EXPECT_EQ(ProgressPercent(n - 1, n), 100u) << n;
}

}  // namespace

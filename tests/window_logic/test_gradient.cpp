#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "window_logic/gradient.h"

namespace tavlora {
namespace {

// Pictures too small to hold a filled first pixel still take the edge colour
// as the far end; an empty one is left empty without touching memory.
TEST(FillGradient, TinyPictures) {
    std::vector<std::uint8_t> one(3, 0xAA);
    FillGradient(ColorValue(200, 100, 50), ColorValue(10, 20, 30), 1, 1, one.data(), 3);
    EXPECT_EQ(one, (std::vector<std::uint8_t>{50, 100, 200}));  // blue, green, red: cos 0 is 1

    std::vector<std::uint8_t> column(3 * 2, 0xAA);
    FillGradient(ColorValue(200, 100, 50), ColorValue(10, 20, 30), 1, 2, column.data(), 3);
    // Second row: cos(pi/4) = 0.7071 of the way from the edge to the corner.
    EXPECT_EQ(column[3], 44);   // blue 30 + 0.7071 * 20 = 44.14
    EXPECT_EQ(column[4], 77);   // green 20 + 0.7071 * 80 = 76.57
    EXPECT_EQ(column[5], 144);  // red 10 + 0.7071 * 190 = 144.35

    FillGradient(ColorValue(200, 100, 50), ColorValue(10, 20, 30), 0, 0, nullptr, 0);
}

}  // namespace
}  // namespace tavlora

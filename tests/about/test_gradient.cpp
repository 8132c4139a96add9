#include <QLabel>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "about/about.h"
#include "window_logic/gradient.h"

namespace tavlora {
namespace {

struct Pixel {
    int x, y;
    int red, green, blue;
};

// The information panel's gradient: 200 x 100, corner 241,240,239, edge 172,167,162.
TEST(PaintGradient, PanelPicturePixels) {
    QLabel image;
    image.resize(200, 100);
    PaintGradient(ColorValue(241, 240, 239), ColorValue(172, 167, 162), &image);
    const QImage picture = image.pixmap().toImage();
    ASSERT_EQ(picture.size(), QSize(200, 100));

    const std::array<Pixel, 8> expected{{
        {0, 0, 241, 240, 239},
        {100, 0, 221, 219, 216},
        {0, 50, 221, 219, 216},
        {199, 0, 173, 168, 163},
        {0, 99, 173, 168, 163},
        {199, 99, 172, 167, 162},
        // fx * fy is a hair above one half here: only extended precision
        // keeps the ties of red and blue rounding up.
        {100, 50, 207, 204, 201},
        {150, 75, 182, 178, 173},  // cos(3pi/8) squared: 0.1464
    }};
    for (const Pixel& p : expected) {
        const QColor got = picture.pixelColor(p.x, p.y);
        EXPECT_EQ(got.red(), p.red) << "pixel " << p.x << "," << p.y;
        EXPECT_EQ(got.green(), p.green) << "pixel " << p.x << "," << p.y;
        EXPECT_EQ(got.blue(), p.blue) << "pixel " << p.x << "," << p.y;
    }
}

TEST(PaintGradient, FallsMonotonicallyToTheEdgeColour) {
    QLabel image;
    image.resize(200, 100);
    PaintGradient(ColorValue(241, 240, 239), ColorValue(172, 167, 162), &image);
    const QImage picture = image.pixmap().toImage();
    for (int y = 0; y < 100; ++y) {
        for (int x = 1; x < 200; ++x) {
            ASSERT_LE(picture.pixelColor(x, y).red(), picture.pixelColor(x - 1, y).red()) << x << "," << y;
            ASSERT_GE(picture.pixelColor(x, y).blue(), 162) << x << "," << y;
        }
    }
}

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

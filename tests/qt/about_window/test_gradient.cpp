/*
 * Checks the picture that PaintGradient puts on a label, which fades from the corner colour at the
 * top left to the edge colour at the right and bottom. One test compares chosen pixels exactly,
 * the other walks all rows. Both size the label first, as PaintGradient is given no other size.
 */
#include <QLabel>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qt/about_window/about.h"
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

    // The weight of the corner colour is cos(pi/2 * x/200) * cos(pi/2 * y/100). At 100,0 it is
    // 0.7071, so red is 172 + 69 * 0.7071 = 220.8, rounded to 221.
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
        // Starts at 1 because each pixel is compared with its left neighbour; columns are not
        // compared.
        for (int x = 1; x < 200; ++x) {
            ASSERT_LE(picture.pixelColor(x, y).red(), picture.pixelColor(x - 1, y).red()) << x << "," << y;
            ASSERT_GE(picture.pixelColor(x, y).blue(), 162) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tavlora

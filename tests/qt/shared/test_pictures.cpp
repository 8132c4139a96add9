/*
 * Renders the windows' pictures through RenderPictureImage and checks the resulting pixels: exact
 * size, something visible, clear corners on the program icon and no colour in the greyed variants.
 * The pictures are named by Qt resource paths (":/..."), so they must be built into the test
 * program. The tests share no state; each renders what it needs. The last one covers the failing
 * path, where a missing picture must throw.
 */
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "qt/shared/pictures.h"

namespace tavlora {
namespace {

struct Picture {
    const char* path;
    QSize size;
};

// Stops at the first pixel that isn't fully transparent; an image without pixels gives false. This
// catches a picture that has the right size but came out blank, which the size check alone would
// pass.
bool HasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) {
                return true;
            }
        }
    }
    return false;
}

// The paths the windows load, at the sizes of their layouts.
TEST(Pictures, EveryPictureRendersAtItsSize) {
    const Picture pictures[] = {
        {":/icons/tavlora.svg", {128, 128}},   {":/icons/help.svg", {16, 16}},
        {":/icons/help-disabled.svg", {16, 16}}, {":/icons/batch.svg", {16, 16}},
        {":/icons/batch-disabled.svg", {16, 16}}, {":/icons/about.svg", {16, 16}},
        {":/icons/about-disabled.svg", {16, 16}}, {":/about/logo.svg", {48, 30}},
        {":/about/home.svg", {16, 16}},          {":/about/contact.svg", {16, 16}},
        {":/about/donate.svg", {74, 16}},
    };
    for (const Picture& picture : pictures) {
        const QImage image = RenderPictureImage(picture.path, picture.size);
        EXPECT_EQ(image.size(), picture.size) << picture.path;
        EXPECT_TRUE(HasVisiblePixels(image)) << picture.path;
    }
}

TEST(Pictures, TheProgramIconHasTransparentCorners) {
    const QImage icon = RenderPictureImage(":/icons/tavlora.svg", {128, 128});
    // The last column and row of a 128-pixel image are 127.
    for (const QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)}) {
        EXPECT_EQ(icon.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    }
}

// A greyed twin has no colour left in it.
TEST(Pictures, DisabledTwinsAreGrey) {
    const QImage donate = RenderPictureImage(":/about/donate.svg", {74, 16});
    const QImage twins[] = {
        RenderPictureImage(":/icons/help-disabled.svg", {16, 16}),
        RenderPictureImage(":/icons/batch-disabled.svg", {16, 16}),
        RenderPictureImage(":/icons/about-disabled.svg", {16, 16}),
        donate.copy(37, 0, 37, 16),
    };
    for (const QImage& twin : twins) {
        for (int y = 0; y < twin.height(); ++y) {
            for (int x = 0; x < twin.width(); ++x) {
                const QColor c = twin.pixelColor(x, y);
                // Equal channels mean grey, and a difference of 2 is tolerated: 120, 121, 122
                // passes, 120, 120, 123 fails.
                const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
                ASSERT_LE(spread, 2) << x << "," << y;
            }
        }
    }
    // ... while the normal Donate picture has colour.
    EXPECT_NE(donate.pixelColor(18, 8).red(), donate.pixelColor(18, 8).blue());
}

TEST(Pictures, AMissingPictureIsAnErrorNamingIt) {
    try {
        RenderPictureImage(":/icons/no-such-picture.svg", {16, 16});
        // Reached only if nothing was thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(":/icons/no-such-picture.svg"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace tavlora

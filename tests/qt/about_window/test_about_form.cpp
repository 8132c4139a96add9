/*
 * Checks the about window's frame, glass effect, painted panel, texts and links without a real
 * window manager or browser. Tests build a form from the fixture's fake glass platform and page
 * recorder, then read its controls and what the two collected; one test leaves the fake out to see
 * the default platform. Some of the fake's results and call lists are static, so they are set and
 * read through the class and not through the fixture's object. A test that changes the fake does
 * so before it builds the form.
 */
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/stored_texts.h"
#include "glass_fake.h"
#include "qt/about_window/about.h"
#include "support/cc.h"
#include "tavlora_version.h"

namespace tavlora {
namespace {

// Gives UTF-8, so that label texts compare directly with the decoded stored texts, which are
// std::string.
std::string Text(const QString& text) { return text.toStdString(); }

// Records every page the window asks to open.
struct PageRecorder {
    // Pages stay in the order they were asked for, and repeats are kept, so a link that opens its
    // page twice shows up as two entries.
    std::vector<std::string> pages;
    // The returned function holds a pointer to this recorder, so the recorder must neither move
    // nor die before the form that was given it.
    PageOpener opener() {
        return [this](const std::string& address) {
            pages.push_back(address);
            return true;
        };
    }
};

// GoogleTest makes a new fixture for each test, so the recorder starts empty. The forms are locals
// of the test bodies and are destroyed before these members, which keeps the opener's pointer
// valid.
class AboutFormTest : public ::testing::Test {
protected:
    PageRecorder recorder;
    FakeGlassPlatform glass;
};

TEST_F(AboutFormTest, WindowFrame) {
    AboutForm form(nullptr, recorder.opener(), glass);
    EXPECT_EQ(form.windowTitle(), "About...");
    EXPECT_EQ(form.size(), QSize(400, 170));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.isModal());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(73, 50, 35));
}

TEST_F(AboutFormTest, WithoutTheWindowManagerTheWindowFallsBackToPlainGrey) {
    // Set before the form exists, so it holds whether the constructor or show() looks for the
    // library.
    glass.has_library = false;
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    EXPECT_FALSE(form.GlassFrameEnabled());
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(240, 240, 240));
    EXPECT_TRUE(form.gold_panel_->isHidden());
    // The fallback has to be chosen before the frame is extended: not even a failed attempt may be
    // recorded.
    EXPECT_TRUE(FakeGlassPlatform::extend_calls.empty());
}

TEST_F(AboutFormTest, AFailingBlurCallStillSwitchesTheGlassOn) {
    // Only the blur fails here. The frame extension decides whether the glass is on, as the next
    // test shows.
    FakeGlassPlatform::blur_result = kFailureCode;
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    EXPECT_TRUE(form.GlassFrameEnabled());
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(73, 50, 35));
    EXPECT_FALSE(form.gold_panel_->isHidden());

    // The blur covers the strip along the top edge between the side margins.
    ASSERT_EQ(glass.regions.size(), 1u);
    // In the window of 400 pixels the strip runs from 50 to 400 - 50 = 350, so it is 300 wide and
    // 50 high.
    EXPECT_EQ(glass.regions[0].left, 50);
    EXPECT_EQ(glass.regions[0].top, 0);
    EXPECT_EQ(glass.regions[0].right, 350);
    EXPECT_EQ(glass.regions[0].bottom, 50);
    // One region made and one deleted: the form gives its region back even though the blur call
    // failed. The fake keeps the deleted entry in its list, so it can still be compared below.
    EXPECT_EQ(glass.regions_deleted, 1);
    ASSERT_EQ(FakeGlassPlatform::blur_calls.size(), 1u);
    EXPECT_EQ(FakeGlassPlatform::blur_calls[0].record.flags, kBlurFlagEnable | kBlurFlagRegion);
    // Compares addresses, not contents: the record must carry the very region that the fake handed
    // out.
    EXPECT_EQ(FakeGlassPlatform::blur_calls[0].record.blur_region, &glass.regions[0]);
    EXPECT_EQ(FakeGlassPlatform::blur_calls[0].window, reinterpret_cast<WindowHandle>(form.winId()));
    ASSERT_EQ(FakeGlassPlatform::extend_calls.size(), 1u);
    EXPECT_EQ(FakeGlassPlatform::extend_calls[0].bottom, 25);
}

// The glass frame is switched on either way; it reaches into the client
// area only while the desktop composes windows.
TEST_F(AboutFormTest, TheFrameReachesInOnlyWhileTheDesktopComposes) {
    // With 0 the frame is enabled and extended and the gold panel shows. With the failure code
    // both are off and the panel is hidden, the same look as without the library.
    for (const std::int32_t extend_result : {std::int32_t{0}, kFailureCode}) {
        FakeGlassPlatform fresh;
        FakeGlassPlatform::extend_result = extend_result;
        AboutForm form(nullptr, recorder.opener(), fresh);
        form.show();
        // Where nothing composes the glass, the light look instead.
        EXPECT_EQ(form.GlassFrameEnabled(), extend_result == 0) << extend_result;
        EXPECT_EQ(form.GlassFrameExtended(), extend_result == 0) << extend_result;
        EXPECT_EQ(form.gold_panel_->isHidden(), extend_result != 0) << extend_result;
        // The count is the same on both passes, so a failing extension must release the library
        // just as a successful one does.
        EXPECT_EQ(fresh.closed, 2) << "the library stays loaded after a call";
    }
}

TEST_F(AboutFormTest, OnThisSystemTheWindowTakesTheFallback) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has the window manager";
#else
    // No glass argument here, so the form uses its default platform instead of the fake.
    AboutForm form(nullptr, recorder.opener());
    form.show();
    EXPECT_FALSE(form.GlassFrameEnabled());
    EXPECT_TRUE(form.gold_panel_->isHidden());
#endif
}

TEST_F(AboutFormTest, ShowPaintsTheGradientIntoTheInformationPanel) {
    AboutForm form(nullptr, recorder.opener(), glass);
    // The gradient is painted by showing the window, not by the constructor, so reading the
    // picture before show() would find nothing.
    EXPECT_TRUE(form.gradient_image_->pixmap().isNull());
    form.show();
    const QImage picture = form.gradient_image_->pixmap().toImage();
    ASSERT_EQ(picture.size(), QSize(200, 100));
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(241, 240, 239));
    // The middle pixel has half the weight of the corner colour: red is 172 + (241 - 172) / 2 =
    // 206.5, which rounds up to 207.
    EXPECT_EQ(picture.pixelColor(100, 50), QColor(207, 204, 201));
}

// A raised outer and a lowered inner bevel, one pixel each on every side,
// around the panel's own colour.
TEST_F(AboutFormTest, InformationPanelHasATwoPixelBorderOnEverySide) {
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    // Grabs the whole panel with its child controls, which is why the points below must avoid
    // them.
    const QImage panel = form.info_panel_->grab().toImage();
    ASSERT_EQ(panel.size(), QSize(250, 110));
    const QColor light(255, 255, 255);
    const QColor shadow(160, 160, 160);
    const QColor inside(172, 167, 162);
    // Points along each side, clear of the pictures and buttons in the panel.
    const struct {
        const char* side;
        // Three neighbouring pixels going inwards. On the right of the 250 pixel wide panel these
        // are x = 249, 248 and 247.
        QPoint outer, inner, within;
        // Light falls from the top left: the raised outer line is light at the top and left and
        // dark at the right and bottom, and the lowered inner line is the reverse.
        QColor outer_colour, inner_colour;
    } sides[] = {
        {"top", {230, 0}, {230, 1}, {230, 2}, light, shadow},
        {"left", {0, 105}, {1, 105}, {2, 105}, light, shadow},
        {"right", {249, 50}, {248, 50}, {247, 50}, shadow, light},
        {"bottom", {220, 109}, {220, 108}, {220, 107}, shadow, light},
    };
    for (const auto& s : sides) {
        EXPECT_EQ(panel.pixelColor(s.outer), s.outer_colour) << s.side;
        EXPECT_EQ(panel.pixelColor(s.inner), s.inner_colour) << s.side;
        EXPECT_EQ(panel.pixelColor(s.within), inside) << s.side;
    }
}

TEST_F(AboutFormTest, Texts) {
    AboutForm form(nullptr, recorder.opener(), glass);

    const std::string home = stored::MakerHomePage.Decode();
    // Stops the test here if the prefix is missing, since substr(7) below cuts off exactly these
    // seven characters and throws on a shorter string.
    ASSERT_EQ(home.rfind("http://", 0), 0u) << home;
    EXPECT_EQ(Text(form.address_label_->text()), "  " + home.substr(7) + "  ");
    EXPECT_EQ(Text(form.product_name_label_->text()), "  " + stored::ProductName.Decode() + "  ");
    // The version macros are joined to their neighbours at compile time, so they must be string
    // literals.
    EXPECT_EQ(Text(form.info_label_->text()), std::string("version " TAVLORA_VERSION_SHORT " (build " TAVLORA_BUILD ")\r\n\r\n") +
                                                stored::InfoLine1.Decode() + "\r\n" + stored::InfoLine2.Decode());

    EXPECT_EQ(Text(form.home_button_->toolTip()), "Visit our home page");
    EXPECT_EQ(Text(form.donate_button_->toolTip()), "Support " + stored::DonateName.Decode() + " today!");
    EXPECT_EQ(Text(form.contact_button_->toolTip()), "Send us your comments or suggestions");
    EXPECT_EQ(form.home_button_->text(), "Home");
    EXPECT_EQ(form.donate_button_->text(), "Donate");
}

TEST_F(AboutFormTest, EachLinkOpensItsPageOnce) {
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    struct Link {
        const char* name;
        // The label and the buttons are reached through their common base, so one loop can click
        // them all.
        QWidget* control;
        std::string page;
    };
    const std::vector<Link> links{
        {"address label", form.address_label_, stored::MakerHomePage.Decode()},
        {"Home", form.home_button_, stored::ProductPage.Decode()},
        {"Donate", form.donate_button_, stored::DonationPage.Decode()},
    };
    for (const Link& link : links) {
        // Without this the pages of the earlier links would still be in the list and the
        // comparison would fail.
        recorder.pages.clear();
        QTest::mouseClick(link.control, Qt::LeftButton);
        // Comparing the whole list catches a missing page, a wrong one and a second opening alike.
        EXPECT_EQ(recorder.pages, std::vector<std::string>{link.page}) << link.name;
    }
}

TEST_F(AboutFormTest, ContactOpensTheContactLinkBuiltFromItsPieces) {
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    QTest::mouseClick(form.contact_button_, Qt::LeftButton);
    // Must hold before the first entry is read below.
    ASSERT_EQ(recorder.pages.size(), 1u);
    // The name goes in as stored, undecoded; the tag is this machine's.
    const std::string expected = stored::ContactPage.Decode() + "?" + stored::ContactParamProduct.Decode() +
                                 std::string(stored::DonateName.view()) + "&" + stored::ContactParamTag.Decode() +
                                 MachineTag();
    EXPECT_EQ(recorder.pages[0], expected);
}

TEST_F(AboutFormTest, ARightClickOrAPressOutsideOpensNothing) {
    AboutForm form(nullptr, recorder.opener(), glass);
    form.show();
    QTest::mouseClick(form.address_label_, Qt::RightButton);
    // Pressed on the label but released beyond it: no click.
    QTest::mousePress(form.address_label_, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(form.address_label_, Qt::LeftButton, {}, {200, 5});
    // Nothing clears the recorder in between, so this one check covers both the right click and
    // the press that was dragged off.
    EXPECT_TRUE(recorder.pages.empty());
}

}  // namespace
}  // namespace tavlora

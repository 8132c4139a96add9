// The Windows windows at the screen's resolution: their places, fonts and
// pictures grow with its dots per inch, and follow a move to a monitor of
// another resolution. The window tests run at the resolution of the Wine
// prefix they run in: TAVLORA_WINE_DPI (as the build's wine-run sets it up),
// 96 when unset.
#include "win32/wnd.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "glass_fake.h"
#include "join/join.h"
#include "platform/file_system.h"
#include "win32/about_window.h"
#include "win32/dpi_scale.h"
#include "win32/main_window.h"
#include "win32/resource_ids.h"
#include "window_logic/about_layout.h"
#include "window_logic/main_layout.h"

namespace tavlora::testing {
namespace {

using win::DpiScale;

TEST(DpiScaleTest, LengthsRoundToTheNearestPixelAndPlacesKeepTheirEdges) {
    struct Case {
        int dpi;
        int pixels;
        int scaled;
    };
    const Case lengths[] = {
        {96, 325, 325}, {120, 325, 406},  // 406.25
        {144, 325, 488},                  // 487.5: a half rounds up
        {144, 315, 473}, {168, 11, 19},   // 19.25
        {192, 11, 22},   {144, -3, -5},   // a half away from zero on the negative side too
        {144, 0, 0},     {0, 13, 13},     // no resolution reported: the layout's
    };
    for (const Case& c : lengths) {
        EXPECT_EQ(DpiScale(c.dpi).Scale(c.pixels), c.scaled) << c.dpi << " dpi, " << c.pixels;
    }
    // Two places that touch at 96 dots per inch touch when scaled, though
    // each width alone would round differently: 23 * 1.5 = 34.5.
    const DpiScale at144(144);
    const PixelRect help = at144.Scale(kHelpButtonPlace);    // 197, 167, 23 x 23
    const PixelRect wide = at144.Scale(PixelRect{220, 167, 6, 23});
    EXPECT_EQ(help.left + help.width, wide.left);
    EXPECT_EQ(help.left, 296);   // 295.5
    EXPECT_EQ(help.width, 34);   // 330 - 296
    EXPECT_EQ(help.top, 251);    // 250.5
    EXPECT_EQ(help.height, 34);  // 285 - 251
}

TEST(DpiScaleTest, PicturesAreTheSmallestDrawingLargeEnough) {
    const std::pair<int, int> cases[] = {
        {72, 0}, {96, 0}, {97, IDB_AT_150}, {120, IDB_AT_150}, {144, IDB_AT_150},
        {145, IDB_AT_200}, {192, IDB_AT_200}, {288, IDB_AT_200},
    };
    for (const auto& [dpi, offset] : cases) {
        EXPECT_EQ(DpiScale(dpi).PictureOffset(), offset) << dpi << " dpi";
    }
}

TEST(DpiScaleTest, EachPictureIsDrawnForEachScale) {
    struct Picture {
        int id;
        SIZE at100;     // of one picture
        int pictures;   // side by side in the strip
    };
    const Picture pictures[] = {
        {IDB_HELP, {16, 16}, 1},    {IDB_HELP_DISABLED, {16, 16}, 1},  {IDB_BATCH, {16, 16}, 1},
        {IDB_BATCH_DISABLED, {16, 16}, 1}, {IDB_ABOUT, {16, 16}, 1},   {IDB_ABOUT_DISABLED, {16, 16}, 1},
        {IDB_CONTACT, {16, 16}, 1}, {IDB_HOME, {16, 16}, 1},
        // The normal picture and its greyed twin: each stays whole pixels
        // wide, 56 at 150 % (37 * 1.5 = 55.5), so the strip is 112, not 111.
        {IDB_DONATE, {37, 16}, 2},
        {IDB_LOGO, {48, 30}, 1},
    };
    for (const int dpi : {96, 144, 192}) {
        const DpiScale scale(dpi);
        for (const Picture& picture : pictures) {
            const win::BitmapOwner bitmap = win::LoadBitmapResource(picture.id + scale.PictureOffset());
            const SIZE size = win::BitmapSize(bitmap.get());
            EXPECT_EQ(size.cx, picture.pictures * scale.Scale(picture.at100.cx)) << picture.id << " at " << dpi;
            EXPECT_EQ(size.cy, scale.Scale(picture.at100.cy)) << picture.id << " at " << dpi;
        }
    }
}

// What the test's Wine prefix was set up with.
int PrefixDpi() {
    const char* dpi = std::getenv("TAVLORA_WINE_DPI");
    return dpi != nullptr && *dpi != '\0' ? std::atoi(dpi) : DpiScale::kLayoutDpi;
}

RECT ClientPlace(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

SIZE ClientSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

LONG FontHeight(HWND control) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    if (font == nullptr || GetObjectW(font, sizeof description, &description) == 0) return 0;
    return description.lfHeight;
}

// Tells `window` that it now lies on a monitor of `dpi` dots per inch, as
// the system does, with a suggested rectangle of the same frame around a
// client area of `client_width` x `client_height`.
void MoveToDpi(HWND window, int dpi, int client_width, int client_height) {
    RECT frame;
    GetWindowRect(window, &frame);
    const SIZE client = ClientSize(window);
    RECT suggested{frame.left, frame.top, frame.right - client.cx + client_width,
                   frame.bottom - client.cy + client_height};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

class WindowScaleTest : public ::testing::Test {
protected:
    // The main window's sizes that show its scale; each check names what
    // it looks at.
    void ExpectMainWindowAt(const win::MainWindow& window, int dpi) {
        const DpiScale scale(dpi);
        const SIZE client = ClientSize(window.hwnd());
        EXPECT_EQ(client.cx, scale.Scale(kMainClientWidth)) << "client width at " << dpi;
        EXPECT_EQ(client.cy, scale.Scale(kMainClientHeight)) << "client height at " << dpi;
        struct Expected {
            const char* name;
            HWND control;
            PixelRect place;
        };
        const Expected controls[] = {
            {"join button", window.join_button.hwnd(), kJoinButtonPlace},
            {"about button", window.about_button.hwnd(), kAboutButtonPlace},
            {"product list", window.product_list.hwnd(), kProductListPlace},
            {"status", window.status_label.hwnd(), kStatusPlace},
            {"bmp radio (in the group)", window.bmp_radio.hwnd(),
             PixelRect{kOutputGroupPlace.left + kBmpRadioPlace.left, kOutputGroupPlace.top + kBmpRadioPlace.top,
                       kBmpRadioPlace.width, kBmpRadioPlace.height}},
        };
        for (const Expected& c : controls) {
            const RECT place = ClientPlace(c.control);
            const PixelRect expected = scale.Scale(c.place);
            EXPECT_EQ(place.left, expected.left) << c.name << " at " << dpi;
            EXPECT_EQ(place.top, expected.top) << c.name << " at " << dpi;
            EXPECT_EQ(place.right - place.left, expected.width) << c.name << " at " << dpi;
            EXPECT_EQ(place.bottom - place.top, expected.height) << c.name << " at " << dpi;
        }
        // The caption keeps its right edge next to the edit it names.
        EXPECT_EQ(ClientPlace(window.columns_label.hwnd()).right,
                  scale.Scale(kColumnsLabelPlace.left + kColumnsLabelPlace.width)) << dpi;
        EXPECT_EQ(FontHeight(window.join_button.hwnd()), -scale.Scale(kLayoutFontPixels)) << "font at " << dpi;
        EXPECT_EQ(SendMessageW(window.batch_list.hwnd(), LB_GETITEMHEIGHT, 0, 0), scale.Scale(kBatchItemHeight))
            << "batch rows at " << dpi;
        int icon_width = 0;
        int icon_height = 0;
        ImageList_GetIconSize(ListView_GetImageList(window.product_list.hwnd(), LVSIL_SMALL), &icon_width, &icon_height);
        EXPECT_EQ(icon_width, scale.Scale(16)) << "product icons at " << dpi;
        EXPECT_EQ(icon_height, scale.Scale(16)) << "product icons at " << dpi;
    }

    std::unique_ptr<win::MainWindow> MakeMainWindow() {
        auto window = std::make_unique<win::MainWindow>(RealFileSystem(), UserCollator(),
                                                        [](const std::string&) { return true; });
        window->Show(SW_SHOWNORMAL);
        return window;
    }
};

TEST_F(WindowScaleTest, MainWindowIsDrawnAtTheScreensResolution) {
    // The prefix is what the test means: Wine reports its setting.
    ASSERT_EQ(static_cast<int>(GetDpiForSystem()), PrefixDpi());
    const auto window = MakeMainWindow();
    ExpectMainWindowAt(*window, PrefixDpi());
    // Batch mode widens the client area to the layout's width at this scale.
    window->SetBatchPanel(true);
    EXPECT_EQ(ClientSize(window->hwnd()).cx, DpiScale(PrefixDpi()).Scale(kBatchClientWidth));
    EXPECT_EQ(ClientSize(window->hwnd()).cy, DpiScale(PrefixDpi()).Scale(kMainClientHeight));
}

TEST_F(WindowScaleTest, MainWindowFollowsAMoveToAnotherResolution) {
    const auto window = MakeMainWindow();
    // 200 %, then back to 100 %: the second move shows that nothing stays
    // from the first.
    for (const int dpi : {192, 96}) {
        const DpiScale scale(dpi);
        MoveToDpi(window->hwnd(), dpi, scale.Scale(kMainClientWidth), scale.Scale(kMainClientHeight));
        ExpectMainWindowAt(*window, dpi);
    }
    // The suggested rectangle is taken as it comes, even when it is not the
    // layout's size.
    MoveToDpi(window->hwnd(), 144, 500, 480);
    EXPECT_EQ(ClientSize(window->hwnd()).cx, 500);
    EXPECT_EQ(ClientSize(window->hwnd()).cy, 480);
    // Batch mode after a move: the new resolution's width.
    window->SetBatchPanel(true);
    EXPECT_EQ(ClientSize(window->hwnd()).cx, DpiScale(144).Scale(kBatchClientWidth));
}

void ExpectAboutWindowAt(const win::AboutWindow& about, int dpi) {
    const DpiScale scale(dpi);
    const SIZE client = ClientSize(about.hwnd());
    EXPECT_EQ(client.cx, scale.Scale(kAboutClientWidth)) << dpi;
    EXPECT_EQ(client.cy, scale.Scale(kAboutClientHeight)) << dpi;
    const std::pair<HWND, PixelRect> places[] = {
        {about.info_panel.hwnd(), kAboutInfoPanelPlace},
        {about.home_button.hwnd(), kAboutHomePlace},  // in the panel
        {about.product_name_label.hwnd(), kAboutProductNamePlace},
    };
    for (const auto& [control, layout] : places) {
        const RECT place = ClientPlace(control);
        const PixelRect expected = scale.Scale(layout);
        EXPECT_EQ(place.left, expected.left) << dpi;
        EXPECT_EQ(place.top, expected.top) << dpi;
        EXPECT_EQ(place.right - place.left, expected.width) << dpi;
        EXPECT_EQ(place.bottom - place.top, expected.height) << dpi;
    }
    EXPECT_EQ(FontHeight(about.home_button.hwnd()), -scale.Scale(kAboutButtonPixels)) << dpi;
    // The gradient fills the panel inside its border at every scale.
    const SIZE gradient = win::BitmapSize(about.info_panel.picture());
    EXPECT_EQ(gradient.cx, scale.Scale(kAboutGradientPlace.left + kAboutGradientPlace.width) -
                               scale.Scale(kAboutGradientPlace.left)) << dpi;
    EXPECT_EQ(gradient.cy, scale.Scale(kAboutGradientPlace.top + kAboutGradientPlace.height) -
                               scale.Scale(kAboutGradientPlace.top)) << dpi;
}

TEST_F(WindowScaleTest, AboutWindowIsDrawnAtTheScreensResolutionAndFollowsAMove) {
    FakeGlassPlatform absent;
    absent.has_library = false;
    win::AboutWindow about(nullptr, [](const std::string&) { return true; }, absent);
    PostMessageW(about.hwnd(), WM_CLOSE, 0, 0);
    about.ShowModal();  // paints the gradient
    ExpectAboutWindowAt(about, PrefixDpi());
    for (const int dpi : {192, 96}) {
        const DpiScale scale(dpi);
        MoveToDpi(about.hwnd(), dpi, scale.Scale(kAboutClientWidth), scale.Scale(kAboutClientHeight));
        ExpectAboutWindowAt(about, dpi);
    }
}

}  // namespace
}  // namespace tavlora::testing

// The Windows about window under Wine: its texts, the choice between glass
// and the plain look, and the pages its links open. Clicks are posted
// before the window's modal loop starts; its loop handles them, then the
// posted close.
#include "win32/wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/stored_texts.h"
#include "glass_fake.h"
#include "support/cc.h"
#include "win32/about_window.h"
#include "win32/text_win.h"
#include "window_logic/about_layout.h"

namespace tavlora::testing {
namespace {

using win::Utf8;

class AboutWindowTest : public ::testing::Test {
protected:
    PageOpener Recorder() {
        return [this](const std::string& address) {
            opened_.push_back(address);
            return true;
        };
    }
    static void Click(const win::Control& button) { PostMessageW(button.hwnd(), BM_CLICK, 0, 0); }
    static void Close(const win::Wnd& window) { PostMessageW(window.hwnd(), WM_CLOSE, 0, 0); }

    std::vector<std::string> opened_;
};

TEST_F(AboutWindowTest, ShowsItsTextsAndOpensThePageOfEachLink) {
    win::AboutWindow about(nullptr, Recorder());
    const AboutTexts texts = MakeAboutTexts();
    EXPECT_EQ(Utf8(about.product_name_label.Text()), texts.product_name);
    EXPECT_EQ(Utf8(about.address_label.Text()), texts.address);
    EXPECT_EQ(Utf8(about.info_label.Text()), texts.information);
    EXPECT_EQ(Utf8(about.tooltips.TextOf(about.donate_button.hwnd())), texts.donate_hint);
    EXPECT_EQ(Utf8(win::WindowText(about.hwnd())), "About...");
    RECT client;
    GetClientRect(about.hwnd(), &client);
    EXPECT_EQ(client.right, kAboutClientWidth);
    EXPECT_EQ(client.bottom, kAboutClientHeight);

    Click(about.home_button);
    Click(about.donate_button);
    Click(about.contact_button);
    PostMessageW(about.address_label.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(about.address_label.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    Close(about);
    about.ShowModal();

    // Each link first handles the messages waiting, so the later clicks,
    // queued all at once here, open before the earlier ones return: each
    // page once, in no fixed order.
    std::vector<std::string> expected{stored::ProductPage.Decode(), stored::DonationPage.Decode(), ContactLink(),
                                      stored::MakerHomePage.Decode()};
    std::sort(expected.begin(), expected.end());
    std::sort(opened_.begin(), opened_.end());
    EXPECT_EQ(opened_, expected);
}

// The contrast of two colours as the web's accessibility guidelines measure
// it: from 1 (the same) to 21 (black on white).
double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const auto luminance = [](std::uint32_t colour) {
        const auto channel = [](std::uint32_t value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour & 0xff) + 0.7152 * channel((colour >> 8) & 0xff) +
               0.0722 * channel((colour >> 16) & 0xff);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(AboutColoursTest, TheLabelsInkReadsOnTheLightLookOnly) {
    EXPECT_GE(ContrastRatio(kAboutLabelInk, kAboutFallbackColour), 4.5);
    // What Wine showed before: black on the frame's brown.
    EXPECT_LT(ContrastRatio(kAboutLabelInk, kAboutLoadedColour), 4.5);
}

// The window's own background at a point of its client area, as it paints it.
COLORREF BackgroundAt(const win::Wnd& window, int x, int y) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, kAboutClientWidth, kAboutClientHeight);
    HGDIOBJ old = SelectObject(dc, canvas);
    SendMessageW(window.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const COLORREF colour = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colour;
}

TEST_F(AboutWindowTest, GlassOrThePlainLookAsTheWindowManagerAllows) {
    // A system without the window manager's library.
    FakeGlassPlatform absent;
    absent.has_library = false;
    struct Case {
        const char* name;
        GlassPlatform& glass;
        bool glass_frame;
        bool gold_strip;
        COLORREF background;
    };
    const Case cases[] = {
        // No window manager library: the plain light grey window.
        {"absent", absent, false, false, RGB(240, 240, 240)},
        // Wine's library answers the blur call, but it composes nothing: the
        // dark frame would stay under the black labels, so the plain look.
        {"Wine", SystemGlassPlatform(), false, false, RGB(240, 240, 240)},
    };
    for (const Case& c : cases) {
        win::AboutWindow about(nullptr, Recorder(), c.glass);
        Close(about);
        about.ShowModal();
        EXPECT_EQ(about.controller().GlassFrameEnabled(), c.glass_frame) << c.name;
        EXPECT_FALSE(about.glass_extended()) << c.name;
        EXPECT_EQ((GetWindowLongW(about.gold_panel.hwnd(), GWL_STYLE) & WS_VISIBLE) != 0, c.gold_strip) << c.name;
        // Left of the icon, inside the glass frame's margin.
        EXPECT_EQ(BackgroundAt(about, 30, 5), c.background) << c.name;
        // Under the product name and the address, their ink reads well.
        for (const PixelRect& label : {kAboutProductNamePlace, kAboutAddressPlace}) {
            const COLORREF under = BackgroundAt(about, label.left + label.width / 2, label.top + label.height / 2);
            EXPECT_GE(ContrastRatio(kAboutLabelInk, ColorValue(GetRValue(under), GetGValue(under), GetBValue(under))),
                      4.5)
                << c.name;
        }
    }
}

}  // namespace
}  // namespace tavlora::testing

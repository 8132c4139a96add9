// The about window's behaviour, apart from any toolkit: its texts, the
// choice between the glass frame and the plain fallback, and the page each
// click opens. The window forwards its events to AboutController and draws
// what the controller asks through AboutView.
#pragma once

#include <cstdint>
#include <string>

#include "platform/glass.h"
#include "support/extensioninfo.h"
#include "window_logic/gradient.h"

namespace tavlora {

inline constexpr int kAboutClientWidth = 400;
inline constexpr int kAboutClientHeight = 170;
// The glass frame reaching into the client area, and the blurred strip
// along the top edge between its side margins (right and bottom exclusive).
inline constexpr FrameMargins kAboutGlassMargins{50, 50, 0, 25};
inline constexpr int kAboutBlurStripHeight = 50;

// Colours as 32-bit values, red in the lowest byte.
inline constexpr std::uint32_t kAboutLoadedColour = ColorValue(73, 50, 35);
inline constexpr std::uint32_t kAboutFallbackColour = ColorValue(240, 240, 240);
inline constexpr std::uint32_t kGoldPanelColour = ColorValue(45, 22, 0);
inline constexpr std::uint32_t kInfoPanelColour = ColorValue(172, 167, 162);
inline constexpr std::uint32_t kGradientCornerColour = ColorValue(241, 240, 239);
// Labels on glass: not pure black, which glass shows as a hole.
inline constexpr std::uint32_t kAboutLabelInk = ColorValue(1, 1, 1);
inline constexpr std::uint32_t kSpeedButtonInk = ColorValue(75, 75, 75);

// The texts the window shows, filled when it is created.
struct AboutTexts {
    std::string product_name;  // the product name label
    std::string address;       // the address link: the maker's address without "http://"
    std::string information;   // the information label: version and two lines
    std::string home_hint;
    std::string donate_hint;
    std::string contact_hint;

    bool operator==(const AboutTexts&) const = default;
};
AboutTexts MakeAboutTexts();

class AboutView {
public:
    virtual ~AboutView() = default;
    // The window that the glass calls act on.
    virtual WindowHandle Handle() const = 0;
    virtual void ShowTexts(const AboutTexts& texts) = 0;
    // The glass frame on: the frame reaches into the client area by
    // kAboutGlassMargins while the desktop composes windows. Whether the
    // window now shows glass; where nothing composes it (Wine) it stays as
    // it was.
    virtual bool UseGlassFrame() = 0;
    // No glass to draw on: colour kAboutFallbackColour, no glass frame, the
    // dark strip on the left hidden.
    virtual void UseFallbackLook() = 0;
    // Paints the gradient from `corner` to `edge` into the information
    // panel's picture (200 x 100).
    virtual void PaintGradient(std::uint32_t corner, std::uint32_t edge) = 0;
    // Lets the pressed control repaint before a browser takes a while to start.
    virtual void ProcessPendingEvents() = 0;
};

class AboutController {
public:
    // `glass` and `open_page` must outlive the controller.
    AboutController(AboutView& view, GlassPlatform& glass, PageOpener open_page);

    void Create();  // the window was made: its texts
    void Show();    // the window is shown: glass or fallback, then the gradient
    void AddressClicked();  // the maker's home page
    void HomeClicked();     // the product's page
    void DonateClicked();   // the donation page
    void ContactClicked();  // the contact link with the machine tag

    // Whether Show chose the glass frame and the window shows it.
    bool GlassFrameEnabled() const { return glass_frame_; }

private:
    void Open(const std::string& address);

    AboutView& view_;
    GlassPlatform& glass_;
    PageOpener open_page_;
    bool glass_frame_ = false;
};

}  // namespace tavlora

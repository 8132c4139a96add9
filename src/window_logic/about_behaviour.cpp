#include "window_logic/about_behaviour.h"

#include <memory>

#include "codec/stored_texts.h"
#include "support/cc.h"
#include "tavlora_version.h"

namespace tavlora {

AboutTexts MakeAboutTexts() {
    const std::string home = stored::MakerHomePage.Decode();
    AboutTexts texts;
    texts.product_name = "  " + stored::ProductName.Decode() + "  ";
    // The address without its "http://".
    texts.address = "  " + (home.size() > 7 ? home.substr(7) : std::string()) + "  ";
    texts.information = "version " TAVLORA_VERSION_SHORT " (build " TAVLORA_BUILD ")\r\n\r\n" + stored::InfoLine1.Decode() + "\r\n" +
                        stored::InfoLine2.Decode();
    texts.home_hint = "Visit our home page";
    texts.donate_hint = "Support " + stored::DonateName.Decode() + " today!";
    texts.contact_hint = "Send us your comments or suggestions";
    return texts;
}

AboutController::AboutController(AboutView& view, GlassPlatform& glass, PageOpener open_page)
    : view_(view), glass_(glass), open_page_(std::move(open_page)) {}

void AboutController::Create() { view_.ShowTexts(MakeAboutTexts()); }

void AboutController::Show() {
    if (!glass_.BlursBehindGlass()) {
        // Not even the blur call: from Windows 8 on it would make the GDI
        // drawing of the blur strip (no alpha) see-through.
        glass_frame_ = false;
        view_.UseFallbackLook();
        view_.PaintGradient(kGradientCornerColour, kInfoPanelColour);
        return;
    }
    const auto delete_region = [this](RegionHandle region) { glass_.DeleteRegion(region); };
    const std::unique_ptr<void, decltype(delete_region)> region(
        glass_.CreateRectRegion(kAboutGlassMargins.left, 0, kAboutClientWidth - kAboutGlassMargins.right,
                                kAboutBlurStripHeight),
        delete_region);
    const std::int32_t blur =
        EnableBlurBehind(glass_, view_.Handle(), true, region.get(), false, kBlurFlagEnable | kBlurFlagRegion);
    // A failing blur call still means the window manager is there. Where it
    // composes nothing the frame's dark colour stays under the black labels:
    // the light look reads better there.
    glass_frame_ = blur != -1 && view_.UseGlassFrame();
    if (!glass_frame_) view_.UseFallbackLook();
    view_.PaintGradient(kGradientCornerColour, kInfoPanelColour);
}

void AboutController::Open(const std::string& address) {
    view_.ProcessPendingEvents();
    open_page_(address);
}

void AboutController::AddressClicked() { Open(stored::MakerHomePage.Decode()); }

void AboutController::HomeClicked() { Open(stored::ProductPage.Decode()); }

void AboutController::DonateClicked() { Open(stored::DonationPage.Decode()); }

void AboutController::ContactClicked() { Open(ContactLink()); }

}  // namespace tavlora

// The about window: the program's icon, the product name, the maker's logo
// and address, the information panel with its gradient and the Home, Donate
// and Contact buttons. Glass frame and blur where the desktop window manager
// is present, a plain light grey window elsewhere; the about controller
// makes that choice.
#pragma once

#include "support/extensioninfo.h"
#include "win32/gdi.h"
#include "win32/panel.h"
#include "win32/picture_button.h"
#include "win32/text_label.h"
#include "win32/tooltip.h"
#include "window_logic/about_behaviour.h"

namespace tavlora::win {

class AboutWindow : public Wnd, public AboutView {
public:
    // Made hidden, owned by `owner`, centred on the screen, texts filled.
    AboutWindow(HWND owner, PageOpener openPage, GlassPlatform& glass = SystemGlassPlatform());

    // Shows the window and handles its messages until the user closes it;
    // the owner cannot be used meanwhile.
    void ShowModal();

    // AboutView
    WindowHandle Handle() const override { return hwnd(); }
    void ShowTexts(const AboutTexts& texts) override;
    void UseGlassFrame() override;
    void UseFallbackLook() override;
    void PaintGradient(std::uint32_t corner, std::uint32_t edge) override;
    void ProcessPendingEvents() override;

    bool glassExtended() const { return glassExtended_; }
    const AboutController& controller() const { return controller_; }

    // The components, for the tests and the screenshots.
    Panel infoPanel;
    TextLabel infoLabel;
    PictureButton contactButton;
    PictureButton homeButton;
    Panel goldPanel;
    TextLabel productNameLabel;
    TextLabel addressLabel;
    PictureButton donateButton;
    Tooltip tooltips;

protected:
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    void CreateControls();
    void Close();
    void Paint(HDC dc);

    HWND owner_;
    GlassPlatform& glass_;
    std::unique_ptr<SolidBrush> background_;
    FontOwner font_;
    FontOwner nameFont_;
    FontOwner buttonFont_;
    BitmapOwner homePicture_;
    BitmapOwner contactPicture_;
    BitmapOwner donatePicture_;
    BitmapOwner logo_;
    HICON icon_;
    bool glassExtended_ = false;
    bool closed_ = false;
    AboutController controller_;
};

}  // namespace tavlora::win

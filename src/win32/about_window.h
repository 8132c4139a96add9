// The about window: the program's icon, the product name, the maker's logo
// and address, the information panel with its gradient and the Home, Donate
// and Contact buttons. Glass frame and blur where the desktop window manager
// is present, a plain light grey window elsewhere; the about controller
// makes that choice.
#pragma once

#include <cstdint>
#include <optional>

#include "support/extensioninfo.h"
#include "win32/dpi_scale.h"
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
    AboutWindow(HWND owner, PageOpener open_page, GlassPlatform& glass = SystemGlassPlatform());

    // Shows the window and handles its messages until the user closes it;
    // the owner cannot be used meanwhile.
    void ShowModal();

    // AboutView
    WindowHandle Handle() const override { return hwnd(); }
    void ShowTexts(const AboutTexts& texts) override;
    bool UseGlassFrame() override;
    void UseFallbackLook() override;
    void PaintGradient(std::uint32_t corner, std::uint32_t edge) override;
    void ProcessPendingEvents() override;

    bool glass_extended() const { return glass_extended_; }
    const AboutController& controller() const { return controller_; }

    // The components, for the tests and the screenshots.
    Panel info_panel;
    TextLabel info_label;
    PictureButton contact_button;
    PictureButton home_button;
    Panel gold_panel;
    TextLabel product_name_label;
    TextLabel address_label;
    PictureButton donate_button;
    Tooltip tooltips;

protected:
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    void CreateControls();
    // Fonts, pictures, gradient and places of every control at scale_.
    void ApplyScale();
    FrameMargins GlassMargins() const;
    void Close();
    void Paint(HDC dc);

    HWND owner_;
    GlassPlatform& glass_;
    DpiScale scale_;
    std::unique_ptr<SolidBrush> background_;
    FontOwner font_;
    FontOwner name_font_;
    FontOwner button_font_;
    BitmapOwner home_picture_;
    BitmapOwner contact_picture_;
    BitmapOwner donate_picture_;
    BitmapOwner logo_;
    struct IconDeleter {
        void operator()(HICON icon) const { DestroyIcon(icon); }
    };
    std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter> icon_;
    // The colours of the last gradient, painted again at a new resolution.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> gradient_colours_;
    bool glass_extended_ = false;
    bool closed_ = false;
    AboutController controller_;
};

}  // namespace tavlora::win

// The about window, shown modally by the main window's about button.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QToolButton>

#include <cstdint>

#include "qt/about_window/bevel_panel.h"
#include "qt/about_window/glow_label.h"
#include "support/extensioninfo.h"
#include "window_logic/about_behaviour.h"

namespace tavlora {

// Replaces the picture of `image` with the gradient from `corner` (top-left)
// to `edge` (right and bottom edges), at the control's size. Colours are
// 32-bit values with red in the lowest byte (see ColorValue).
void PaintGradient(std::uint32_t corner, std::uint32_t edge, QLabel* image);

// The about window: draws what AboutController decides and forwards its
// events to it.
class AboutForm : public QDialog, private AboutView {
    Q_OBJECT
public:
    AboutForm(QWidget* owner, PageOpener open_page);
    // The same window over another system's glass calls.
    AboutForm(QWidget* owner, PageOpener open_page, GlassPlatform& glass);

    // The components, in declaration order.
    BevelPanel* info_panel_;
    QLabel* info_label_;
    QLabel* icon_image_;
    QToolButton* contact_button_;
    QToolButton* home_button_;
    QWidget* gold_panel_;
    GlowLabel* product_name_label_;
    QLabel* gradient_image_;
    QLabel* logo_image_;
    GlowLabel* address_label_;
    QToolButton* donate_button_;

    // Whether the glass frame is switched on (the choice made when shown).
    bool GlassFrameEnabled() const { return controller_.GlassFrameEnabled(); }
    // Whether the frame really reaches into the client area.
    bool GlassFrameExtended() const { return glass_extended_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // AboutView
    WindowHandle Handle() const override;
    void ShowTexts(const AboutTexts& texts) override;
    bool UseGlassFrame() override;
    void UseFallbackLook() override;
    void PaintGradient(std::uint32_t corner, std::uint32_t edge) override;
    void ProcessPendingEvents() override;

    GlassPlatform& glass_;
    AboutController controller_;
    // The frame really reaches into the client area: only while the desktop
    // composes windows.
    bool glass_extended_ = false;
};

}  // namespace tavlora

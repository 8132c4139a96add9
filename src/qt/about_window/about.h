// The about window, shown modally by the main window's about button.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QToolButton>

#include <cstdint>

#include "qt/shared/click_label.h"
#include "support/extensioninfo.h"
#include "window_logic/about_behaviour.h"

namespace tavlora {

// A label that draws a light glow of `glowSize` pixels behind its text while
// it lies on glass, where the dark text would otherwise sink into the blur.
class TGlowLabel : public TClickLabel {
    Q_OBJECT
public:
    explicit TGlowLabel(QWidget* parent) : TClickLabel(parent) {}
    void setGlowSize(int size) { glowSize_ = size; }
    void setOnGlass(bool onGlass);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int glowSize_ = 0;
    bool onGlass_ = false;
};

// A panel that paints its own colour inside a two-pixel border: a raised
// outer bevel and a lowered inner one.
class TBevelPanel : public QWidget {
    Q_OBJECT
public:
    explicit TBevelPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Replaces the picture of `image` with the gradient from `corner` (top-left)
// to `edge` (right and bottom edges), at the control's size. Colours are
// 32-bit values with red in the lowest byte (see ColorValue).
void PaintGradient(std::uint32_t corner, std::uint32_t edge, QLabel* image);

// The about window: draws what AboutController decides and forwards its
// events to it.
class TAboutForm : public QDialog, private AboutView {
    Q_OBJECT
public:
    TAboutForm(QWidget* owner, PageOpener openPage);
    // The same window over another system's glass calls.
    TAboutForm(QWidget* owner, PageOpener openPage, GlassPlatform& glass);

    // The components, in declaration order.
    TBevelPanel* BakPanel;
    QLabel* InfoLabel;
    QLabel* IconImage;
    QToolButton* ContactBt;
    QToolButton* HomeBt;
    QWidget* GoldPanel;
    TGlowLabel* ProdNameLabel;
    QLabel* BakImage;
    QLabel* KvImage;
    TGlowLabel* KvLabel;
    QToolButton* DonateBt;

    // Whether the glass frame is switched on (the choice of FormShow).
    bool glassFrameEnabled() const { return controller_.GlassFrameEnabled(); }
    // Whether the frame really reaches into the client area.
    bool glassFrameExtended() const { return glassExtended_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // AboutView
    WindowHandle Handle() const override;
    void ShowTexts(const AboutTexts& texts) override;
    void UseGlassFrame() override;
    void UseFallbackLook() override;
    void PaintGradient(std::uint32_t corner, std::uint32_t edge) override;
    void ProcessPendingEvents() override;

    GlassPlatform& glass_;
    AboutController controller_;
    // The frame really reaches into the client area: only while the desktop
    // composes windows.
    bool glassExtended_ = false;
};

}  // namespace tavlora

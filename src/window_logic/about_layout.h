// The about window's fixed layout: places and sizes in pixels (inside the
// information panel for the controls marked so), captions and fonts. Every
// toolkit's about window draws from these numbers. They are the pixels of a
// screen at 100 %; each view multiplies them by its display scale (Qt by its
// device pixel ratio, the Win32 window by its DPI / 96), so the window keeps
// its proportions at every scale.
#pragma once

#include "window_logic/about_behaviour.h"
#include "window_logic/main_layout.h"

namespace tavlora {

inline constexpr char kAboutTitle[] = "About...";
inline constexpr PixelRect kAboutIconPlace{13, 15, 128, 128};
inline constexpr PixelRect kAboutLogoPlace{354, 6, 48, 30};
inline constexpr PixelRect kAboutAddressPlace{14, 151, 130, 20};
inline constexpr PixelRect kAboutProductNamePlace{131, 6, 225, 45};
inline constexpr PixelRect kAboutInfoPanelPlace{150, 60, 250, 110};
inline constexpr PixelRect kAboutGradientPlace{2, 2, 200, 100};  // in the panel
inline constexpr PixelRect kAboutContactPlace{201, 79, 40, 25};  // in the panel
inline constexpr PixelRect kAboutHomePlace{9, 79, 90, 25};       // in the panel
inline constexpr PixelRect kAboutInfoPlace{15, 13, 220, 60};     // in the panel
inline constexpr PixelRect kAboutDonatePlace{105, 79, 90, 25};   // in the panel
inline constexpr PixelRect kAboutGoldPanelPlace{0, 0, 12, kAboutClientHeight};

inline constexpr char kAboutHomeCaption[] = "Home";
inline constexpr char kAboutDonateCaption[] = "Donate";

// Arial: the product name bold italic, the link buttons' captions plain.
inline constexpr int kAboutProductNamePixels = 17;
inline constexpr int kAboutButtonPixels = 10;
// The glow behind the labels' text on glass.
inline constexpr int kAboutGlowSize = 1;

}  // namespace tavlora

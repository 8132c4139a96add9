// The main window's fixed layout: places and sizes in pixels (inside the
// group box for the controls marked so), captions and colours. Every
// toolkit's window draws from these numbers. They are the pixels of a
// screen at 100 %; each view multiplies them by its display scale (Qt by its
// device pixel ratio, the Win32 window by its DPI / 96), so the window keeps
// its proportions at every scale.
#pragma once

#include <cstdint>

#include "window_logic/gradient.h"

namespace tavlora {

struct PixelRect {
    int left;
    int top;
    int width;
    int height;
};

inline constexpr int kMainClientHeight = 315;
inline constexpr int kMainClientWidth = 325;
inline constexpr int kBatchClientWidth = 520;
inline constexpr int kLayoutFontPixels = 11;  // Tahoma
inline constexpr int kBatchItemHeight = 13;

inline constexpr char kMainTitle[] = "Tavlora";
inline constexpr PixelRect kColumnsLabelPlace{17, 27, 40, 13};
inline constexpr PixelRect kRowsLabelPlace{31, 54, 26, 13};
inline constexpr PixelRect kColumnsEditPlace{63, 24, 30, 21};
inline constexpr PixelRect kRowsEditPlace{63, 51, 30, 21};
inline constexpr PixelRect kStatusPlace{8, 86, 112, 55};
inline constexpr PixelRect kOutputGroupPlace{126, 8, 190, 145};
inline constexpr PixelRect kJpegRadioPlace{35, 18, 60, 17};          // in the group
inline constexpr PixelRect kBmpRadioPlace{110, 18, 60, 17};          // in the group
inline constexpr PixelRect kByColumnsCheckPlace{35, 45, 152, 17};    // in the group
inline constexpr PixelRect kAskFilenameCheckPlace{35, 68, 140, 17};  // in the group
inline constexpr PixelRect kDestinationCheckPlace{35, 91, 140, 17};  // in the group
inline constexpr PixelRect kQualityLinkPlace{40, 119, 110, 13};      // in the group
inline constexpr PixelRect kJoinButtonPlace{46, 167, 125, 23};
inline constexpr PixelRect kHelpButtonPlace{197, 167, 23, 23};
inline constexpr PixelRect kBatchButtonPlace{226, 167, 23, 23};
inline constexpr PixelRect kAboutButtonPlace{255, 167, 23, 23};
inline constexpr PixelRect kProductListPlace{5, 197, 315, 113};
inline constexpr PixelRect kBatchListPlace{331, 8, 185, 274};
inline constexpr PixelRect kAddFoldersPlace{331, 288, 90, 22};
inline constexpr PixelRect kDeleteFoldersPlace{426, 288, 90, 22};

inline constexpr char kColumnsCaption[] = "Columns";
inline constexpr char kRowsCaption[] = "Rows";
inline constexpr char kOutputGroupCaption[] = " Output file ";
inline constexpr char kJpegCaption[] = "Jpeg";
inline constexpr char kBmpCaption[] = "Bmp";
inline constexpr char kByColumnsCaption[] = "Invert order (by columns)";
inline constexpr char kAskFilenameCaption[] = "Ask for filename";
inline constexpr char kDestinationCaption[] = "Change dest. folder";
inline constexpr char kQualityLinkCaption[] = "Change JPEG quality";
inline constexpr char kSelectAndJoin[] = "Select and join";
inline constexpr char kStartBatch[] = "Start batch";
inline constexpr char kAddFoldersCaption[] = "Add folders";
inline constexpr char kDeleteFoldersCaption[] = "Delete folders";
inline constexpr char kHelpTip[] = "Quick help...";
inline constexpr char kBatchTip[] = "Batch processing...";
inline constexpr char kAboutTip[] = "About...";
inline constexpr char kDefaultGrid[] = "4";

// Colours as 32-bit values, red in the lowest byte.
inline constexpr std::uint32_t kMainWindowColour = ColorValue(217, 217, 234);
inline constexpr std::uint32_t kEditColour = ColorValue(239, 239, 245);
inline constexpr std::uint32_t kLinkColour = ColorValue(0, 64, 128);
inline constexpr std::uint32_t kProductListColour = ColorValue(231, 231, 241);

}  // namespace tavlora

// The layouts' rectangles as Qt rectangles.
#pragma once

#include <QRect>

#include "window_logic/main_layout.h"

namespace tavlora {

inline QRect Place(const PixelRect& r) { return {r.left, r.top, r.width, r.height}; }

}  // namespace tavlora

// The font the window's layout is drawn for.
#pragma once

#include <QFont>

namespace tavlora {

// Tahoma at 11 pixels. Tahoma is loaded from Wine's copy when the system
// does not know it; without either, a sans-serif of about the same width
// keeps every caption inside its control.
QFont LayoutFont();

}  // namespace tavlora

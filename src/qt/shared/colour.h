// The layouts' colours (32-bit values, red in the lowest byte) as Qt colours.
#pragma once

#include <cstdint>

#include <QColor>

namespace tavlora {

inline QColor Colour(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace tavlora

// The soft gradient behind the about window's information: brightest in the
// corner colour at the top-left pixel, falling off as the product of two
// quarter cosines to the edge colour along the right and bottom edges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlora {

// A colour as a 32-bit value: red in the lowest byte, then green, then blue.
constexpr std::uint32_t ColorValue(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return red | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}

// Writes every pixel of a 24-bit picture of `width` x `height` whose rows,
// `stride` bytes apart, hold blue, green, red bytes. The cosines are taken in
// extended precision and kept as doubles, the products and the sum are
// formed in extended precision, and the result is rounded half to even, so
// that the pixels come out the same on every build.
void FillGradient(std::uint32_t corner, std::uint32_t edge, int width, int height, std::uint8_t* bgr_rows,
                  std::ptrdiff_t stride);

}  // namespace tavlora

#include "window_logic/gradient.h"

#include <cmath>

namespace tavlora {

namespace {

// Extended-precision constants and arithmetic: long double is the x87 80-bit
// format on the x86 builds, which fixes the rounding of the tie pixels.
constexpr long double kHalfPi = 1.570796326794896619231321691639751442L;

std::uint8_t Channel(std::uint32_t colour, int shift) { return static_cast<std::uint8_t>((colour >> shift) & 0xFF); }

std::uint8_t Blend(double fx, double fy, int delta, int base) {
    const long double value = static_cast<long double>(fx) * fy * delta + base;
    // lrint rounds in the current mode; the program never leaves
    // round-to-nearest, whose ties go to the even neighbour.
    return static_cast<std::uint8_t>(std::lrint(value) & 0xFF);
}

}  // namespace

void FillGradient(std::uint32_t corner, std::uint32_t edge, int width, int height, std::uint8_t* bgr_rows,
                  std::ptrdiff_t stride) {
    // The edge colour's bytes are what a 24-bit picture filled with it
    // holds; taking them directly also serves pictures too small to have a
    // filled first pixel.
    const int r0 = Channel(edge, 0);
    const int g0 = Channel(edge, 8);
    const int b0 = Channel(edge, 16);
    const int dr = Channel(corner, 0) - r0;
    const int dg = Channel(corner, 8) - g0;
    const int db = Channel(corner, 16) - b0;

    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(std::cos(static_cast<long double>(y) * kHalfPi / height));
        std::uint8_t* pixel = bgr_rows + y * stride;
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(std::cos(static_cast<long double>(x) * kHalfPi / width));
            pixel[0] = Blend(fx, fy, db, b0);
            pixel[1] = Blend(fx, fy, dg, g0);
            pixel[2] = Blend(fx, fy, dr, r0);
            pixel += 3;
        }
    }
}

}  // namespace tavlora

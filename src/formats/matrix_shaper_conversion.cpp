// The tables are made as Little CMS 2 makes those of its 8-bit matrix-shaper
// evaluation (cmsopt.c: FillFirstShaper, FillSecondShaper, SetMatShaper), to
// the bit: float curve inputs, its rounding to 1.14 fixed point, its quick
// floor of doubles, its 16-to-8-bit reduction.
#include "formats/matrix_shaper_conversion.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavlora {
namespace {

constexpr std::int64_t kOne14 = 16384;

// Little CMS's DOUBLE_TO_1FIXED14, for numbers that fit (the caller checks).
std::int32_t ToFixed14(double x) { return static_cast<std::int32_t>(std::floor(x * 16384.0 + 0.5)); }

// Little CMS's floor: the double added to 1.5 x 2^36 keeps 16 bits below
// the point, so a number within 2^-17 under an integer floors to it.
int QuickFloor(double value) {
    const double shifted = value + 68719476736.0 * 1.5;
    const auto bits = std::bit_cast<std::uint64_t>(shifted);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)) >> 16;
}

std::uint16_t QuickSaturateWord(double d) {
    d += 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 0xFFFF;
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(QuickFloor(d - 32767.0)) + 32767u);
}

std::uint8_t SixteenToEight(std::uint16_t w) {
    return static_cast<std::uint8_t>(((static_cast<std::uint32_t>(w) * 65281u + 8388608u) >> 24) & 0xFFu);
}

}  // namespace

std::unique_ptr<MatrixShaperConversion> MatrixShaperConversion::Make(const std::array<Curve, 3>& input_curves,
                                                                     const double matrix[3][3], const double* offset,
                                                                     const std::array<Curve, 3>& output_curves) {
    std::unique_ptr<MatrixShaperConversion> made(new MatrixShaperConversion);
    // The first curves, each level of 0..255 as a float, in 1.14.
    std::array<std::array<std::int64_t, 256>, 3> first{};
    for (int j = 0; j < 3; ++j) {
        for (int v = 0; v < 256; ++v) {
            const float y = input_curves[static_cast<std::size_t>(j)](static_cast<float>(v / 255.0));
            // Little CMS stores 0x7fffffff from 131072 on, and the sums then
            // overflow; far below 0 its conversion to an integer has no
            // defined value. Neither happens with a curve of 0..1.
            if (!(y < 131072.0f && y > -131072.0f)) return nullptr;
            first[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)] = ToFixed14(y);
        }
    }
    std::int32_t factors[3][3];
    for (int c = 0; c < 3; ++c) {
        std::int64_t widest = 0;
        for (int j = 0; j < 3; ++j) {
            const double m = matrix[c][j];
            if (!(std::fabs(m) < 65536.0)) return nullptr;
            factors[c][j] = ToFixed14(m);
            std::int64_t largest = 0;
            for (const std::int64_t s : first[static_cast<std::size_t>(j)])
                largest = std::max(largest, std::abs(s * factors[c][j]));
            widest += largest;
        }
        const double o = offset ? offset[c] : 0.0;
        if (!(std::fabs(o) < 65536.0)) return nullptr;
        made->bias_[c] = ToFixed14(o) + 0x2000;
        // Every sum of the three shares and the bias fits in 32 bits, as in
        // Little CMS's own evaluation, so adding them here gives its sums.
        if (widest + std::abs(std::int64_t{made->bias_[c]}) >=
            std::int64_t{std::numeric_limits<std::int32_t>::max()})
            return nullptr;
    }
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 3; ++j)
            for (int v = 0; v < 256; ++v)
                made->share_[c * 3 + j][v] =
                    static_cast<std::int32_t>(first[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)] *
                                              factors[c][j]);
    for (int c = 0; c < 3; ++c) {
        for (std::int64_t i = 0; i <= kOne14; ++i) {
            float value = output_curves[static_cast<std::size_t>(c)](static_cast<float>(static_cast<double>(i) / 16384.0));
            if (std::isnan(value)) return nullptr;
            if (value < 0) value = 0;
            if (value > 1.0) value = 1.0;
            made->output_[c][i] =
                SixteenToEight(QuickSaturateWord(value * 65535.0));
        }
    }
    return made;
}

void MatrixShaperConversion::Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width,
                                     std::int32_t count) const {
    const auto level = [](std::int32_t sum) -> std::size_t {
        const std::int32_t l = sum >> 14;
        return static_cast<std::size_t>(l < 0 ? 0 : (l > kOne14 ? kOne14 : l));
    };
    for (std::int32_t y = 0; y < count; ++y) {
        std::uint8_t* p = rows + stride * y;
        for (std::int32_t x = 0; x < width; ++x, p += 3) {
            const std::size_t r = p[0], g = p[1], b = p[2];
            const std::int32_t red = share_[0][r] + share_[1][g] + share_[2][b] + bias_[0];
            const std::int32_t green = share_[3][r] + share_[4][g] + share_[5][b] + bias_[1];
            const std::int32_t blue = share_[6][r] + share_[7][g] + share_[8][b] + bias_[2];
            p[0] = output_[0][level(red)];
            p[1] = output_[1][level(green)];
            p[2] = output_[2][level(blue)];
        }
    }
}

}  // namespace tavlora

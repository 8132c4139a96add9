// A colour conversion of 8-bit RGB pixels made of three tone curves, a 3 x 3
// matrix (with an offset) and three more tone curves: the form Little CMS
// gives a conversion between two matrix-shaper profiles (sRGB, Adobe RGB,
// Display P3, ProPhoto...). Little CMS evaluates such a conversion with
// tables in 1.14 fixed point; these are the same tables, made from the same
// curves and matrix the same way, so each pixel comes out as Little CMS's
// own. What it saves is Little CMS's work around each pixel (reading it into
// 16-bit words and back, three calls through pointers), about three
// quarters of its time: each pixel here is a few table reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tavlora {

class MatrixShaperConversion {
public:
    // A tone curve, from 0..1 to 0..1 (Little CMS's cmsEvalToneCurveFloat).
    using Curve = std::function<float(float)>;

    // The conversion out = output_curves(matrix x input_curves(in) + offset),
    // each number in 0..1; `offset` may be null (no offset). Nothing when a
    // curve gives numbers that the fixed-point sums cannot hold (Little CMS
    // then overflows, so its pixels cannot be told).
    static std::unique_ptr<MatrixShaperConversion> Make(const std::array<Curve, 3>& input_curves,
                                                        const double matrix[3][3], const double* offset,
                                                        const std::array<Curve, 3>& output_curves);

    // Converts `count` rows of `width` RGB pixels, one row every `stride`
    // bytes, in place. Read-only: threads may convert at once.
    void Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count) const;

private:
    MatrixShaperConversion() = default;

    // What input sample v of channel j adds to output channel c in 1.14
    // fixed point, at [c * 3 + j][v]: the matrix's factor times the first
    // curve's value, so that a pixel costs nine reads and no product.
    std::int32_t share_[9][256] = {};
    // Each output channel's offset, with the half that rounds the sum.
    std::int32_t bias_[3] = {};
    // The second curves from 1.14 fixed point (0 .. 16384) to 8 bits.
    std::uint8_t output_[3][16385] = {};
};

}  // namespace tavlora

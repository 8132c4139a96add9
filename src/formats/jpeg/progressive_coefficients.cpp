#include "formats/jpeg/progressive_coefficients.h"

namespace tavlora {
namespace {

// The k-th coefficient of the zig-zag order is block[kNatural[k]].
constexpr int kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

std::uint64_t PlaneBlocks(const ProgressiveComponent& c) {
    return static_cast<std::uint64_t>(c.padded_blocks_wide) * static_cast<std::uint64_t>(c.padded_blocks_high);
}

}  // namespace

ProgressiveCoefficients::ProgressiveCoefficients(const ProgressiveScript& script) {
    for (const ProgressiveComponent& c : script.components) {
        Plane p;
        // Left uninitialised: every block is written once before any scan
        // reads it, and untouched pages cost no memory until then.
        p.blocks.reset(new std::int16_t[PlaneBlocks(c) * 64]);
        p.padded_wide = static_cast<std::size_t>(c.padded_blocks_wide);
        p.h_samp = c.h_samp;
        p.v_samp = c.v_samp;
        planes_.push_back(std::move(p));
    }
}

void ProgressiveCoefficients::TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column,
                                      const std::int16_t* const* blocks) {
    for (std::size_t c = 0; c < planes_.size(); ++c) {
        const Plane& p = planes_[c];
        for (int v = 0; v < p.v_samp; ++v) {
            for (int h = 0; h < p.h_samp; ++h) {
                const std::int16_t* from = *blocks++;
                std::int16_t* to = At(static_cast<int>(c), mcu_row * p.v_samp + v, mcu_column * p.h_samp + h);
                for (int k = 0; k < 64; ++k) to[k] = from[kNatural[k]];
            }
        }
    }
}

std::uint64_t ProgressiveCoefficients::BytesFor(const ProgressiveScript& script) {
    std::uint64_t bytes = 0;
    for (const ProgressiveComponent& c : script.components) bytes += PlaneBlocks(c) * 64u * 2u;
    return bytes;
}

}  // namespace tavlora

#include "formats/jpeg/progressive_coefficients.h"

#include <bit>
#include <cstring>

#include "formats/jpeg/zigzag_order.h"

namespace tavlora {
namespace {

// An escaped block's entry: its column (2 bytes), the mask of its escaped
// coefficients (bit k-1 for coefficient k, 8 bytes), their high bytes.
constexpr std::size_t kEscapeHead = 2 + 8;

std::uint64_t PlaneBlocks(const ProgressiveComponent& c) {
    return static_cast<std::uint64_t>(c.padded_blocks_wide) * static_cast<std::uint64_t>(c.padded_blocks_high);
}

}  // namespace

ProgressiveCoefficients::ProgressiveCoefficients(const ProgressiveScript& script) {
    for (const ProgressiveComponent& c : script.components) {
        Plane p;
        // Left uninitialised: every block is written once before any scan
        // reads it, and untouched pages cost no memory until then.
        p.dc.reset(new std::int16_t[PlaneBlocks(c)]);
        p.ac.reset(new std::int8_t[PlaneBlocks(c) * 63]);
        p.escapes.resize(static_cast<std::size_t>(c.padded_blocks_high));
        p.padded_wide = static_cast<std::size_t>(c.padded_blocks_wide);
        p.h_samp = c.h_samp;
        p.v_samp = c.v_samp;
        planes_.push_back(std::move(p));
    }
}

void ProgressiveCoefficients::TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column,
                                      const std::int16_t* const* blocks) {
    for (std::size_t c = 0; c < planes_.size(); ++c) {
        Plane& p = planes_[c];
        for (int v = 0; v < p.v_samp; ++v) {
            const auto row = static_cast<std::size_t>(mcu_row * p.v_samp + v);
            for (int h = 0; h < p.h_samp; ++h) {
                const std::int16_t* from = *blocks++;
                const auto column = static_cast<std::size_t>(mcu_column * p.h_samp + h);
                const std::size_t index = row * p.padded_wide + column;
                p.dc[index] = from[0];
                std::int8_t* ac = p.ac.get() + index * 63;
                std::uint64_t escaped = 0;
                for (int k = 1; k < 64; ++k) {
                    const std::int16_t value = from[kJpegNaturalOrder[k]];
                    ac[k - 1] = static_cast<std::int8_t>(value);
                    escaped |= static_cast<std::uint64_t>(value != static_cast<std::int8_t>(value)) << (k - 1);
                }
                std::vector<std::uint8_t>& entries = p.escapes[row];
                // The row is complete: its escapes take no more room than they fill.
                const bool last = column + 1 == p.padded_wide;
                if (!escaped) {
                    if (last && entries.capacity() > entries.size()) entries.shrink_to_fit();
                    continue;
                }
                entries.push_back(static_cast<std::uint8_t>(column >> 8));
                entries.push_back(static_cast<std::uint8_t>(column));
                for (int b = 0; b < 8; ++b) entries.push_back(static_cast<std::uint8_t>(escaped >> (8 * b)));
                for (std::uint64_t m = escaped; m; m &= m - 1)
                    entries.push_back(static_cast<std::uint8_t>(
                        static_cast<std::uint16_t>(from[kJpegNaturalOrder[std::countr_zero(m) + 1]]) >> 8));
                if (last) entries.shrink_to_fit();
            }
        }
    }
}

ProgressiveCoefficients::RowReader::RowReader(const ProgressiveCoefficients& coefficients, int component,
                                              std::int32_t row, std::int32_t column)
    : column_(column) {
    const Plane& p = coefficients.planes_[static_cast<std::size_t>(component)];
    const std::size_t index = static_cast<std::size_t>(row) * p.padded_wide + static_cast<std::size_t>(column);
    dc_ = p.dc.get() + index;
    ac_ = p.ac.get() + index * 63;
    const std::vector<std::uint8_t>& entries = p.escapes[static_cast<std::size_t>(row)];
    escape_ = entries.data();
    escape_end_ = entries.data() + entries.size();
    // Past the entries of the blocks left of `column`.
    while (escape_ != escape_end_ && ((escape_[0] << 8) | escape_[1]) < column) {
        std::uint64_t mask;
        std::memcpy(&mask, escape_ + 2, 8);
        if constexpr (std::endian::native == std::endian::big) mask = __builtin_bswap64(mask);
        escape_ += kEscapeHead + static_cast<std::size_t>(std::popcount(mask));
    }
}

void ProgressiveCoefficients::RowReader::Next(std::int16_t* out) {
    out[0] = *dc_++;
    for (int k = 1; k < 64; ++k) out[k] = ac_[k - 1];
    ac_ += 63;
    if (escape_ != escape_end_ && ((escape_[0] << 8) | escape_[1]) == column_) {
        std::uint64_t mask;
        std::memcpy(&mask, escape_ + 2, 8);
        if constexpr (std::endian::native == std::endian::big) mask = __builtin_bswap64(mask);
        const std::uint8_t* high = escape_ + kEscapeHead;
        for (; mask; mask &= mask - 1, ++high) {
            const int k = std::countr_zero(mask) + 1;
            out[k] = static_cast<std::int16_t>((static_cast<std::uint16_t>(*high) << 8) |
                                               static_cast<std::uint8_t>(out[k]));
        }
        escape_ = high;
    }
    ++column_;
}

std::uint64_t ProgressiveCoefficients::MaxBytesFor(const ProgressiveScript& script) {
    std::uint64_t bytes = 0;
    for (const ProgressiveComponent& c : script.components)
        bytes += PlaneBlocks(c) * (2u + 63u + kEscapeHead + 63u) +
                 static_cast<std::uint64_t>(c.padded_blocks_high) * sizeof(std::vector<std::uint8_t>);
    return bytes;
}

}  // namespace tavlora

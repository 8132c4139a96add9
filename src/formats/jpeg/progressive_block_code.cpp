#include "formats/jpeg/progressive_block_code.h"

#include <bit>
#include <cstring>

#include "formats/jpeg/zigzag_order.h"

namespace tavlora {
namespace {

constexpr std::uint8_t kLastBits = 0x3F;
constexpr std::uint8_t kEscaped = 0x80;

std::uint64_t EscapeMask(const std::uint8_t* at) {
    std::uint64_t mask;
    std::memcpy(&mask, at, 8);
    if constexpr (std::endian::native == std::endian::big) mask = __builtin_bswap64(mask);
    return mask;
}

}  // namespace

std::size_t EncodeBlock(const std::int16_t* natural, std::uint8_t* out) {
    // Every low byte goes out; those after the last nonzero one are zeros
    // that the next block (or the escapes) writes over.
    int last = 0;
    std::uint64_t escaped = 0;
    for (int k = 1; k < 64; ++k) {
        const std::int16_t value = natural[kJpegNaturalOrder[k]];
        out[k] = static_cast<std::uint8_t>(value);
        if (value != 0) last = k;
        escaped |= static_cast<std::uint64_t>(value != static_cast<std::int8_t>(value)) << (k - 1);
    }
    out[0] = static_cast<std::uint8_t>(last);
    std::size_t size = 1 + static_cast<std::size_t>(last);
    if (!escaped) return size;
    out[0] |= kEscaped;
    std::uint64_t stored = escaped;
    if constexpr (std::endian::native == std::endian::big) stored = __builtin_bswap64(stored);
    std::memcpy(out + size, &stored, 8);
    size += 8;
    for (std::uint64_t m = escaped; m; m &= m - 1)
        out[size++] = static_cast<std::uint8_t>(
            static_cast<std::uint16_t>(natural[kJpegNaturalOrder[std::countr_zero(m) + 1]]) >> 8);
    return size;
}

std::size_t DecodeBlock(const std::uint8_t* in, std::int16_t* zigzag) {
    const int last = in[0] & kLastBits;
    // All 63 widened and those past the last zeroed, without a branch: the
    // compiler turns it into a few vector steps.
    for (int k = 1; k < 64; ++k) {
        const auto value = static_cast<std::int16_t>(static_cast<std::int8_t>(in[k]));
        zigzag[k] = k <= last ? value : std::int16_t{0};
    }
    std::size_t size = 1 + static_cast<std::size_t>(last);
    if (!(in[0] & kEscaped)) return size;
    std::uint64_t mask = EscapeMask(in + size);
    size += 8;
    for (; mask; mask &= mask - 1) {
        const int k = std::countr_zero(mask) + 1;
        zigzag[k] = static_cast<std::int16_t>((static_cast<std::uint16_t>(in[size++]) << 8) |
                                              static_cast<std::uint8_t>(zigzag[k]));
    }
    return size;
}

std::size_t CodedBlockBytes(const std::uint8_t* in) {
    const std::size_t size = 1 + static_cast<std::size_t>(in[0] & kLastBits);
    if (!(in[0] & kEscaped)) return size;
    return size + 8 + static_cast<std::size_t>(std::popcount(EscapeMask(in + size)));
}

}  // namespace tavlora

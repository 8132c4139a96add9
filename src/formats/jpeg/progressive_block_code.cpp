#include "formats/jpeg/progressive_block_code.h"

#include <bit>
#include <cstring>

#include "formats/jpeg/zigzag_order.h"

namespace tavlora {
namespace {

constexpr std::uint8_t kLastBits = 0x3F;
constexpr std::uint8_t kEscaped = 0x80;

// 0 to 63: the loops below compare positions byte by byte, sixteen at a time.
constexpr std::uint8_t kPositions[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
};

std::uint64_t EscapeMask(const std::uint8_t* at) {
    std::uint64_t mask;
    std::memcpy(&mask, at, 8);
    if constexpr (std::endian::native == std::endian::big) mask = __builtin_bswap64(mask);
    return mask;
}

// Bit k of the result is whether p[k] (0 or 1) is set, for 64 bytes.
std::uint64_t BitsOf64(const std::uint8_t* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t x;
        std::memcpy(&x, p + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        mask |= ((x * 0x0102040810204080ull) >> 56) << (8 * i);
    }
    return mask;
}

}  // namespace

std::size_t EncodeBlock(const std::int16_t* natural, std::uint8_t* out) {
    alignas(16) std::int16_t zigzag[64];
    for (int k = 0; k < 64; ++k) zigzag[k] = natural[kJpegNaturalOrder[k]];
    // The DC value is kept apart.
    zigzag[0] = 0;
    // Every low byte goes out, in plain loops that the compiler vectorises;
    // those after the last nonzero one are zeros that the next block (or
    // the escapes) writes over.
    alignas(16) std::uint8_t nonzero[64];
    unsigned outside = 0;
    for (int k = 0; k < 64; ++k) {
        out[k] = static_cast<std::uint8_t>(zigzag[k]);
        nonzero[k] = zigzag[k] != 0;
        // Not zero for a value outside -128..127.
        outside |= static_cast<std::uint16_t>(zigzag[k] + 128) >> 8;
    }
    const std::uint64_t nonzeros = BitsOf64(nonzero);
    const int last = nonzeros ? 63 - std::countl_zero(nonzeros) : 0;
    out[0] = static_cast<std::uint8_t>(last);
    std::size_t size = 1 + static_cast<std::size_t>(last);
    if (!outside) return size;
    std::uint64_t escaped = 0;
    for (int k = 1; k < 64; ++k)
        escaped |= static_cast<std::uint64_t>(zigzag[k] != static_cast<std::int8_t>(zigzag[k])) << (k - 1);
    out[0] |= kEscaped;
    std::uint64_t stored = escaped;
    if constexpr (std::endian::native == std::endian::big) stored = __builtin_bswap64(stored);
    std::memcpy(out + size, &stored, 8);
    size += 8;
    for (std::uint64_t m = escaped; m; m &= m - 1)
        out[size++] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(zigzag[std::countr_zero(m) + 1]) >> 8);
    return size;
}

std::size_t DecodeBlock(const std::uint8_t* in, std::int16_t* zigzag) {
    const std::uint8_t last = in[0] & kLastBits;
    // All 64 bytes widened, the head and those past the last coefficient
    // as zeros, without a branch: the compiler turns it into a few vector
    // steps.
    for (int k = 0; k < 64; ++k) {
        const std::uint8_t keep = kPositions[k] <= last && kPositions[k] != 0 ? 0xFF : 0;
        zigzag[k] = static_cast<std::int8_t>(in[k] & keep);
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

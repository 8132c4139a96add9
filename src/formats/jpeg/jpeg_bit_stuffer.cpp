#include "formats/jpeg/jpeg_bit_stuffer.h"

#include <algorithm>

namespace tavlora {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// The most one step can add: four bytes, each followed by a stuffed zero.
constexpr std::size_t kStepBytes = 8;

// Whether any byte of `word` is 0xFF (the bytes of ~word that are zero).
bool HasFF(std::uint32_t word) {
    const std::uint32_t x = ~word;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

}  // namespace

JpegBitStuffer::JpegBitStuffer(ByteSink& sink) : sink_(sink), out_(kChunkBytes + kStepBytes) {}

void JpegBitStuffer::Put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | (bits & static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1u));
    pending_ += length;
    while (pending_ >= 8) {
        pending_ -= 8;
        const auto byte = static_cast<std::uint8_t>(acc_ >> pending_);
        out_[used_++] = byte;
        if (byte == 0xFF) out_[used_++] = 0;
    }
    if (used_ >= kChunkBytes) Deliver();
}

void JpegBitStuffer::Append(const BitString& bits) {
    const std::uint8_t* p = bits.bytes.data() + bits.first_bit / 8;
    std::uint64_t left = bits.bit_count;
    // The bits of a first byte that the string starts inside.
    if (const int skip = static_cast<int>(bits.first_bit % 8); skip != 0 && left > 0) {
        const int take = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(8 - skip), left));
        Put(static_cast<std::uint32_t>(*p) >> (8 - skip - take), take);
        left -= static_cast<std::uint64_t>(take);
        ++p;
    }
    // Four bytes at a time: the 32 bits after the pending ones leave as four
    // whole bytes, with a stuffed zero only where one of them is 0xFF.
    for (; left >= 32; left -= 32, p += 4) {
        const std::uint32_t word = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
        acc_ = (acc_ << 32) | word;
        const auto out = static_cast<std::uint32_t>(acc_ >> pending_);
        if (HasFF(out)) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                const auto byte = static_cast<std::uint8_t>(out >> shift);
                out_[used_++] = byte;
                if (byte == 0xFF) out_[used_++] = 0;
            }
        } else {
            out_[used_] = static_cast<std::uint8_t>(out >> 24);
            out_[used_ + 1] = static_cast<std::uint8_t>(out >> 16);
            out_[used_ + 2] = static_cast<std::uint8_t>(out >> 8);
            out_[used_ + 3] = static_cast<std::uint8_t>(out);
            used_ += 4;
        }
        if (used_ >= kChunkBytes) Deliver();
    }
    for (; left >= 8; left -= 8, ++p) Put(*p, 8);
    if (left > 0) Put(static_cast<std::uint32_t>(*p) >> (8 - left), static_cast<int>(left));
}

void JpegBitStuffer::Flush() {
    if (pending_ > 0) Put((1u << (8 - pending_)) - 1u, 8 - pending_);
    acc_ = 0;
    Deliver();
}

void JpegBitStuffer::Deliver() {
    if (used_ == 0) return;
    sink_.Write(out_.data(), used_);
    used_ = 0;
}

}  // namespace tavlora

#include "formats/jpeg/jpeg_band_splicer.h"

#include <algorithm>
#include <bit>

#include "formats/jpeg/icc_profile_chunks.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// The most one Put can add: four bytes, each followed by a stuffed zero.
constexpr std::size_t kPutBytes = 8;

// Whether any byte of `word` is 0xFF (the bytes of ~word that are zero).
bool HasFF(std::uint32_t word) {
    const std::uint32_t x = ~word;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

}  // namespace

JpegBandSplicer::JpegBandSplicer(ByteSink& sink, const std::string& path, std::span<const std::uint8_t> icc_profile)
    : sink_(sink), path_(path), app2_segments_(IccProfileSegments(icc_profile)), out_(kChunkBytes + kPutBytes) {}

void JpegBandSplicer::WriteHeader(const std::vector<std::uint8_t>& header) {
    if (app2_segments_.empty()) {
        sink_.Write(header.data(), header.size());
        return;
    }
    // Start of image, then the JFIF segment, whose length follows its marker.
    if (header.size() < 6 || header[0] != 0xFF || header[1] != 0xD8 || header[2] != 0xFF || header[3] != 0xE0)
        throw JoinError(path_, "JPEG encoder: the first band does not start with a JFIF segment");
    const std::size_t jfif_end = 4 + ((static_cast<std::size_t>(header[4]) << 8) | header[5]);
    if (jfif_end > header.size()) throw JoinError(path_, "JPEG encoder: the first band's JFIF segment is cut short");
    sink_.Write(header.data(), jfif_end);
    for (const std::vector<std::uint8_t>& segment : app2_segments_) {
        const std::size_t length = segment.size() + 2;
        const std::uint8_t marker[4] = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length)};
        sink_.Write(marker, sizeof marker);
        sink_.Write(segment.data(), segment.size());
    }
    sink_.Write(header.data() + jfif_end, header.size() - jfif_end);
}

void JpegBandSplicer::Append(const EncodedJpegBand& band) {
    if (!started_) {
        if (band.header.empty()) throw JoinError(path_, "JPEG encoder: the first band carries no markers");
        WriteHeader(band.header);
        started_ = true;
    }
    for (int c = 0; c < band.components; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const int diff = band.first_dc[i] - last_dc_[i];
        const unsigned absolute = static_cast<unsigned>(diff < 0 ? -diff : diff);
        const int size = static_cast<int>(std::bit_width(absolute));
        const HuffmanCode code = band.dc_codes[i][static_cast<std::size_t>(size)];
        if (code.length == 0)
            throw JoinError(path_, "JPEG encoder: a DC difference of size " + std::to_string(size) +
                                       " has no Huffman code");
        const auto low = static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1u);
        Put((static_cast<std::uint32_t>(code.bits) << size) | low, code.length + size);
        PutBits(band.pieces[i]);
        last_dc_[i] = band.last_dc[i];
    }
    PutBits(band.rest);
}

void JpegBandSplicer::Finish() {
    if (!started_) throw JoinError(path_, "JPEG encoder: finished without any band");
    // libjpeg completes the last byte with one bits.
    if (pending_ > 0) Put((1u << (8 - pending_)) - 1u, 8 - pending_);
    out_[used_++] = 0xFF;
    out_[used_++] = 0xD9;
    Deliver();
}

void JpegBandSplicer::Put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    pending_ += length;
    while (pending_ >= 8) {
        pending_ -= 8;
        const auto byte = static_cast<std::uint8_t>(acc_ >> pending_);
        out_[used_++] = byte;
        if (byte == 0xFF) out_[used_++] = 0;
    }
    if (used_ >= kChunkBytes) Deliver();
}

void JpegBandSplicer::PutBits(const BitString& bits) {
    const std::uint8_t* p = bits.bytes.data() + bits.first_bit / 8;
    std::uint64_t left = bits.bit_count;
    // The bits of a first byte that the string starts inside.
    if (const int skip = static_cast<int>(bits.first_bit % 8); skip != 0 && left > 0) {
        const int take = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(8 - skip), left));
        Put((static_cast<std::uint32_t>(*p) >> (8 - skip - take)) & ((1u << take) - 1u), take);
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

void JpegBandSplicer::Deliver() {
    if (used_ == 0) return;
    sink_.Write(out_.data(), used_);
    used_ = 0;
}

}  // namespace tavlora

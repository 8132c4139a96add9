/*
 * Carries an ICC profile in and out of JPEG segments, each a signature, a sequence number, the
 * count of pieces and a piece of the profile. Reading appends pieces as they arrive and gives up
 * for good at the first one that does not fit; writing cuts the profile into numbered pieces.
 */
#include "formats/jpeg/icc_profile_chunks.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace tavlora {

namespace {

constexpr std::array<std::uint8_t, 12> kSignature = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// The signature, the sequence number and the count.
constexpr std::size_t kHeadBytes = kSignature.size() + 2;

}  // namespace

void IccProfileChunks::Add(std::span<const std::uint8_t> segment) {
    // A segment without the signature is other data: it is skipped and does not spoil the profile.
    if (segment.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), segment.begin()))
        return;
    if (broken_) return;
    if (segment.size() < kHeadBytes) {
        broken_ = true;
        return;
    }
    const unsigned sequence = segment[kSignature.size()];
    const unsigned count = segment[kSignature.size() + 1];
    // Pieces are not sorted, so a gap, a repeat or a swap breaks the profile, as does a count
    // unlike the first piece's. A count_ of 0 means none was accepted yet.
    if (count == 0 || (count_ != 0 && count != count_) || sequence != next_) {
        broken_ = true;
        return;
    }
    count_ = count;
    ++next_;
    bytes_.insert(bytes_.end(), segment.begin() + kHeadBytes, segment.end());
}

std::optional<std::vector<std::uint8_t>> IccProfileChunks::Profile() const {
    if (!whole()) return std::nullopt;
    return bytes_;
}

std::vector<std::vector<std::uint8_t>> IccProfileSegments(std::span<const std::uint8_t> profile) {
    // Rounds up: one byte beyond a full piece makes two segments, and an empty profile makes none.
    const std::size_t count = (profile.size() + kIccChunkDataBytes - 1) / kIccChunkDataBytes;
    if (count > kMaxIccChunks)
        throw std::length_error("a colour profile of " + std::to_string(profile.size()) +
                                " bytes does not fit in 255 JPEG segments");
    std::vector<std::vector<std::uint8_t>> segments;
    segments.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> piece =
            profile.subspan(i * kIccChunkDataBytes, std::min(kIccChunkDataBytes, profile.size() - i * kIccChunkDataBytes));
        std::vector<std::uint8_t>& segment = segments.emplace_back();
        segment.reserve(kHeadBytes + piece.size());
        segment.insert(segment.end(), kSignature.begin(), kSignature.end());
        // Sequence numbers start at 1, so the last equals the count.
        segment.push_back(static_cast<std::uint8_t>(i + 1));
        segment.push_back(static_cast<std::uint8_t>(count));
        segment.insert(segment.end(), piece.begin(), piece.end());
    }
    return segments;
}

}  // namespace tavlora

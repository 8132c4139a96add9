// An ICC colour profile inside a JPEG file: cut into chunks, one per APP2
// segment, each starting with "ICC_PROFILE\0", its sequence number (from 1)
// and the number of chunks. The segments come from outside, so a profile is
// only assembled from chunks that agree: every number from 1 to the count
// exactly once, in file order, all giving the same count. Anything else
// (a chunk missing, repeated or out of order, a count of 0 or that changes,
// a chunk too short for its numbers) gives no profile at all, never a
// profile pieced together from a part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavlora {

// The most profile bytes one APP2 segment carries: the 65535 bytes that its
// length field allows, less the length itself and the chunk's 14-byte head.
inline constexpr std::size_t kIccChunkDataBytes = 65519;
// The most chunks a profile can be cut into (the count is one byte).
inline constexpr std::size_t kMaxIccChunks = 255;

class IccProfileChunks {
public:
    // Takes the data of one APP2 segment (what follows its length field), in
    // the order of the file. A segment that is no ICC chunk is passed over.
    void Add(std::span<const std::uint8_t> segment);

    // The profile, when the chunks seen make a whole one.
    std::optional<std::vector<std::uint8_t>> Profile() const;
    // Whether ICC chunks came that make no whole profile.
    bool broken() const { return (broken_ || count_ != 0) && !whole(); }

private:
    bool whole() const { return !broken_ && count_ != 0 && next_ == count_ + 1 && !bytes_.empty(); }

    std::vector<std::uint8_t> bytes_;
    unsigned count_ = 0;  // 0 until the first chunk
    unsigned next_ = 1;   // the sequence number the next chunk must carry
    bool broken_ = false;
};

// The data of the APP2 segments that carry `profile`, in order: the chunks
// of at most kIccChunkDataBytes each, as IccProfileChunks reads them back.
// Empty for an empty profile; a profile that needs more than kMaxIccChunks
// segments cannot be carried and throws std::length_error.
std::vector<std::vector<std::uint8_t>> IccProfileSegments(std::span<const std::uint8_t> profile);

}  // namespace tavlora

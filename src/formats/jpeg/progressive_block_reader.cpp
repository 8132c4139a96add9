/*
 * Walks a component's coded blocks through a sliding buffer: Seek finds a place through the
 * store's index, Buffered refills when too little is held, and Next decodes a block and adds its
 * DC value from memory. Block lengths come from the data itself, so they are checked against the
 * bytes held and the row's end from the index.
 */
#include "formats/jpeg/progressive_block_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/join_error.h"

namespace tavlora {

ProgressiveBlockReader::ProgressiveBlockReader(const ProgressiveCoefficients& store, int component,
                                               std::int64_t first)
    : store_(store),
      component_(component),
      blocks_wide_(store.script().components[static_cast<std::size_t>(component)].blocks_wide),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kMemoryBytes)) {
    // With 100 blocks per row, block 250 is row 2, column 50.
    Seek(static_cast<std::int32_t>(first / blocks_wide_), static_cast<std::int32_t>(first % blocks_wide_));
}

void ProgressiveBlockReader::Seek(std::int32_t row, std::int32_t column) {
    const ProgressiveCoefficients::RowSpan span = store_.Locate(component_, row, column);
    row_ = row;
    column_ = column;
    file_at_ = span.begin;
    row_end_ = span.end;
    at_ = 0;
    held_ = 0;
    // The index knows only every kSeekBlocks-th block; those between are stepped over by their
    // coded lengths.
    for (std::int32_t i = 0; i < span.skip; ++i) {
        const std::size_t size = CodedBlockBytes(Buffered());
        if (at_ + size > held_) Damaged();
        at_ += size;
    }
}

const std::uint8_t* ProgressiveBlockReader::Buffered() {
    // Holding kMaxCodedBlockBytes guarantees a whole block, so a refill is needed only below that
    // and while the row has more.
    if (held_ - at_ < kMaxCodedBlockBytes && file_at_ < row_end_) Refill();
    if (at_ >= held_) Damaged();
    return buffer_.get() + at_;
}

void ProgressiveBlockReader::Refill() {
    // With 65536 bytes held and at_ at 65500, the last 36 move to the front and up to 65500 new
    // ones follow.
    const std::size_t kept = held_ - at_;
    std::memmove(buffer_.get(), buffer_.get() + at_, kept);
    const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferBytes - kept, row_end_ - file_at_));
    store_.Read(file_at_, buffer_.get() + kept, more);
    file_at_ += more;
    held_ = kept + more;
    at_ = 0;
    // Decoding reads on past a block's end, and a damaged block could
    // announce escapes there: bytes never read are given a value.
    std::memset(buffer_.get() + held_, 0, kMaxCodedBlockBytes);
}

void ProgressiveBlockReader::Next(std::int16_t* out) {
    // The move to the next row waits until another block is asked for, so reading the picture's
    // last block does not seek beyond it.
    if (column_ == blocks_wide_) {
        // The row's blocks end where its bytes do.
        if (at_ != held_ || file_at_ != row_end_) Damaged();
        Seek(row_ + 1, 0);
    }
    const std::size_t size = DecodeBlock(Buffered(), out);
    if (at_ + size > held_) Damaged();
    out[0] = store_.Dc(component_, row_, column_);
    at_ += size;
    ++column_;
}

void ProgressiveBlockReader::Damaged() const {
    throw JoinError(store_.path(), "the coefficients kept in a scratch file do not read back as they were written");
}

}  // namespace tavlora

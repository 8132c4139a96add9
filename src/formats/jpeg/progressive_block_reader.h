// Reads the blocks of one component of the progressive output back from its
// store (ProgressiveCoefficients), in the order of a scan of that component
// alone: the blocks inside the picture, row by row. The file is read a
// buffer at a time, so that a part of a scan costs a few reads and a
// thread holds one buffer, whatever the picture's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/jpeg/progressive_block_code.h"
#include "formats/jpeg/progressive_coefficients.h"

namespace tavlora {

class ProgressiveBlockReader {
public:
    // Bytes of the file read at a time.
    static constexpr std::size_t kBufferBytes = 64u << 10;

    // From block `first` (row * blocks_wide + column) of `component` on.
    ProgressiveBlockReader(const ProgressiveCoefficients& store, int component, std::int64_t first);

    // Writes the next block's 64 coefficients, in zig-zag order, to `out`.
    // Throws JoinError naming the output when the file fails or does not
    // hold what the index says.
    void Next(std::int16_t* out);

    // What a reader holds: its buffer, and room after it for the longest
    // block that a damaged file could announce there.
    static constexpr std::uint64_t kMemoryBytes = kBufferBytes + kMaxCodedBlockBytes;

private:
    // Moves to the row's blocks from `column` on.
    void Seek(std::int32_t row, std::int32_t column);
    // The next block's first byte; the buffer holds the whole block, or all
    // that is left of the row.
    const std::uint8_t* Buffered();
    // Keeps the bytes not yet decoded and reads more of the row after them.
    void Refill();
    [[noreturn]] void Damaged() const;

    const ProgressiveCoefficients& store_;
    int component_;
    std::int32_t blocks_wide_;
    std::int32_t row_ = 0;
    std::int32_t column_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t at_ = 0;    // the next block in the buffer
    std::size_t held_ = 0;  // bytes read into the buffer
    std::uint64_t file_at_ = 0;   // the next byte of the row to read
    std::uint64_t row_end_ = 0;
};

}  // namespace tavlora

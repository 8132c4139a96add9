// The quantised DCT blocks of the whole progressive output, which its scans
// code one after the other after the last row has come.
//
// Held in memory they would be the largest part of a join (libjpeg's store
// takes 2 bytes a coefficient, 576 MB for 16000 x 12000 pixels; even
// entropy-coded they are the size of the output file). So only the DC
// values stay in memory (2 bytes a block, with libjpeg's padding blocks up to
// whole MCUs, which the DC scans code); the AC coefficients of the blocks
// inside the picture go, in the compact code of progressive_block_code.h, to
// a scratch file, a band of MCU rows as soon as it is quantised, and the
// scans read them back in runs (ProgressiveBlockReader), from the system's
// file cache where it keeps them. A small index says where each block row
// starts in the file, and where every kSeekBlocks-th block of it does, so
// that a part of a scan starting inside a row reads little of what is before
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/progressive_script.h"
#include "platform/file_system.h"

namespace tavlora {

class ProgressiveCoefficients {
public:
    // Blocks between two entries of a row's index.
    static constexpr std::int32_t kSeekBlocks = 256;

    // The coded blocks of one block row of a component inside the picture,
    // left to right, and where in `bytes` every kSeekBlocks-th block starts.
    struct CodedRow {
        int component = 0;
        std::int32_t row = 0;
        std::span<const std::uint8_t> bytes;
        std::span<const std::uint32_t> seeks;
    };

    // Where a run of a row's blocks lies in the file: from the index entry at
    // or before the run's first block (`skip` blocks before it) to the row's end.
    struct RowSpan {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::int32_t skip = 0;
    };

    // The AC coefficients go to `file` (from its start, whatever it held),
    // which must outlive the store. `path` names the output in errors.
    ProgressiveCoefficients(const ProgressiveScript& script, ScratchFile& file, std::string path);

    const ProgressiveScript& script() const { return script_; }

    // The DC value of block (row, column) of `component`, in the padded grid.
    // Blocks of different MCU rows may be set from different threads at once.
    void SetDc(int component, std::int32_t row, std::int32_t column, std::int16_t value) {
        const Plane& p = planes_[static_cast<std::size_t>(component)];
        p.dc[static_cast<std::size_t>(row) * p.padded_wide + static_cast<std::size_t>(column)] = value;
    }
    std::int16_t Dc(int component, std::int32_t row, std::int32_t column) const {
        const Plane& p = planes_[static_cast<std::size_t>(component)];
        return p.dc[static_cast<std::size_t>(row) * p.padded_wide + static_cast<std::size_t>(column)];
    }

    // Writes the rows to the file, side by side, and notes where they went.
    // Several threads may store rows at once, each row once; rows are read
    // only once every row is stored, which the caller orders. Throws
    // JoinError naming the output and the cause when the file fails.
    void Store(std::span<const CodedRow> rows);

    // Where the blocks of `row` of `component` from `column` on lie.
    RowSpan Locate(int component, std::int32_t row, std::int32_t column) const;

    // Reads `size` bytes from `offset` of the file into `data`; throws
    // JoinError naming the output when the file fails or ends before them.
    void Read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;

    const std::string& path() const { return path_; }

    // The most the store of `script` holds in memory: the DC values and the
    // index.
    static std::uint64_t MemoryFor(const ProgressiveScript& script);

private:
    struct Plane {
        std::unique_ptr<std::int16_t[]> dc;
        std::size_t padded_wide = 0;
        // Per row inside the picture: the file offset of every
        // kSeekBlocks-th block, then of the row's end.
        std::vector<std::uint64_t> index;
        std::size_t seeks_per_row = 0;
    };

    const ProgressiveScript& script_;
    ScratchFile& file_;
    std::string path_;
    std::vector<Plane> planes_;
    std::mutex mutex_;
    std::uint64_t end_ = 0;  // guarded by mutex_: where the next rows go
};

}  // namespace tavlora

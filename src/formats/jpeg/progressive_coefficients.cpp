/*
 * Keeps DC values in memory and the coded AC coefficients in a scratch file, with an index of file
 * offsets for each row of blocks. Store appends rows and fills the index, Locate turns a block
 * position into a file range, and Read fetches the bytes. The index is read without a lock, so a
 * row must be stored before it is located.
 */
#include "formats/jpeg/progressive_coefficients.h"

#include "platform/join_error.h"

namespace tavlora {
namespace {

std::uint64_t PaddedBlocks(const ProgressiveComponent& c) {
    return static_cast<std::uint64_t>(c.padded_blocks_wide) * static_cast<std::uint64_t>(c.padded_blocks_high);
}

// If kSeekBlocks is 64, a row of 130 blocks has (130 + 63) / 64 = 3 seek points, plus one entry
// for the row's end.
std::size_t SeeksPerRow(const ProgressiveComponent& c) {
    return static_cast<std::size_t>((c.blocks_wide + ProgressiveCoefficients::kSeekBlocks - 1) /
                                    ProgressiveCoefficients::kSeekBlocks) +
           1;
}

}  // namespace

ProgressiveCoefficients::ProgressiveCoefficients(const ProgressiveScript& script, ScratchFile& file, std::string path)
    : script_(script), file_(file), path_(std::move(path)) {
    for (const ProgressiveComponent& c : script.components) {
        Plane p;
        // Left uninitialised: every block is set once before any scan reads
        // it, and untouched pages cost no memory until then.
        p.dc.reset(new std::int16_t[PaddedBlocks(c)]);
        p.padded_wide = static_cast<std::size_t>(c.padded_blocks_wide);
        p.seeks_per_row = SeeksPerRow(c);
        p.index.resize(p.seeks_per_row * static_cast<std::size_t>(c.blocks_high));
        planes_.push_back(std::move(p));
    }
}

void ProgressiveCoefficients::Store(std::span<const CodedRow> rows) {
    std::uint64_t size = 0;
    for (const CodedRow& r : rows) size += r.bytes.size();
    std::uint64_t at = 0;
    {
        // Only the reservation needs the lock: each call then writes to its own range of the file,
        // and calls for different rows touch different index entries.
        const std::lock_guard lock(mutex_);
        at = end_;
        end_ += size;
    }
    for (const CodedRow& r : rows) {
        try {
            file_.WriteAt(at, r.bytes.data(), r.bytes.size());
        } catch (const JoinError& e) {
            // Thrown again so that the error names the output, path_.
            throw JoinError(path_, e.cause());
        }
        Plane& p = planes_[static_cast<std::size_t>(r.component)];
        std::uint64_t* entry = p.index.data() + static_cast<std::size_t>(r.row) * p.seeks_per_row;
        // Seeks count from the row's first byte: a row of 900 bytes at 1000 with seeks 0, 300 and
        // 700 is indexed as 1000, 1300, 1700 and the end, 1900. There must be seeks_per_row - 1 of
        // them, since Locate takes the end from the last entry.
        for (const std::uint32_t seek : r.seeks) *entry++ = at + seek;
        at += r.bytes.size();
        *entry = at;
    }
}

ProgressiveCoefficients::RowSpan ProgressiveCoefficients::Locate(int component, std::int32_t row,
                                                                 std::int32_t column) const {
    const Plane& p = planes_[static_cast<std::size_t>(component)];
    const std::uint64_t* entries = p.index.data() + static_cast<std::size_t>(row) * p.seeks_per_row;
    // With kSeekBlocks at 64, column 130 gives entry 2 and 2 blocks to skip.
    return {entries[column / kSeekBlocks], entries[p.seeks_per_row - 1], column % kSeekBlocks};
}

void ProgressiveCoefficients::Read(std::uint64_t offset, std::uint8_t* data, std::size_t size) const {
    std::size_t got = 0;
    try {
        got = file_.ReadAt(offset, data, size);
    } catch (const JoinError& e) {
        throw JoinError(path_, e.cause());
    }
    if (got != size) throw JoinError(path_, "the coefficients kept in a scratch file ended early");
}

// Must follow what the constructor allocates, DC values for the padded blocks and the index for
// blocks_high rows; the scratch file is not counted.
std::uint64_t ProgressiveCoefficients::MemoryFor(const ProgressiveScript& script) {
    std::uint64_t bytes = 0;
    for (const ProgressiveComponent& c : script.components)
        bytes += PaddedBlocks(c) * sizeof(std::int16_t) +
                 SeeksPerRow(c) * static_cast<std::uint64_t>(c.blocks_high) * sizeof(std::uint64_t);
    return bytes;
}

}  // namespace tavlora

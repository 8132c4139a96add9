/*
 * Codes the blocks of one MCU row and hands them to the store: DC values go in directly, AC
 * coefficients are appended to one buffer per block row, and the MCU in the last column triggers a
 * single Store call for the whole MCU row. rows_ lists the block rows component after component,
 * and the constructor, TakeMcu and Flush step through it in that order, so their loops must stay
 * alike. The buffers are reused from one MCU row to the next.
 */
#include "formats/jpeg/progressive_mcu_row_writer.h"

#include "formats/jpeg/progressive_block_code.h"

namespace tavlora {
namespace {

// Room for the longest code of each block, so TakeMcu can append without testing for space.
std::size_t RowCapacity(const ProgressiveComponent& c) {
    return static_cast<std::size_t>(c.blocks_wide) * kMaxCodedBlockBytes;
}

}  // namespace

ProgressiveMcuRowWriter::ProgressiveMcuRowWriter(ProgressiveCoefficients& store) : store_(store) {
    const ProgressiveScript& script = store.script();
    for (std::size_t c = 0; c < script.components.size(); ++c) {
        const ProgressiveComponent& component = script.components[c];
        for (int v = 0; v < component.v_samp; ++v) {
            Row row;
            row.component = static_cast<int>(c);
            // Left unfilled: only what is coded is written out, and pages
            // never reached cost nothing.
            row.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(RowCapacity(component));
            rows_.push_back(std::move(row));
        }
    }
}

// The index is included: a row of 1000 blocks takes 1000 / 256 + 1 = 4 entries, for blocks 0, 256,
// 512 and 768.
std::uint64_t ProgressiveMcuRowWriter::MemoryFor(const ProgressiveScript& script) {
    std::uint64_t bytes = 0;
    for (const ProgressiveComponent& c : script.components)
        bytes += static_cast<std::uint64_t>(c.v_samp) *
                 (RowCapacity(c) + static_cast<std::uint64_t>(c.blocks_wide / ProgressiveCoefficients::kSeekBlocks + 1) *
                                       sizeof(std::uint32_t));
    return bytes;
}

void ProgressiveMcuRowWriter::TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column,
                                      const std::int16_t* const* blocks) {
    const ProgressiveScript& script = store_.script();
    // A row begun and not stored (its band failed) is dropped.
    if (mcu_column == 0) {
        for (Row& r : rows_) {
            r.used = 0;
            r.seeks.clear();
        }
    }
    Row* row = rows_.data();
    for (std::size_t c = 0; c < script.components.size(); ++c) {
        const ProgressiveComponent& component = script.components[c];
        for (int v = 0; v < component.v_samp; ++v, ++row) {
            const std::int32_t y = mcu_row * component.v_samp + v;
            for (int h = 0; h < component.h_samp; ++h) {
                const std::int16_t* block = *blocks++;
                const std::int32_t x = mcu_column * component.h_samp + h;
                store_.SetDc(static_cast<int>(c), y, x, block[0]);
                // Padding blocks past the picture's edges take part in the
                // DC scans only.
                if (y >= component.blocks_high || x >= component.blocks_wide) continue;
                // Noted before the block is coded: the entry is the byte offset in this row's
                // buffer at which the block starts.
                if (x % ProgressiveCoefficients::kSeekBlocks == 0)
                    row->seeks.push_back(static_cast<std::uint32_t>(row->used));
                row->used += EncodeBlock(block, row->bytes.get() + row->used);
            }
        }
    }
    if (mcu_column + 1 == script.mcus_wide) Flush(mcu_row);
}

void ProgressiveMcuRowWriter::Flush(std::int32_t mcu_row) {
    const ProgressiveScript& script = store_.script();
    stored_.clear();
    Row* row = rows_.data();
    for (std::size_t c = 0; c < script.components.size(); ++c) {
        const ProgressiveComponent& component = script.components[c];
        for (int v = 0; v < component.v_samp; ++v, ++row) {
            const std::int32_t y = mcu_row * component.v_samp + v;
            // With 5 block rows and v_samp 2, MCU row 2 covers y 4 and 5, of which only 4 is
            // stored. The entries point into rows_, whose buffers must stay untouched until Store
            // returns.
            if (y < component.blocks_high)
                stored_.push_back({static_cast<int>(c), y, {row->bytes.get(), row->used}, row->seeks});
        }
    }
    store_.Store(stored_);
}

}  // namespace tavlora

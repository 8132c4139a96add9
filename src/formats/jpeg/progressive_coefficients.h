// The quantised DCT blocks of the whole progressive output, which its scans
// code one after the other: every block of every component, with libjpeg's
// padding blocks up to whole MCUs, in zig-zag order (the order in which a
// scan's spectral band is a run of neighbours).
//
// Held in about half of libjpeg's 2 bytes a coefficient: the DC value in 2
// bytes, each AC value in 1, its low byte. The few AC values outside -128..127
// (0.1 to 0.3 % of the blocks of photos at quality 92 to 95 hold one) keep
// their high bytes in the row's escapes: the block's column, a mask of its
// escaped coefficients and their high bytes. At most 138 bytes a block
// (every AC value escaped), against libjpeg's 128.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/jpeg/progressive_script.h"

namespace tavlora {

class ProgressiveCoefficients {
public:
    explicit ProgressiveCoefficients(const ProgressiveScript& script);

    // Stores one MCU as JpegMcuReceiver hands it over (natural order, the
    // components' blocks in MCU order). MCUs of different MCU rows may be
    // stored from different threads at once; those of one MCU row come in
    // order from one thread.
    void TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column, const std::int16_t* const* blocks);

    // The DC value of block (row, column) of `component`, in the padded grid.
    std::int16_t Dc(int component, std::int32_t row, std::int32_t column) const {
        const Plane& p = planes_[static_cast<std::size_t>(component)];
        return p.dc[static_cast<std::size_t>(row) * p.padded_wide + static_cast<std::size_t>(column)];
    }

    // Reads the blocks of one row of a component left to right: Start at a
    // column, then Next for each block in turn, which writes its 64
    // coefficients (zig-zag order) to `out`.
    class RowReader {
    public:
        RowReader(const ProgressiveCoefficients& coefficients, int component, std::int32_t row,
                  std::int32_t column);
        void Next(std::int16_t* out);

    private:
        const std::int16_t* dc_;
        const std::int8_t* ac_;
        const std::uint8_t* escape_;      // the next escaped block's entry
        const std::uint8_t* escape_end_;
        std::int32_t column_;
    };

    // The most the store of `script` holds.
    static std::uint64_t MaxBytesFor(const ProgressiveScript& script);

private:
    struct Plane {
        std::unique_ptr<std::int16_t[]> dc;
        std::unique_ptr<std::int8_t[]> ac;  // 63 a block
        std::vector<std::vector<std::uint8_t>> escapes;  // a row's, in column order
        std::size_t padded_wide = 0;
        int h_samp = 1;
        int v_samp = 1;
    };
    std::vector<Plane> planes_;
};

}  // namespace tavlora

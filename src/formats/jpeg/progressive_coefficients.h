// The quantised DCT blocks of the whole progressive output, which its scans
// code one after the other: every block of every component, with libjpeg's
// padding blocks up to whole MCUs, 64 coefficients each in zig-zag order
// (the order in which a scan's spectral band is a run of neighbours).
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
    // components' blocks in MCU order). MCUs of different calls may be
    // stored from different threads at once.
    void TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column, const std::int16_t* const* blocks);

    // Block (row, column) of `component`, in the padded grid.
    const std::int16_t* Block(int component, std::int32_t row, std::int32_t column) const {
        return At(component, row, column);
    }

    // The bytes held: 2 per coefficient.
    static std::uint64_t BytesFor(const ProgressiveScript& script);

private:
    std::int16_t* At(int component, std::int32_t row, std::int32_t column) const {
        const Plane& p = planes_[static_cast<std::size_t>(component)];
        return p.blocks.get() + (static_cast<std::size_t>(row) * p.padded_wide + static_cast<std::size_t>(column)) * 64;
    }

    struct Plane {
        std::unique_ptr<std::int16_t[]> blocks;
        std::size_t padded_wide = 0;
        int h_samp = 1;
        int v_samp = 1;
    };
    std::vector<Plane> planes_;
};

}  // namespace tavlora

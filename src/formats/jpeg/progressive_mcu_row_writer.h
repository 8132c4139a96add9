// Takes the quantised MCUs of the progressive output as a band's quantiser
// hands them over (QuantiseJpegBand), keeps their DC values in the store
// and codes their AC coefficients (progressive_block_code.h) into one buffer
// per block row; once an MCU row's last MCU has come, its rows go to the
// store's file together. So a band being quantised holds one MCU row of
// coded blocks, not the band's coefficients.
//
// One writer per thread; a thread may use it for band after band, so that
// its buffers are made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/jpeg/progressive_coefficients.h"

namespace tavlora {

class ProgressiveMcuRowWriter {
public:
    explicit ProgressiveMcuRowWriter(ProgressiveCoefficients& store);

    // One MCU in natural order, the components' blocks in MCU order (as
    // JpegMcuReceiver hands them over). The MCUs of an MCU row come one
    // after the other, from its first column to its last. Throws JoinError
    // naming the output when the store's file fails.
    void TakeMcu(std::int32_t mcu_row, std::int32_t mcu_column, const std::int16_t* const* blocks);

    // What a writer for `script` holds: every block of an MCU row at its
    // longest code.
    static std::uint64_t MemoryFor(const ProgressiveScript& script);

private:
    // A block row of the MCU row being written.
    struct Row {
        int component = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t used = 0;
        std::vector<std::uint32_t> seeks;
    };

    void Flush(std::int32_t mcu_row);

    ProgressiveCoefficients& store_;
    // The component's block rows of the MCU row, component after component.
    std::vector<Row> rows_;
    std::vector<ProgressiveCoefficients::CodedRow> stored_;
};

}  // namespace tavlora

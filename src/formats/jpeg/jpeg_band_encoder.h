// One band of whole MCU rows of the JPEG output, compressed on its own.
//
// Baseline output without restart markers is one entropy-coded stream, yet
// most of it does not depend on what came before: the colour conversion, the
// 4:2:0 downsampling, the DCT and the quantisation work inside one MCU row
// (16 picture rows), and the Huffman codes of a block depend on the block
// alone, except its DC value, which is coded as the difference to the DC of
// the component's previous block. So a band is compressed by libjpeg with
// the output's settings, as a picture of its own, and its bits are kept
// without the first DC code of each component. JpegBandSplicer codes those
// against the previous band's last DC values and joins the bits: the result
// is exactly the file that one libjpeg pass over the whole picture writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavlora {

// Picture rows in one MCU row of the output (4:2:0 sampling): bands start
// at multiples of this.
inline constexpr std::int32_t kJpegMcuRows = 16;

struct JpegOutputSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int quality = 95;  // clamped to 1..100
};

// A Huffman code of up to 16 bits.
struct HuffmanCode {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;  // 0: the table has no code for the symbol
};

// A string of bits, the first one in the top bit of bytes[0].
struct BitString {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bit_count = 0;
};

inline constexpr int kMaxScanComponents = 4;

struct EncodedJpegBand {
    // The first band only: the file's markers from SOI to the scan header.
    std::vector<std::uint8_t> header;
    int components = 0;  // in the scan, in the order of the MCU
    // pieces[c]: the bits that follow the first DC code of component c, up
    // to the next component's first DC code or the end of the band.
    std::array<BitString, kMaxScanComponents> pieces;
    std::array<int, kMaxScanComponents> first_dc{};  // quantised DC of the component's first block
    std::array<int, kMaxScanComponents> last_dc{};   // and of its last block
    // The DC code of each component by size category (0..11).
    std::array<std::array<HuffmanCode, 12>, kMaxScanComponents> dc_codes{};
};

// Compresses `count` RGB rows, one every `stride` bytes, which are the
// picture's rows from `top` on. `top` must be a multiple of kJpegMcuRows and
// `count` too, unless the band ends the picture. Throws JoinError naming
// `path`.
EncodedJpegBand EncodeJpegBand(const JpegOutputSettings& settings, std::int32_t top, const std::uint8_t* rows,
                               std::ptrdiff_t stride, std::int32_t count, const std::string& path);

// Takes the quantised blocks of one MCU of the output: blocks[b] holds the
// 64 coefficients of the MCU's block b in natural (row by row) order; for
// 4:2:0 the four luminance blocks (left to right, top to bottom), then Cb,
// then Cr. Blocks past the picture's right and bottom edges are libjpeg's
// padding blocks. The pointers are valid during the call only.
using JpegMcuReceiver =
    std::function<void(std::int32_t mcu_row, std::int32_t mcu_column, const std::int16_t* const* blocks)>;

// Runs the colour conversion, downsampling, DCT and quantisation of a band
// as EncodeJpegBand does and hands every MCU to `receive`, whose rows count
// from the picture's top. Returns the markers from SOI to the baseline scan
// header for the picture's first band (`top` 0), else nothing. Throws
// JoinError naming `path`, also for an exception thrown by `receive`.
std::vector<std::uint8_t> QuantiseJpegBand(const JpegOutputSettings& settings, std::int32_t top,
                                           const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                                           const std::string& path, const JpegMcuReceiver& receive);

}  // namespace tavlora

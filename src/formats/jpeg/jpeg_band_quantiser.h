// The quantised blocks of one band of whole MCU rows of the JPEG output, as
// libjpeg's one pass over the whole picture makes them: its colour
// conversion, downsampling, DCT and quantisation run over the band, and its
// entropy coder is replaced (the method table of jpegint.h) by one that hands
// each MCU on. The progressive encoder keeps them for its scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"

namespace tavlora {

// Takes the quantised blocks of one MCU of the output: blocks[b] holds the
// 64 coefficients of the MCU's block b in natural (row by row) order; for
// 4:2:0 the four luminance blocks (left to right, top to bottom), then Cb,
// then Cr. Blocks past the picture's right and bottom edges are libjpeg's
// padding blocks. The pointers are valid during the call only.
using JpegMcuReceiver =
    std::function<void(std::int32_t mcu_row, std::int32_t mcu_column, const std::int16_t* const* blocks)>;

// Runs the colour conversion, downsampling, DCT and quantisation of the band
// of `count` RGB rows from `top` on (one every `stride` bytes; the rules of
// JpegBandEncoder::Encode) and hands every MCU to `receive`, whose rows count
// from the picture's top. Returns the markers from SOI to the baseline scan
// header for the picture's first band (`top` 0), else nothing. Throws
// JoinError naming `path`, also for an exception thrown by `receive`.
std::vector<std::uint8_t> QuantiseJpegBand(const JpegOutputSettings& settings, std::int32_t top,
                                           const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                                           const std::string& path, const JpegMcuReceiver& receive);

}  // namespace tavlora

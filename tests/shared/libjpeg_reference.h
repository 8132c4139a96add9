// libjpeg itself, called here with the settings the program promises and
// apart from the program's own JPEG code, as the reference for it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "formats/image.h"

namespace tavlora::testing {

// A tile as the join must draw it: float DCT, fancy upsampling, block
// smoothing; grey files through the one-pass quantiser (236 colours,
// Floyd-Steinberg) and its colour map; CMYK and YCCK files as C*K/255,
// M*K/255, Y*K/255 (rounded down). Warnings, such as a file that ends early,
// are passed over; throws std::runtime_error on a fatal error.
RgbImage LibjpegDecode(std::span<const std::uint8_t> file);

// The output as the join must write it: libjpeg's defaults, float DCT, the
// quality with force_baseline, simple progression when asked.
std::vector<std::uint8_t> LibjpegEncode(const RgbImage& image, int quality, bool progressive);

// Fills the 64 quantised coefficients (natural order) of block (row,
// column) of component c (0 Y, 1 Cb, 2 Cr) inside the picture.
using BlockFiller = std::function<void(int c, std::int32_t row, std::int32_t column, std::int16_t* block)>;

// The progressive file that libjpeg writes from the blocks that `fill`
// gives (jpeg_write_coefficients), with the output's settings: its frame,
// quantisation tables and scans are those of LibjpegEncode(..., true), its
// blocks any the JPEG format allows.
std::vector<std::uint8_t> LibjpegProgressiveFromBlocks(std::int32_t width, std::int32_t height, int quality,
                                                       const BlockFiller& fill);

// The payloads of the quantisation-table segments that libjpeg writes at
// `quality` with the output settings, as QuantisationTables gives them.
std::vector<std::vector<std::uint8_t>> LibjpegQuantisationTables(int quality);

}  // namespace tavlora::testing

// JPEG tiles through libjpeg (API 62) with the join's decode settings:
// float DCT, fancy upsampling, block smoothing; RGB for colour files; the
// one-pass quantiser (236 colours, Floyd-Steinberg) for grayscale files, each
// pixel its colour-map entry's grey; CMYK/YCCK files as C*K/255, M*K/255,
// Y*K/255. The pixels come as stored; the EXIF orientation is only read.
// Warnings are ignored (a truncated file decodes what it has); a
// fatal error, and a file of more than kMaxJpegScans scans (jpeg_glue.h),
// throws JoinError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/image.h"
#include "platform/file_system.h"

namespace tavlora {

struct JpegInfo {
    std::int32_t width = 0;   // frame size at full scale
    std::int32_t height = 0;
    int components = 0;
    bool progressive = false;  // jpeg_has_multiple_scans
    // The EXIF orientation (1..8) of the first APP1 "Exif" segment before
    // the first scan; 1 without one (exif_orientation.h). Read by
    // ReadJpegInfo only: a decoder gives the stored pixels and says 1. The
    // size above is the stored one.
    std::uint8_t orientation = 1;
};

// The colour profile that a file's APP2 segments carry (IccProfileChunks).
struct JpegIccProfile {
    std::vector<std::uint8_t> bytes;  // empty: no whole profile
    bool broken = false;              // ICC chunks missing, repeated, out of order or miscounted
};

// Parses the header only; no pixel is decoded. From a file, only the first
// kilobytes are read (more only where markers before the frame are long).
// With `icc_profile`, also reads the colour profile into it.
JpegInfo ReadJpegInfo(std::span<const std::uint8_t> data, const std::string& path,
                      JpegIccProfile* icc_profile = nullptr);
JpegInfo ReadJpegInfo(InputFile& file, const std::string& path, JpegIccProfile* icc_profile = nullptr);

// Decodes a tile row by row, reading its file a piece at a time.
class JpegTileDecoder {
public:
    // The data must outlive the decoder.
    JpegTileDecoder(std::span<const std::uint8_t> data, const std::string& path);
    JpegTileDecoder(std::unique_ptr<InputFile> file, const std::string& path);
    ~JpegTileDecoder();
    JpegTileDecoder(const JpegTileDecoder&) = delete;
    JpegTileDecoder& operator=(const JpegTileDecoder&) = delete;

    const JpegInfo& info() const;
    // Decodes up to `count` further rows as RGB into dest, one row every
    // `stride` bytes; returns the number of rows written (0 at the end).
    std::int32_t ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);
    // Reads what follows the last row (end of image); call after all rows.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole tile as one picture.
RgbImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& path, JpegInfo* info = nullptr);

// An upper bound of what libjpeg holds for a progressive file, which it
// buffers whole as DCT coefficients: 2 bytes per sample, every component at
// full size, rounded up to whole 8 x 8 blocks.
std::uint64_t CoefficientBytes(const JpegInfo& info);

}  // namespace tavlora

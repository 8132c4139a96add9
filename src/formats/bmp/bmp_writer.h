// BMP output: uncompressed 24-bit Windows bitmap, 54-byte header, rows from
// the bottom up in blue, green, red order, each padded with zero bytes to a
// multiple of four.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"

namespace tavlora {

// The file header and the information header, before the pixel rows.
inline constexpr std::uint64_t kBmpHeaderBytes = 54;

// Length of one stored row: ((24 * width + 31) / 32) * 4, in 64 bits.
std::uint64_t BmpRowBytes(std::int32_t width);
// Whether a width x height picture fits the format's 32-bit size fields.
bool BmpOutputFits(std::int32_t width, std::int32_t height);
// The 54 header bytes. Throws JoinError naming `path` when the picture does
// not fit (see BmpOutputFits).
std::array<std::uint8_t, kBmpHeaderBytes> MakeBmpHeader(std::int32_t width, std::int32_t height, const std::string& path);

// Stores `width` RGB pixels at `out` in the file's blue, green, red order;
// the row's padding bytes are left as they are.
void StoreBmpRow(const std::uint8_t* rgb, std::int32_t width, std::uint8_t* out);

// Writes the header at once and each batch of rows at its place in the file:
// the format stores the bottom row first, the rows come top row first.
class BmpRowWriter : public RowSink {
public:
    BmpRowWriter(ByteSink& sink, std::int32_t width, std::int32_t height, const std::string& path);
    void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override;
    void Finish() override;

private:
    void WriteHeader();

    ByteSink& sink_;
    std::string path_;
    std::int32_t width_;
    std::int32_t height_;
    std::uint64_t row_bytes_;
    std::array<std::uint8_t, kBmpHeaderBytes> header_;
    bool header_written_ = false;
    std::int32_t next_row_ = 0;
    std::vector<std::uint8_t> block_;
};

// Writes header and pixel rows.
void WriteBmp(ByteSink& sink, const RgbImage& canvas, const std::string& path);

}  // namespace tavlora

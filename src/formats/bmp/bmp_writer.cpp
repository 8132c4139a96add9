/*
 * Turns top-down RGB rows into a bottom-up BMP file sent to a byte sink. The writer's constructor
 * checks the size and builds the header. Each batch of rows is then reversed in a reused block and
 * written at its computed offset, so the file fills from its end back towards the header. Rows
 * must come in picture order, and Finish, called last, rejects an incomplete picture.
 */
#include "formats/bmp/bmp_writer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/join_error.h"

namespace tavlora {
namespace {

// Rows converted and written at once.
constexpr std::int32_t kBlockRows = 32;

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so the bytes are little-endian whatever the host's byte order.
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

// Width 3 gives (72 + 31) / 32 * 4 = 12: nine pixel bytes and three of padding. Width 0 or less
// gives 0.
std::uint64_t BmpRowBytes(std::int32_t width) {
    return (24u * static_cast<std::uint64_t>(width < 0 ? 0 : width) + 31u) / 32u * 4u;
}

// The 64-bit product cannot wrap: even the largest width and height stay below 2^64.
bool BmpOutputFits(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) return false;
    // The file size field is the largest: header plus every padded row.
    return kBmpHeaderBytes + BmpRowBytes(width) * static_cast<std::uint64_t>(height) <=
           std::numeric_limits<std::uint32_t>::max();
}

std::array<std::uint8_t, kBmpHeaderBytes> MakeBmpHeader(std::int32_t width, std::int32_t height, const std::string& path) {
    if (!BmpOutputFits(width, height))
        throw JoinError(path, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels does not fit in a BMP file (its size must stay below 4 GiB)");
    // The check above makes this narrowing lossless.
    const auto image_bytes = static_cast<std::uint32_t>(BmpRowBytes(width) * static_cast<std::uint64_t>(height));
    std::array<std::uint8_t, kBmpHeaderBytes> h{};
    h[0] = 'B';
    h[1] = 'M';
    Put32(&h[2], static_cast<std::uint32_t>(kBmpHeaderBytes) + image_bytes);
    Put32(&h[10], static_cast<std::uint32_t>(kBmpHeaderBytes));
    Put32(&h[14], 40);
    Put32(&h[18], static_cast<std::uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, which WriteRows relies on.
    Put32(&h[22], static_cast<std::uint32_t>(height));
    Put16(&h[26], 1);
    Put16(&h[28], 24);
    Put32(&h[34], image_bytes);
    // Compression, resolutions and colour counts stay 0.
    return h;
}

void StoreBmpRow(const std::uint8_t* rgb, std::int32_t width, std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x, rgb += 3, out += 3) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
    }
}

// A picture that does not fit throws here, before the sink receives anything.
BmpRowWriter::BmpRowWriter(ByteSink& sink, std::int32_t width, std::int32_t height, const std::string& path)
    : sink_(sink), path_(path), width_(width), height_(height), row_bytes_(BmpRowBytes(width)),
      header_(MakeBmpHeader(width, height, path)) {}

void BmpRowWriter::WriteHeader() {
    // With the first rows, so that nothing is written before a row is ready.
    if (header_written_) return;
    sink_.Write(header_.data(), header_.size());
    header_written_ = true;
}

void BmpRowWriter::WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    if (count < 0 || count > height_ - next_row_)
        throw JoinError(path_, "BMP writer: " + std::to_string(count) + " rows given, " +
                                   std::to_string(height_ - next_row_) + " expected");
    WriteHeader();
    while (count > 0) {
        const std::int32_t batch = std::min(count, kBlockRows);
        // Zero from the start: the padding at the end of each row stays so.
        block_.assign(static_cast<std::size_t>(row_bytes_) * static_cast<std::size_t>(batch), 0);
        // Mirrors the batch: its first row goes into the block's last slot.
        for (std::int32_t i = 0; i < batch; ++i)
            StoreBmpRow(rows + stride * i, width_, block_.data() + static_cast<std::size_t>(batch - 1 - i) * row_bytes_);
        // The batch's bottom row is stored first.
        const std::int64_t bottom = next_row_ + batch - 1;
        // With height 100, the first batch has bottom = 31 and starts at stored row 68; the last,
        // of four rows, has bottom = 99 and starts right after the header.
        sink_.WriteAt(kBmpHeaderBytes + static_cast<std::uint64_t>(height_ - 1 - bottom) * row_bytes_, block_.data(),
                      block_.size());
        rows += stride * batch;
        count -= batch;
        next_row_ += batch;
    }
}

// Writing the header here too gives a picture without rows its 54 bytes, even if WriteRows was
// never called.
void BmpRowWriter::Finish() {
    WriteHeader();
    if (next_row_ != height_)
        throw JoinError(path_, "BMP writer: finished after " + std::to_string(next_row_) + " of " +
                                   std::to_string(height_) + " rows");
}

void WriteBmp(ByteSink& sink, const RgbImage& canvas, const std::string& path) {
    BmpRowWriter writer(sink, canvas.width, canvas.height, path);
    writer.WriteRows(canvas.pixels.data(), static_cast<std::ptrdiff_t>(canvas.stride()), canvas.height);
    writer.Finish();
}

}  // namespace tavlora

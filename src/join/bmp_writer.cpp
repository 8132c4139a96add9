/*
 * Encodes an RGB picture as an uncompressed 24-bit BMP, its rows from the bottom up. WriteBmp
 * makes the header first, so a picture too large for the format throws before a byte reaches the
 * sink. The size check, the header and the row buffer all take the padded row length from
 * BmpRowBytes and so agree.
 */
#include "join/bmp_writer.h"

#include <limits>
#include <vector>

#include "join/join_error.h"

namespace tavlora {
namespace {

constexpr std::uint64_t kHeaderBytes = 54;

// Low byte first, whatever the byte order of the machine.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

std::uint64_t BmpRowBytes(std::int32_t width) {
    // Rows are padded to 4 bytes: width 5 gives (120 + 31) / 32 * 4 = 16, which is 15 bytes of
    // pixels and one of padding.
    return (24u * static_cast<std::uint64_t>(width < 0 ? 0 : width) + 31u) / 32u * 4u;
}

bool BmpOutputFits(std::int32_t width, std::int32_t height) {
    // A negative height would wrap to a huge number in the unsigned product below.
    if (width < 0 || height < 0) return false;
    // The file size field is the largest: header plus every padded row.
    return kHeaderBytes + BmpRowBytes(width) * static_cast<std::uint64_t>(height) <=
           std::numeric_limits<std::uint32_t>::max();
}

std::array<std::uint8_t, 54> MakeBmpHeader(std::int32_t width, std::int32_t height, const std::string& path) {
    if (!BmpOutputFits(width, height))
        throw JoinError(path, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels does not fit in a BMP file (its size must stay below 4 GiB)");
    const auto image_bytes = static_cast<std::uint32_t>(BmpRowBytes(width) * static_cast<std::uint64_t>(height));
    std::array<std::uint8_t, 54> h{};
    h[0] = 'B';
    h[1] = 'M';
    Put32(&h[2], static_cast<std::uint32_t>(kHeaderBytes) + image_bytes);
    Put32(&h[10], static_cast<std::uint32_t>(kHeaderBytes));
    Put32(&h[14], 40);
    Put32(&h[18], static_cast<std::uint32_t>(width));
    // A positive height tells readers that the bottom row comes first.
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

void WriteBmp(ByteSink& sink, const RgbImage& canvas, const std::string& path) {
    const auto header = MakeBmpHeader(canvas.width, canvas.height, path);
    sink.Write(header.data(), header.size());
    // StoreBmpRow writes only the pixels, so the padding keeps these zeros in every row.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(BmpRowBytes(canvas.width)), 0);
    for (std::int32_t y = canvas.height - 1; y >= 0; --y) {
        StoreBmpRow(canvas.row(y), canvas.width, row.data());
        sink.Write(row.data(), row.size());
    }
}

}  // namespace tavlora

// BMP tiles: our own reader for the Windows bitmap variants (core header and
// information headers of 40 bytes and more; 1, 4, 8, 16, 24, 32 bits per
// pixel; uncompressed, bit fields, RLE4, RLE8; bottom-up and top-down).
// Colour-table entries are resolved to RGB, alpha is ignored. An empty file is
// a picture of 0 x 0 pixels. Every bad header field has its own cause in the
// JoinError it throws; all sizes are checked in 64 bits before allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/image.h"
#include "platform/file_system.h"

namespace tavlora {

// The picture's size from its headers, which are checked as a whole read
// checks them; only the bytes before the pixels are read.
TileSize ReadBmpInfo(InputFile& file, const std::string& path);

// Reads a tile's rows from the top down, each band of rows with one read at
// its place in the file (whether the file stores them bottom-up or top-down).
// A run-length picture is indexed at its first row (where every 128th row's
// commands start, found in one pass over its data) and each band of rows
// decoded from there: it never needs memory for more than the rows asked
// and a small index.
class BmpTileReader {
public:
    // Reads and checks the headers.
    BmpTileReader(std::unique_ptr<InputFile> file, const std::string& path);
    ~BmpTileReader();
    BmpTileReader(const BmpTileReader&) = delete;
    BmpTileReader& operator=(const BmpTileReader&) = delete;

    TileSize size() const;
    // The next `count` rows as RGB into dest, one every `stride` bytes.
    void ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a reader of a width x height tile holds at most while it reads
// `rows` rows at a time.
std::uint64_t BmpTileReaderBytes(std::int32_t width, std::int32_t height, std::int32_t rows);

// The whole picture.
RgbImage ReadBmp(std::span<const std::uint8_t> data, const std::string& path);

}  // namespace tavlora

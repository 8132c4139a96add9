// A BMP tile read from the top down: its headers (bmp_headers), then each
// band of rows from the uncompressed rows (bmp_plain_rows) or the run-length
// commands (bmp_run_length_rows).
#include "formats/bmp/bmp_reader.h"

#include <optional>

#include "formats/bmp/bmp_headers.h"
#include "formats/bmp/bmp_plain_rows.h"
#include "formats/bmp/bmp_run_length_rows.h"
#include "formats/memory_input_file.h"
#include "platform/join_error.h"

namespace tavlora {

struct BmpTileReader::State {
    State(std::unique_ptr<InputFile> f, const std::string& p)
        : file(std::move(f)), path(p), headers(ReadBmpHeaders(*file, path)) {
        if (headers.run_length())
            run_length.emplace(*file, headers, path);
        else
            plain.emplace(*file, headers, path);
    }
    std::unique_ptr<InputFile> file;
    std::string path;
    BmpHeaders headers;
    std::optional<BmpPlainRows> plain;
    std::optional<BmpRunLengthRows> run_length;
    std::int32_t next_row = 0;  // from the top
};

BmpTileReader::BmpTileReader(std::unique_ptr<InputFile> file, const std::string& path)
    : state_(std::make_unique<State>(std::move(file), path)) {}

BmpTileReader::~BmpTileReader() = default;

TileSize BmpTileReader::size() const { return {state_->headers.width, state_->headers.height}; }

void BmpTileReader::ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    State& s = *state_;
    const std::int32_t left = s.headers.height - s.next_row;
    if (count < 0 || count > left)
        throw JoinError(s.path, "BMP reader: " + std::to_string(count) + " rows asked, " + std::to_string(left) +
                                    " left");
    // Rows without pixels hold nothing to read, however many the header claims.
    if (s.headers.width > 0 && count > 0) {
        if (s.run_length)
            s.run_length->Read(dest, stride, s.next_row, count);
        else
            s.plain->Read(dest, stride, s.next_row, count);
    }
    s.next_row += count;
}

TileSize ReadBmpInfo(InputFile& file, const std::string& path) {
    const BmpHeaders headers = ReadBmpHeaders(file, path);
    return {headers.width, headers.height};
}

std::uint64_t BmpTileReaderBytes(std::int32_t width, std::int32_t height, std::int32_t rows) {
    // The headers with the colour table, the rows of a band as stored (at
    // most 4 bytes a pixel) or the run-length reader's piece of the file,
    // and the run-length index.
    constexpr std::uint64_t kHeadersAndPiece = 4096 + 64 * 1024;
    const std::uint64_t stored = static_cast<std::uint64_t>(width > 0 ? width : 0) * 4u * static_cast<std::uint64_t>(rows);
    return kHeadersAndPiece + stored + BmpRunLengthRows::IndexBytes(height);
}

RgbImage ReadBmp(std::span<const std::uint8_t> data, const std::string& path) {
    BmpTileReader reader(std::make_unique<MemoryInputFile>(data), path);
    RgbImage image = MakeRgbImage(reader.size().width, reader.size().height, 0, path);
    reader.ReadRows(image.pixels.data(), static_cast<std::ptrdiff_t>(image.stride()), image.height);
    return image;
}

}  // namespace tavlora

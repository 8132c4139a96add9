// The rows of a run-length BMP picture (RLE8, RLE4), decoded a band at a
// time. At its first band one pass over the commands checks the data and
// keeps where the commands of one row in every kRunLengthIndexRows start;
// each band is then decoded from the nearest of those places at or below it
// up to the next one above it. The index holds a few bytes per hundred rows,
// and no band reads more than twice kRunLengthIndexRows rows besides its
// own, so memory stays small and the work a small multiple of the data,
// however tall the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bmp/bmp_headers.h"
#include "platform/file_system.h"

namespace tavlora {

inline constexpr std::uint64_t kRunLengthIndexRows = 128;

class BmpRunLengthRows {
public:
    // `file` and `headers` must outlive the reader.
    BmpRunLengthRows(InputFile& file, const BmpHeaders& headers, std::string path)
        : file_(file), h_(headers), path_(std::move(path)) {}

    // The picture's rows [top, top + count), counted from the top, as RGB
    // into dest, one every `stride` bytes.
    void Read(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t top, std::int32_t count);

    // What the index of a picture `height` rows high holds at most.
    static std::uint64_t IndexBytes(std::int32_t height);

    // Where the commands of a row begin: the first command that runs on it
    // (rows counted from the bottom, as the file stores them) and the column
    // it starts at.
    struct RowStart {
        std::uint64_t row = 0;
        std::uint64_t offset = 0;
        std::uint64_t x = 0;
    };

private:
    // The picture rows [top, top + count) that a walk over the commands
    // paints into dest, one row every `stride` bytes.
    struct Painter {
        std::uint8_t* dest = nullptr;
        std::ptrdiff_t stride = 0;
        std::int32_t top = 0;
        std::int32_t count = 0;
    };

    [[noreturn]] void Fail(const std::string& cause) const;
    void RunCommands(RowStart from, std::uint64_t data_end, std::uint64_t stop_row, const Painter* painter,
                     bool indexing);
    void Put(const Painter& painter, std::uint64_t x, std::uint64_t y, std::uint32_t index) const;

    InputFile& file_;
    const BmpHeaders& h_;
    std::string path_;
    bool indexed_ = false;
    std::vector<RowStart> index_;  // in file order, at most one per kRunLengthIndexRows rows
};

}  // namespace tavlora

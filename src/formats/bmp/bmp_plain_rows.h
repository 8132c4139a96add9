// The rows of an uncompressed BMP picture (1 to 32 bits per pixel, with a
// colour table or bit fields), read a band at a time at their place in the
// file, whether it stores them bottom-up or top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bmp/bmp_headers.h"
#include "platform/file_system.h"

namespace tavlora {

class BmpPlainRows {
public:
    // `file` and `headers` must outlive the reader.
    BmpPlainRows(InputFile& file, const BmpHeaders& headers, std::string path)
        : file_(file), h_(headers), path_(std::move(path)) {}

    // The picture's rows [top, top + count), counted from the top, as RGB
    // into dest, one every `stride` bytes. One read takes them all.
    void Read(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t top, std::int32_t count);

private:
    void ConvertRow(const std::uint8_t* in, std::uint8_t* out) const;

    InputFile& file_;
    const BmpHeaders& h_;
    std::string path_;
    std::vector<std::uint8_t> stored_;  // rows as read from the file
};

}  // namespace tavlora

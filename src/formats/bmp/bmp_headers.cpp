// Choices where the format leaves room:
// - The file-size field and the image-size field are not trusted (many
//   writers get them wrong); the file's real length is used instead.
// - An information header may be of any size from 40 bytes (later variants
//   add fields this reader does not need), up to kMaxInfoHeaderBytes: the
//   largest variant has 124, and a header claiming megabytes would only make
//   the reader hold them.
// - A colour table may be shorter than its colour count promises when the
//   pixel data starts earlier: it is cut at the pixel data offset.
#include "formats/bmp/bmp_headers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kMaxInfoHeaderBytes = 4096;
// From this size on the information header holds the red, green and blue
// masks itself (V2 and later); a 40-byte header is followed by them.
constexpr std::uint32_t kHeaderWithMasksBytes = 52;

// A run-length picture can in principle describe any number of pixels in a
// few bytes (one end-of-bitmap marker). Real encoders need far more data than
// this; a header that claims more pixels per byte of run data is refused
// before anything is decoded.
constexpr std::uint64_t kMaxRlePixelsPerByte = 4096;

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

class HeaderParser {
public:
    HeaderParser(InputFile& file, std::string path) : file_(file), path_(std::move(path)) {
        h_.file_bytes = file.Size();
    }

    BmpHeaders Parse() {
        if (h_.file_bytes == 0) return h_;
        Need(kFileHeaderBytes + 4);
        if (h_.file_bytes < 2 || d_[0] != 'B' || d_[1] != 'M') Fail("bad signature (a BMP file starts with \"BM\")");
        if (h_.file_bytes < kFileHeaderBytes + 4)
            Fail("file too short for a BMP header (" + std::to_string(h_.file_bytes) + " bytes)");
        ParseHeaders();
        if (h_.run_length())
            CheckRunLength();
        else
            CheckUncompressed();
        return h_;
    }

private:
    [[noreturn]] void Fail(const std::string& cause) const { throw JoinError(path_, cause); }

    // The first `bytes` bytes of the file (at most its size) in d_.
    void Need(std::uint64_t bytes) {
        bytes = std::min(bytes, h_.file_bytes);
        if (d_.size() >= bytes) return;
        const std::size_t had = d_.size();
        d_.resize(static_cast<std::size_t>(bytes));
        if (file_.ReadAt(had, d_.data() + had, d_.size() - had) != d_.size() - had)
            Fail("the file became shorter while it was read");
    }
    std::uint32_t U16(std::uint64_t at) const { return d_[at] | (d_[at + 1] << 8); }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16); }

    void ParseHeaders();
    void ParseMasks(std::uint64_t& headers_end);
    void ParsePalette(std::uint64_t palette_start);
    void CheckUncompressed() const;
    void CheckRunLength() const;

    InputFile& file_;
    std::string path_;
    std::vector<std::uint8_t> d_;  // the file's first bytes
    std::uint32_t header_bytes_ = 0;
    std::uint32_t colours_used_ = 0;
    BmpHeaders h_;
};

void HeaderParser::ParseHeaders() {
    h_.pixel_offset = U32(10);
    header_bytes_ = U32(14);
    const bool core = header_bytes_ == kCoreHeaderBytes;
    if (!core && header_bytes_ < kInfoHeaderBytes)
        Fail("unsupported information header size " + std::to_string(header_bytes_));
    if (header_bytes_ > kMaxInfoHeaderBytes)
        Fail("unsupported information header size " + std::to_string(header_bytes_) + " (BMP variants have " +
             std::to_string(kMaxInfoHeaderBytes) + " bytes at most)");
    std::uint64_t headers_end = kFileHeaderBytes + header_bytes_;
    if (headers_end > h_.file_bytes) Fail("information header beyond end of file");
    Need(headers_end);

    std::uint32_t planes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (core) {
        width = U16(18);
        height = U16(20);
        planes = U16(22);
        h_.bits = U16(24);
    } else {
        width = static_cast<std::int32_t>(U32(18));
        height = static_cast<std::int32_t>(U32(22));
        planes = U16(26);
        h_.bits = U16(28);
        h_.compression = U32(30);
        colours_used_ = U32(46);
    }
    const std::uint32_t bits = h_.bits;
    if (planes != 1) Fail("planes must be 1, not " + std::to_string(planes));
    const bool bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!core && (bits == 16 || bits == 32));
    if (!bits_ok) Fail("unsupported bits per pixel " + std::to_string(bits));
    switch (h_.compression) {
        case kBmpRgb:
            break;
        case kBmpRle8:
            if (bits != 8) Fail("RLE8 compression needs 8 bits per pixel, not " + std::to_string(bits));
            break;
        case kBmpRle4:
            if (bits != 4) Fail("RLE4 compression needs 4 bits per pixel, not " + std::to_string(bits));
            break;
        case kBmpBitFields:
        case kBmpAlphaBitFields:
            if (bits != 16 && bits != 32)
                Fail("bit-field compression needs 16 or 32 bits per pixel, not " + std::to_string(bits));
            break;
        case kBmpJpeg:
            Fail("unsupported compression 4 (embedded JPEG)");
        case kBmpPng:
            Fail("unsupported compression 5 (embedded PNG)");
        default:
            Fail("unsupported compression " + std::to_string(h_.compression));
    }
    // A width or height of 0 is an empty picture, as this program's own
    // writer makes for an empty canvas.
    if (width < 0) Fail("width " + std::to_string(width) + " is negative");
    if (height == INT32_MIN) Fail("height " + std::to_string(height) + " is out of range");
    h_.top_down = height < 0;
    if (h_.top_down && h_.run_length()) Fail("top-down picture cannot be run-length encoded");
    h_.width = static_cast<std::int32_t>(width);
    h_.height = static_cast<std::int32_t>(h_.top_down ? -height : height);

    ParseMasks(headers_end);
    if (bits <= 8) ParsePalette(headers_end);

    if (h_.pixel_offset < headers_end)
        Fail("pixel data offset " + std::to_string(h_.pixel_offset) + " lies inside the headers");
    if (h_.pixel_offset > h_.file_bytes) Fail("pixel data offset beyond end of file");
}

void HeaderParser::ParseMasks(std::uint64_t& headers_end) {
    if (h_.bits == 16) {
        h_.channels = {BmpChannel(0x7C00), BmpChannel(0x03E0), BmpChannel(0x001F)};
    } else {
        h_.channels = {BmpChannel(0xFF0000), BmpChannel(0xFF00), BmpChannel(0xFF)};
    }
    if (h_.compression != kBmpBitFields && h_.compression != kBmpAlphaBitFields) return;

    std::uint64_t at = kFileHeaderBytes + kInfoHeaderBytes;
    Need(at + 12);
    if (header_bytes_ < kHeaderWithMasksBytes) {
        headers_end += h_.compression == kBmpAlphaBitFields ? 16 : 12;
        if (headers_end > h_.file_bytes) Fail("bit-field masks beyond end of file");
    }
    static const char* const kNames[] = {"red", "green", "blue"};
    std::uint32_t seen = 0;
    for (int i = 0; i < 3; ++i, at += 4) {
        const std::uint32_t mask = U32(at);
        const std::string name = kNames[i];
        if (h_.bits == 16 && mask > 0xFFFF) Fail(name + " mask " + Hex(mask) + " does not fit 16 bits per pixel");
        if (mask != 0 && std::popcount(mask) != 32 - std::countl_zero(mask) - std::countr_zero(mask))
            Fail(name + " mask " + Hex(mask) + " is not one run of bits");
        if (seen & mask) Fail("bit-field masks overlap");
        seen |= mask;
        h_.channels[static_cast<std::size_t>(i)] = BmpChannel(mask);
    }
}

void HeaderParser::ParsePalette(std::uint64_t palette_start) {
    const std::uint32_t capacity = 1u << h_.bits;
    if (colours_used_ > capacity)
        Fail("colour count " + std::to_string(colours_used_) + " exceeds the " + std::to_string(capacity) +
             " colours of " + std::to_string(h_.bits) + " bits per pixel");
    std::uint64_t count = colours_used_ ? colours_used_ : capacity;
    const std::uint64_t entry_bytes = header_bytes_ == kCoreHeaderBytes ? 3 : 4;
    if (palette_start + count * entry_bytes > h_.file_bytes) Fail("colour table beyond end of file");
    Need(palette_start + count * entry_bytes);
    if (h_.pixel_offset >= palette_start && h_.pixel_offset < palette_start + count * entry_bytes)
        count = (h_.pixel_offset - palette_start) / entry_bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = palette_start + i * entry_bytes;
        h_.palette[i] = BmpRgb{d_[at + 2], d_[at + 1], d_[at]};
    }
    h_.palette_count = static_cast<std::uint32_t>(count);
}

void HeaderParser::CheckUncompressed() const {
    const std::uint64_t row_bytes =
        (static_cast<std::uint64_t>(h_.bits) * static_cast<std::uint64_t>(h_.width) + 31) / 32 * 4;
    const std::uint64_t needed = row_bytes * static_cast<std::uint64_t>(h_.height);
    const std::uint64_t present = h_.file_bytes - h_.pixel_offset;
    if (needed > present)
        Fail("pixel data truncated: " + std::to_string(needed) + " bytes needed from offset " +
             std::to_string(h_.pixel_offset) + ", " + std::to_string(present) + " present");
}

void HeaderParser::CheckRunLength() const {
    const std::uint64_t present = h_.file_bytes - h_.pixel_offset;
    const std::uint64_t pixels = static_cast<std::uint64_t>(h_.width) * static_cast<std::uint64_t>(h_.height);
    if (pixels > present * kMaxRlePixelsPerByte)
        Fail("pixel data too short: " + std::to_string(present) + " bytes of run-length data cannot describe " +
             std::to_string(h_.width) + " x " + std::to_string(h_.height) + " pixels");
}

}  // namespace

BmpHeaders ReadBmpHeaders(InputFile& file, const std::string& path) { return HeaderParser(file, path).Parse(); }

}  // namespace tavlora

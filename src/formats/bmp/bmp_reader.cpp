// Choices where the format leaves room:
// - The file-size field and the image-size field are not trusted (many
//   writers get them wrong); the file's real length is used instead.
// - A colour table may be shorter than its colour count promises when the
//   pixel data starts earlier: it is cut at the pixel data offset. A pixel
//   index beyond the table is black.
// - Run-length pictures: pixels that no run sets (skipped by a delta, an end
//   of line or the end of the bitmap) get colour-table entry 0, the colour an
//   all-zero index would have. Runs past the right edge are clipped. Data that
//   stops in the middle of a command, or before the last row without an
//   end-of-bitmap marker, is truncated and refused.
// - Bit-field channels of n bits are scaled to 8 bits as
//   round(v * 255 / (2^n - 1)); a channel with an empty mask is 0.
#include "formats/bmp/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <memory>
#include <new>

#include "formats/memory_input_file.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
// From this size on the information header holds the red, green and blue
// masks itself (V2 and later); a 40-byte header is followed by them.
constexpr std::uint32_t kHeaderWithMasksBytes = 52;

// A run-length picture can in principle describe any number of pixels in a
// few bytes (one end-of-bitmap marker). Real encoders need far more data than
// this; a header that claims more pixels per byte of run data is refused
// before its picture is allocated.
constexpr std::uint64_t kMaxRlePixelsPerByte = 4096;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;  // largest value of the channel, 0 when the mask is empty

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = (m >> shift);
    }
    std::uint8_t Scale(std::uint32_t pixel) const {
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// Where the commands of one run-length row begin: the first command that
// runs on the row (rows counted from the bottom, as the file stores them)
// and the column it starts at. Rows that no command runs on (skipped by a
// delta, or after the end of the bitmap) have none.
struct RowStart {
    std::uint64_t row = 0;
    std::uint64_t offset = 0;
    std::uint64_t x = 0;
};

// The picture rows [top, top + count) that a walk over the commands paints
// into dest, one row every `stride` bytes.
struct RowPainter {
    std::uint8_t* dest = nullptr;
    std::ptrdiff_t stride = 0;
    std::int32_t top = 0;
    std::int32_t count = 0;
};

// Bytes of a file read forward a piece at a time, up to `end`.
class ForwardReader {
public:
    // Thrown when the file ends before `end`; the parser names the file.
    struct ShorterFile {};

    ForwardReader(InputFile& file, std::uint64_t end) : file_(file), end_(end) {}
    // The byte at `at`, which lies before the end.
    std::uint8_t At(std::uint64_t at) {
        if (at < start_ || at - start_ >= piece_.size()) Fill(at);
        return piece_[static_cast<std::size_t>(at - start_)];
    }

private:
    static constexpr std::uint64_t kPieceBytes = 64 * 1024;

    void Fill(std::uint64_t at) {
        start_ = at;
        piece_.resize(static_cast<std::size_t>(std::min(kPieceBytes, end_ - at)));
        if (file_.ReadAt(at, piece_.data(), piece_.size()) != piece_.size())
            throw ShorterFile();
    }

    InputFile& file_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> piece_;
};

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Reads the headers from the start of the file (the file header, the
// information header, the masks and the colour table: what lies before the
// pixels, kilobytes), and then the pixels a few rows at a time.
class BmpParser {
public:
    BmpParser(InputFile& file, std::string path) : file_(file), path_(std::move(path)), size_(file.Size()) {}

    // Reads and checks the headers.
    void Parse();
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // The next `count` rows, top row first.
    void ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);

private:
    [[noreturn]] void Fail(const std::string& cause) const { throw JoinError(path_, cause); }

    // The first `bytes` bytes of the file (at most its size) in d_.
    void Need(std::uint64_t bytes);
    std::uint32_t U16(std::uint64_t at) const { return d_[at] | (d_[at + 1] << 8); }
    std::uint32_t U32(std::uint64_t at) const {
        return U16(at) | (static_cast<std::uint32_t>(U16(at + 2)) << 16);
    }

    void ParseHeaders();
    void ParseMasks(std::uint64_t& headers_end);
    void ParsePalette(std::uint64_t palette_start);
    Rgb PaletteEntry(std::uint32_t index) const { return index < palette_count_ ? palette_[index] : Rgb{}; }
    void CheckUncompressed() const;
    void CheckRunLength() const;
    void ConvertRow(const std::uint8_t* in, std::uint8_t* out) const;
    void IndexRunLength();
    void ReadRunLengthRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);
    void RunCommands(RowStart from, std::uint64_t data_end, std::uint64_t stop_row, const RowPainter* painter,
                     std::vector<RowStart>* index) const;
    void Put(const RowPainter& painter, std::uint64_t x, std::uint64_t y, std::uint32_t index) const;

    InputFile& file_;
    std::string path_;
    std::uint64_t size_;               // of the whole file
    std::vector<std::uint8_t> d_;      // its first bytes
    bool run_length_ = false;
    std::uint64_t row_bytes_ = 0;      // stored row, uncompressed pictures
    std::int32_t next_row_ = 0;        // from the top
    std::vector<std::uint8_t> stored_;  // rows as read from the file
    // A run-length picture's row starts in file order, found at its first row.
    bool indexed_ = false;
    std::vector<RowStart> row_starts_;

    std::uint64_t pixel_offset_ = 0;
    std::uint32_t header_bytes_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;  // absolute value
    bool top_down_ = false;
    std::uint32_t bits_ = 0;
    std::uint32_t compression_ = kRgb;
    std::uint32_t colours_used_ = 0;
    std::array<Channel, 3> channels_;  // red, green, blue
    std::array<Rgb, 256> palette_{};
    std::uint32_t palette_count_ = 0;
};

void BmpParser::Need(std::uint64_t bytes) {
    bytes = std::min(bytes, size_);
    if (d_.size() >= bytes) return;
    const std::size_t had = d_.size();
    d_.resize(static_cast<std::size_t>(bytes));
    if (file_.ReadAt(had, d_.data() + had, d_.size() - had) != d_.size() - had)
        Fail("the file became shorter while it was read");
}

void BmpParser::Parse() {
    if (size_ == 0) return;
    Need(kFileHeaderBytes + 4);
    if (size_ < 2 || d_[0] != 'B' || d_[1] != 'M') Fail("bad signature (a BMP file starts with \"BM\")");
    if (size_ < kFileHeaderBytes + 4) Fail("file too short for a BMP header (" + std::to_string(size_) + " bytes)");
    ParseHeaders();
    run_length_ = compression_ == kRle8 || compression_ == kRle4;
    // Before anything is allocated for the pixels.
    if (run_length_)
        CheckRunLength();
    else
        CheckUncompressed();
}

void BmpParser::ParseHeaders() {
    pixel_offset_ = U32(10);
    header_bytes_ = U32(14);
    const bool core = header_bytes_ == kCoreHeaderBytes;
    if (!core && header_bytes_ < kInfoHeaderBytes)
        Fail("unsupported information header size " + std::to_string(header_bytes_));
    std::uint64_t headers_end = kFileHeaderBytes + header_bytes_;
    if (headers_end > size_) Fail("information header beyond end of file");
    Need(headers_end);

    std::uint32_t planes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (core) {
        width = U16(18);
        height = U16(20);
        planes = U16(22);
        bits_ = U16(24);
    } else {
        width = static_cast<std::int32_t>(U32(18));
        height = static_cast<std::int32_t>(U32(22));
        planes = U16(26);
        bits_ = U16(28);
        compression_ = U32(30);
        colours_used_ = U32(46);
    }
    if (planes != 1) Fail("planes must be 1, not " + std::to_string(planes));
    const bool bits_ok = bits_ == 1 || bits_ == 4 || bits_ == 8 || bits_ == 24 ||
                         (!core && (bits_ == 16 || bits_ == 32));
    if (!bits_ok) Fail("unsupported bits per pixel " + std::to_string(bits_));
    switch (compression_) {
        case kRgb:
            break;
        case kRle8:
            if (bits_ != 8) Fail("RLE8 compression needs 8 bits per pixel, not " + std::to_string(bits_));
            break;
        case kRle4:
            if (bits_ != 4) Fail("RLE4 compression needs 4 bits per pixel, not " + std::to_string(bits_));
            break;
        case kBitFields:
        case kAlphaBitFields:
            if (bits_ != 16 && bits_ != 32)
                Fail("bit-field compression needs 16 or 32 bits per pixel, not " + std::to_string(bits_));
            break;
        case kJpeg:
            Fail("unsupported compression 4 (embedded JPEG)");
        case kPng:
            Fail("unsupported compression 5 (embedded PNG)");
        default:
            Fail("unsupported compression " + std::to_string(compression_));
    }
    // A width or height of 0 is an empty picture, as this program's own
    // writer makes for an empty canvas.
    if (width < 0) Fail("width " + std::to_string(width) + " is negative");
    if (height == INT32_MIN) Fail("height " + std::to_string(height) + " is out of range");
    top_down_ = height < 0;
    if (top_down_ && (compression_ == kRle8 || compression_ == kRle4))
        Fail("top-down picture cannot be run-length encoded");
    width_ = static_cast<std::int32_t>(width);
    height_ = static_cast<std::int32_t>(top_down_ ? -height : height);

    ParseMasks(headers_end);
    if (bits_ <= 8) ParsePalette(headers_end);

    if (pixel_offset_ < headers_end)
        Fail("pixel data offset " + std::to_string(pixel_offset_) + " lies inside the headers");
    if (pixel_offset_ > size_) Fail("pixel data offset beyond end of file");
}

void BmpParser::ParseMasks(std::uint64_t& headers_end) {
    if (bits_ == 16) {
        channels_ = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    } else {
        channels_ = {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF)};
    }
    if (compression_ != kBitFields && compression_ != kAlphaBitFields) return;

    std::uint64_t at = kFileHeaderBytes + kInfoHeaderBytes;
    Need(at + 12);
    if (header_bytes_ < kHeaderWithMasksBytes) {
        headers_end += compression_ == kAlphaBitFields ? 16 : 12;
        if (headers_end > size_) Fail("bit-field masks beyond end of file");
    }
    static const char* const kNames[] = {"red", "green", "blue"};
    std::uint32_t seen = 0;
    for (int i = 0; i < 3; ++i, at += 4) {
        const std::uint32_t mask = U32(at);
        const std::string name = kNames[i];
        if (bits_ == 16 && mask > 0xFFFF) Fail(name + " mask " + Hex(mask) + " does not fit 16 bits per pixel");
        if (mask != 0 && std::popcount(mask) != 32 - std::countl_zero(mask) - std::countr_zero(mask))
            Fail(name + " mask " + Hex(mask) + " is not one run of bits");
        if (seen & mask) Fail("bit-field masks overlap");
        seen |= mask;
        channels_[static_cast<std::size_t>(i)] = Channel(mask);
    }
}

void BmpParser::ParsePalette(std::uint64_t palette_start) {
    const std::uint32_t capacity = 1u << bits_;
    if (colours_used_ > capacity)
        Fail("colour count " + std::to_string(colours_used_) + " exceeds the " + std::to_string(capacity) +
             " colours of " + std::to_string(bits_) + " bits per pixel");
    std::uint64_t count = colours_used_ ? colours_used_ : capacity;
    const std::uint64_t entry_bytes = header_bytes_ == kCoreHeaderBytes ? 3 : 4;
    if (palette_start + count * entry_bytes > size_) Fail("colour table beyond end of file");
    Need(palette_start + count * entry_bytes);
    if (pixel_offset_ >= palette_start && pixel_offset_ < palette_start + count * entry_bytes)
        count = (pixel_offset_ - palette_start) / entry_bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = palette_start + i * entry_bytes;
        palette_[i] = Rgb{d_[at + 2], d_[at + 1], d_[at]};
    }
    palette_count_ = static_cast<std::uint32_t>(count);
}

void BmpParser::CheckUncompressed() const {
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(bits_) * static_cast<std::uint64_t>(width_) + 31) / 32 * 4;
    const std::uint64_t needed = row_bytes * static_cast<std::uint64_t>(height_);
    const std::uint64_t present = size_ - pixel_offset_;
    if (needed > present)
        Fail("pixel data truncated: " + std::to_string(needed) + " bytes needed from offset " +
             std::to_string(pixel_offset_) + ", " + std::to_string(present) + " present");
}

void BmpParser::ConvertRow(const std::uint8_t* in, std::uint8_t* out) const {
    for (std::int32_t x = 0; x < width_; ++x, out += 3) {
        Rgb c;
        switch (bits_) {
            case 1:
                c = PaletteEntry((in[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                c = PaletteEntry((in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
                break;
            case 8:
                c = PaletteEntry(in[x]);
                break;
            case 24:
                c = Rgb{in[3 * x + 2], in[3 * x + 1], in[3 * x]};
                break;
            default: {
                const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(x) * (bits_ / 8);
                std::uint32_t v = p[0] | (p[1] << 8);
                if (bits_ == 32) v |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                c = Rgb{channels_[0].Scale(v), channels_[1].Scale(v), channels_[2].Scale(v)};
            }
        }
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
    }
}

void BmpParser::ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    if (count < 0 || count > height_ - next_row_)
        throw JoinError(path_, "BMP reader: " + std::to_string(count) + " rows asked, " +
                                   std::to_string(height_ - next_row_) + " left");
    // Rows without pixels hold nothing to read, however many the header claims.
    if (width_ == 0 || count == 0) {
        next_row_ += count;
        return;
    }
    if (run_length_) {
        ReadRunLengthRows(dest, stride, count);
        next_row_ += count;
        return;
    }
    // The rows lie one after the other in the file, from the top down or
    // from the bottom up: one read takes them all.
    row_bytes_ = (static_cast<std::uint64_t>(bits_) * static_cast<std::uint64_t>(width_) + 31) / 32 * 4;
    const std::int32_t first_stored = top_down_ ? next_row_ : height_ - next_row_ - count;
    const std::uint64_t offset = pixel_offset_ + row_bytes_ * static_cast<std::uint64_t>(first_stored);
    try {
        stored_.resize(static_cast<std::size_t>(row_bytes_ * static_cast<std::uint64_t>(count)));
    } catch (const std::bad_alloc&) {
        Fail("not enough memory to read rows of " + std::to_string(width_) + " pixels");
    }
    if (file_.ReadAt(offset, stored_.data(), stored_.size()) != stored_.size())
        Fail("the file became shorter while it was read");
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t stored_row = top_down_ ? i : count - 1 - i;
        ConvertRow(stored_.data() + row_bytes_ * static_cast<std::uint64_t>(stored_row), dest + stride * i);
    }
    next_row_ += count;
}

void BmpParser::Put(const RowPainter& painter, std::uint64_t x, std::uint64_t y, std::uint32_t index) const {
    if (x >= static_cast<std::uint64_t>(width_) || y >= static_cast<std::uint64_t>(height_)) return;
    // Run-length rows start at the bottom.
    const std::int64_t row = height_ - 1 - static_cast<std::int64_t>(y) - painter.top;
    if (row < 0 || row >= painter.count) return;
    std::uint8_t* out = painter.dest + painter.stride * row + x * 3;
    const Rgb c = PaletteEntry(index);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

void BmpParser::CheckRunLength() const {
    const std::uint64_t present = size_ - pixel_offset_;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
    if (pixels > present * kMaxRlePixelsPerByte)
        Fail("pixel data too short: " + std::to_string(present) + " bytes of run-length data cannot describe " +
             std::to_string(width_) + " x " + std::to_string(height_) + " pixels");
}

// One pass over the whole run-length data, as it checks the data: the start
// of every row that a command runs on. The index holds at most one entry
// per row and per two bytes of data, not the picture.
void BmpParser::IndexRunLength() {
    RunCommands({0, pixel_offset_, 0}, size_, static_cast<std::uint64_t>(height_), nullptr, &row_starts_);
    indexed_ = true;
}

// The picture's rows [next_row_, next_row_ + count) are the run-length rows
// from height - next_row_ - count up to height - next_row_ (exclusive): the
// commands between the start of the first of them and the start of the
// first row after them paint them, whatever lies around.
void BmpParser::ReadRunLengthRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    if (!indexed_) IndexRunLength();
    const Rgb background = PaletteEntry(0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* out = dest + stride * i;
        for (std::int32_t x = 0; x < width_; ++x, out += 3) {
            out[0] = background.r;
            out[1] = background.g;
            out[2] = background.b;
        }
    }
    const auto lowest = static_cast<std::uint64_t>(height_ - next_row_ - count);
    const auto stop = static_cast<std::uint64_t>(height_ - next_row_);
    const auto by_row = [](const RowStart& start, std::uint64_t row) { return start.row < row; };
    const auto first = std::lower_bound(row_starts_.begin(), row_starts_.end(), lowest, by_row);
    if (first == row_starts_.end() || first->row >= stop) return;
    const auto after = std::lower_bound(first, row_starts_.end(), stop, by_row);
    const RowPainter painter{dest, stride, next_row_, count};
    RunCommands(*first, after == row_starts_.end() ? size_ : after->offset, stop, &painter, nullptr);
}

// Runs the commands from `from` on until the row `stop_row` (or the last
// row) is reached or the end-of-bitmap marker; the data ends at `data_end`.
// Paints what falls on the painter's rows; records each row's start in
// `index`.
void BmpParser::RunCommands(RowStart from, std::uint64_t data_end, std::uint64_t stop_row, const RowPainter* painter,
                            std::vector<RowStart>* index) const {
    ForwardReader data(file_, data_end);
    const bool four = compression_ == kRle4;
    std::uint64_t p = from.offset;
    std::uint64_t x = from.x;
    std::uint64_t y = from.row;
    bool row_started = false;
    const auto need = [&](std::uint64_t bytes) {
        if (p + bytes > data_end) Fail("pixel data truncated: run-length data stops inside a command");
    };
    try {
        while (y < static_cast<std::uint64_t>(height_) && y < stop_row) {
            if (!row_started) {
                if (index) index->push_back({y, p, x});
                row_started = true;
            }
            if (p >= data_end) Fail("pixel data truncated: run-length data ends before the end-of-bitmap marker");
            need(2);
            const std::uint32_t count = data.At(p);
            const std::uint32_t value = data.At(p + 1);
            p += 2;
            if (count > 0) {
                // Encoded run: one index (RLE8) or two alternating indexes (RLE4).
                if (painter)
                    for (std::uint32_t i = 0; i < count; ++i)
                        Put(*painter, x + i, y, four ? ((i & 1) ? value & 0xF : value >> 4) : value);
                x += count;
            } else if (value == 0) {  // end of line
                x = 0;
                ++y;
                row_started = false;
            } else if (value == 1) {  // end of bitmap
                return;
            } else if (value == 2) {  // delta: move right and up
                need(2);
                x += data.At(p);
                const std::uint32_t up = data.At(p + 1);
                p += 2;
                y += up;
                if (up > 0) row_started = false;
            } else {  // absolute run of `value` indexes, padded to a 16-bit boundary
                const std::uint64_t bytes = four ? (value + 1) / 2 : value;
                need(bytes);
                if (painter)
                    for (std::uint32_t i = 0; i < value; ++i) {
                        const std::uint8_t b = data.At(p + (four ? i / 2 : i));
                        Put(*painter, x + i, y, four ? ((i & 1) ? b & 0xF : b >> 4) : b);
                    }
                x += value;
                p += bytes + (bytes & 1);
            }
        }
    } catch (const ForwardReader::ShorterFile&) {
        Fail("the file became shorter while it was read");
    }
}

}  // namespace

struct BmpTileReader::State {
    State(std::unique_ptr<InputFile> f, const std::string& path) : file(std::move(f)), parser(*file, path) {}
    std::unique_ptr<InputFile> file;
    BmpParser parser;
};

BmpTileReader::BmpTileReader(std::unique_ptr<InputFile> file, const std::string& path)
    : state_(std::make_unique<State>(std::move(file), path)) {
    state_->parser.Parse();
}

BmpTileReader::~BmpTileReader() = default;

TileSize BmpTileReader::size() const { return {state_->parser.width(), state_->parser.height()}; }

void BmpTileReader::ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    state_->parser.ReadRows(dest, stride, count);
}

TileSize ReadBmpInfo(InputFile& file, const std::string& path) {
    BmpParser parser(file, path);
    parser.Parse();
    return {parser.width(), parser.height()};
}

RgbImage ReadBmp(std::span<const std::uint8_t> data, const std::string& path) {
    BmpTileReader reader(std::make_unique<MemoryInputFile>(data), path);
    RgbImage image = MakeRgbImage(reader.size().width, reader.size().height, 0, path);
    reader.ReadRows(image.pixels.data(), static_cast<std::ptrdiff_t>(image.stride()), image.height);
    return image;
}

}  // namespace tavlora

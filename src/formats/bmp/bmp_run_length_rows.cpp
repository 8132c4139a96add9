// Choices where the format leaves room: pixels that no run sets (skipped by
// a delta, an end of line or the end of the bitmap) get colour-table entry
// 0, the colour an all-zero index would have. Runs past the right edge are
// clipped. Data that stops in the middle of a command, or before the last
// row without an end-of-bitmap marker, is truncated and refused.
#include "formats/bmp/bmp_run_length_rows.h"

#include <algorithm>

#include "platform/join_error.h"

namespace tavlora {
namespace {

// Bytes of a file read forward a piece at a time, up to `end`.
class ForwardReader {
public:
    // Thrown when the file ends before `end`; the reader names the file.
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
        if (file_.ReadAt(at, piece_.data(), piece_.size()) != piece_.size()) throw ShorterFile();
    }

    InputFile& file_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> piece_;
};

}  // namespace

std::uint64_t BmpRunLengthRows::IndexBytes(std::int32_t height) {
    return (static_cast<std::uint64_t>(std::max(height, 0)) / kRunLengthIndexRows + 1) * sizeof(RowStart);
}

void BmpRunLengthRows::Fail(const std::string& cause) const { throw JoinError(path_, cause); }

// The picture's rows [top, top + count) are the stored rows from
// height - top - count up to height - top (exclusive): the commands from the
// last index place at or below the lowest of them paint them, up to the
// start of the first row above them.
void BmpRunLengthRows::Read(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t top, std::int32_t count) {
    if (!indexed_) {
        RunCommands({0, h_.pixel_offset, 0}, h_.file_bytes, static_cast<std::uint64_t>(h_.height), nullptr, true);
        indexed_ = true;
    }
    const BmpRgb background = h_.PaletteEntry(0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* out = dest + stride * i;
        for (std::int32_t x = 0; x < h_.width; ++x, out += 3) {
            out[0] = background.r;
            out[1] = background.g;
            out[2] = background.b;
        }
    }
    const auto lowest = static_cast<std::uint64_t>(h_.height - top - count);
    const auto stop = static_cast<std::uint64_t>(h_.height - top);
    // The last place at or below the lowest row, or the first one at all.
    auto from = std::upper_bound(index_.begin(), index_.end(), lowest,
                                 [](std::uint64_t row, const RowStart& start) { return row < start.row; });
    if (from != index_.begin()) --from;
    if (from == index_.end() || from->row >= stop) return;
    // The commands of the rows below an index place all lie before it.
    const auto after = std::lower_bound(from, index_.end(), stop,
                                        [](const RowStart& start, std::uint64_t row) { return start.row < row; });
    const Painter painter{dest, stride, top, count};
    RunCommands(*from, after == index_.end() ? h_.file_bytes : after->offset, stop, &painter, false);
}

void BmpRunLengthRows::Put(const Painter& painter, std::uint64_t x, std::uint64_t y, std::uint32_t index) const {
    if (x >= static_cast<std::uint64_t>(h_.width) || y >= static_cast<std::uint64_t>(h_.height)) return;
    // Run-length rows start at the bottom.
    const std::int64_t row = h_.height - 1 - static_cast<std::int64_t>(y) - painter.top;
    if (row < 0 || row >= painter.count) return;
    std::uint8_t* out = painter.dest + painter.stride * row + x * 3;
    const BmpRgb c = h_.PaletteEntry(index);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

// Runs the commands from `from` on until the row `stop_row` (or the last
// row) is reached or the end-of-bitmap marker; the data ends at `data_end`.
// Paints what falls on the
// painter's rows; when indexing, checks the data to its end and keeps the
// start of the first row met in each stretch of kRunLengthIndexRows rows.
void BmpRunLengthRows::RunCommands(RowStart from, std::uint64_t data_end, std::uint64_t stop_row,
                                   const Painter* painter, bool indexing) {
    ForwardReader data(file_, data_end);
    const bool four = h_.compression == kBmpRle4;
    std::uint64_t p = from.offset;
    std::uint64_t x = from.x;
    std::uint64_t y = from.row;
    bool row_started = false;
    const auto need = [&](std::uint64_t bytes) {
        if (p + bytes > data_end) Fail("pixel data truncated: run-length data stops inside a command");
    };
    try {
        while (y < static_cast<std::uint64_t>(h_.height) && y < stop_row) {
            if (!row_started) {
                if (indexing && (index_.empty() || y / kRunLengthIndexRows > index_.back().row / kRunLengthIndexRows))
                    index_.push_back({y, p, x});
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

}  // namespace tavlora

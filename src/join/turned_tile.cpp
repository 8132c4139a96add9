// The scratch file holds the stored pixels in one of two layouts:
//
// - Orientations 3 and 4 (upside down, mirrored or not) take the stored
//   rows bottom first, so the file is the stored rows in order, and each
//   upright row is one read.
// - Orientations 5 to 8 make each upright row from a stored column. Each
//   strip of stored rows is turned in memory into a block: for every upright
//   row, the strip's pixels of it, left to right, side by side. Blocks follow
//   one another in the file, so a band of upright rows is one read per
//   strip of a short run of bytes, and the file is written once, in order.
#include "join/turned_tile.h"

#include <algorithm>
#include <cstring>

#include "formats/upright.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::uint64_t kStripBytes = 1u << 20;
// Upright rows turned together: a square of pixels of a few kilobytes each
// way, which stays in the cache while it is moved.
constexpr std::int32_t kTurnRun = 64;

bool SidesExchanged(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace

std::int32_t TurnedTile::StripRows(std::int32_t width) {
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(width, 1)) * 3u;
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(kStripBytes / row, 16, 256));
}

std::uint64_t TurnedTile::MemoryBytes(TileSize stored) {
    const auto strip = static_cast<std::uint64_t>(StripRows(stored.width));
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(stored.width, 0)) * 3u;
    // The strip as decoded and as turned; a band's pieces while reading.
    return 2u * strip * row + strip * 3u * 64u;
}

TurnedTile::TurnedTile(std::unique_ptr<ScratchFile> scratch, TileSize stored, int orientation,
                       const StoredRows& read_stored, std::string path)
    : scratch_(std::move(scratch)),
      stored_(stored),
      orientation_(orientation),
      path_(std::move(path)),
      strip_rows_(StripRows(stored.width)) {
    Stage(read_stored);
}

void TurnedTile::Stage(const StoredRows& read_stored) {
    const std::int32_t w = stored_.width, h = stored_.height;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint8_t> strip(row_bytes * static_cast<std::size_t>(strip_rows_));
    std::vector<std::uint8_t> block(SidesExchanged(orientation_) ? strip.size() : 0);
    const bool columns_from_right = orientation_ == 7 || orientation_ == 8;
    const bool rows_from_bottom = orientation_ == 6 || orientation_ == 7;
    for (std::int32_t top = 0; top < h; top += strip_rows_) {
        const std::int32_t s = std::min(strip_rows_, h - top);
        read_stored(strip.data(), static_cast<std::ptrdiff_t>(row_bytes), s);
        const std::uint64_t offset = static_cast<std::uint64_t>(top) * row_bytes;
        if (!SidesExchanged(orientation_)) {
            scratch_->WriteAt(offset, strip.data(), row_bytes * static_cast<std::size_t>(s));
            continue;
        }
        // Stored row i goes to place c of every upright row's run; upright
        // row y takes the stored column sx.
        for (std::int32_t y0 = 0; y0 < w; y0 += kTurnRun) {
            const std::int32_t y1 = std::min(w, y0 + kTurnRun);
            for (std::int32_t i = 0; i < s; ++i) {
                const std::int32_t c = rows_from_bottom ? s - 1 - i : i;
                const std::uint8_t* in = strip.data() + row_bytes * static_cast<std::size_t>(i);
                std::uint8_t* out = block.data() + (static_cast<std::size_t>(y0) * s + c) * 3;
                for (std::int32_t y = y0; y < y1; ++y, out += static_cast<std::size_t>(s) * 3) {
                    const std::uint8_t* pixel = in + static_cast<std::size_t>(columns_from_right ? w - 1 - y : y) * 3;
                    out[0] = pixel[0];
                    out[1] = pixel[1];
                    out[2] = pixel[2];
                }
            }
        }
        scratch_->WriteAt(offset, block.data(), row_bytes * static_cast<std::size_t>(s));
    }
}

void TurnedTile::ReadExactly(std::uint64_t offset, std::uint8_t* dest, std::size_t size) {
    if (scratch_->ReadAt(offset, dest, size) != size)
        throw JoinError(path_, "its upright copy in a scratch file ended early");
}

void TurnedTile::Read(std::int32_t first, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    const std::int32_t w = stored_.width, h = stored_.height;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 3;
    if (!SidesExchanged(orientation_)) {
        for (std::int32_t r = 0; r < count; ++r) {
            const std::int32_t stored_row = h - 1 - (first + r);
            ReadExactly(static_cast<std::uint64_t>(stored_row) * row_bytes, dest + stride * r, row_bytes);
        }
        if (orientation_ == 3) MirrorRows(dest, stride, w, count);
        return;
    }
    const bool rows_from_bottom = orientation_ == 6 || orientation_ == 7;
    for (std::int32_t top = 0; top < h; top += strip_rows_) {
        const std::int32_t s = std::min(strip_rows_, h - top);
        const std::size_t run = static_cast<std::size_t>(s) * 3;
        piece_.resize(run * static_cast<std::size_t>(count));
        ReadExactly(static_cast<std::uint64_t>(top) * row_bytes + static_cast<std::uint64_t>(first) * run,
                    piece_.data(), piece_.size());
        // The strip's stored rows are upright columns top .. top + s - 1,
        // or counted from the right.
        const std::int32_t x0 = rows_from_bottom ? h - top - s : top;
        for (std::int32_t r = 0; r < count; ++r)
            std::memcpy(dest + stride * r + static_cast<std::ptrdiff_t>(x0) * 3, piece_.data() + run * r, run);
    }
}

}  // namespace tavlora

// The scratch file holds the stored pixels in one of two layouts:
//
// - Orientations 3 and 4 (upside down, mirrored or not) take the stored
//   rows bottom first, so the file is the stored rows in order, and upright
//   rows are read back many at a time, as one run of bytes.
// - Orientations 5 to 8 make each upright row from a stored column. Each
//   strip of stored rows is turned in memory into a block: for every upright
//   row, the strip's pixels of it, left to right, side by side. Blocks follow
//   one another in the file, so the file is written once, in order, and a
//   megabyte of upright rows is read back with one read per strip.
//
// Reads go through a cache of about a megabyte of upright rows, since a
// system call for each band's short runs would cost more than the copying.
#include "join/turned_tile.h"

#include <algorithm>
#include <cstring>

#include "formats/upright.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::uint64_t kStripBytes = 1u << 20;
constexpr std::uint64_t kCacheBytes = 1u << 20;

bool SidesExchanged(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace

std::int32_t TurnedTile::StripRows(std::int32_t width) {
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(width, 1)) * 3u;
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(kStripBytes / row, 16, 256));
}

std::uint64_t TurnedTile::MemoryBytes(TileSize stored) {
    const auto strip = static_cast<std::uint64_t>(StripRows(stored.width));
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(stored.width, 0)) * 3u;
    // The strip as decoded and as turned, then the cache of upright rows
    // (as wide as a stored row or as a stored column).
    const std::uint64_t widest = static_cast<std::uint64_t>(std::max({stored.width, stored.height, 0})) * 3u;
    return std::max(2u * strip * row + 2u, kCacheBytes + widest);
}

TurnedTile::TurnedTile(ScratchFile& scratch, BufferPool& buffers, TileSize stored, int orientation,
                       const StoredRows& read_stored, std::string path)
    : scratch_(scratch),
      buffers_(buffers),
      stored_(stored),
      upright_(UprightSize(stored, orientation)),
      orientation_(orientation),
      path_(std::move(path)),
      strip_rows_(StripRows(stored.width)) {
    Stage(read_stored);
}

TurnedTile::~TurnedTile() { buffers_.Give(std::move(cache_)); }

void TurnedTile::Stage(const StoredRows& read_stored) {
    const std::int32_t w = stored_.width, h = stored_.height;
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 3;
    // One byte more: pixels are moved four bytes at a time (see below).
    // Left unfilled, as every byte is written before it is used: filling
    // them cost more than turning the pixels.
    const std::size_t strip_bytes = row_bytes * static_cast<std::size_t>(strip_rows_) + 1;
    // The strip and, for orientations 5 to 8, its turned copy, in one
    // buffer of the pool, given back once the tile is turned: a tile turned
    // ahead of its bands holds none while it waits.
    PooledBuffer buffer = buffers_.Take(static_cast<std::size_t>(MemoryBytes(stored_)));
    std::uint8_t* const strip = buffer.bytes.get();
    std::uint8_t* const block = strip + strip_bytes;
    const bool columns_from_right = orientation_ == 7 || orientation_ == 8;
    const bool rows_from_bottom = orientation_ == 6 || orientation_ == 7;
    for (std::int32_t top = 0; top < h; top += strip_rows_) {
        const std::int32_t s = std::min(strip_rows_, h - top);
        read_stored(strip, static_cast<std::ptrdiff_t>(row_bytes), s);
        const std::uint64_t offset = static_cast<std::uint64_t>(top) * row_bytes;
        if (!SidesExchanged(orientation_)) {
            scratch_.WriteAt(offset, strip, row_bytes * static_cast<std::size_t>(s));
            continue;
        }
        // Block row y is upright row y's run: stored column sx of the
        // strip's rows, top to bottom, or bottom to top. The block is
        // written in order, each pixel as four bytes whose last one the next
        // pixel overwrites; the stored pixels of neighbouring upright rows
        // share cache lines, a few kilobytes of them for the whole strip.
        const auto step = static_cast<std::ptrdiff_t>(rows_from_bottom ? -row_bytes : row_bytes);
        const std::uint8_t* first_row = strip + (rows_from_bottom ? row_bytes * static_cast<std::size_t>(s - 1) : 0);
        std::uint8_t* out = block;
        for (std::int32_t y = 0; y < w; ++y) {
            const std::uint8_t* in = first_row + static_cast<std::size_t>(columns_from_right ? w - 1 - y : y) * 3;
            std::int32_t c = 0;
            // Four loads before four stores: the loads, a row apart each,
            // wait on memory together rather than one after another.
            for (; c + 4 <= s; c += 4, in += 4 * step, out += 12) {
                std::uint32_t pixels[4];
                for (int k = 0; k < 4; ++k) std::memcpy(&pixels[k], in + k * step, 4);
                for (int k = 0; k < 4; ++k) std::memcpy(out + 3 * k, &pixels[k], 4);
            }
            for (; c < s; ++c, in += step, out += 3) std::memcpy(out, in, 4);
        }
        scratch_.WriteAt(offset, block, row_bytes * static_cast<std::size_t>(s));
    }
    buffers_.Give(std::move(buffer));
}

void TurnedTile::ReadExactly(std::uint64_t offset, std::uint8_t* dest, std::size_t size) {
    if (scratch_.ReadAt(offset, dest, size) != size)
        throw JoinError(path_, "its upright copy in a scratch file ended early");
}

void TurnedTile::Fill(std::int32_t first) {
    const std::int32_t h = stored_.height;
    const std::size_t row_bytes = static_cast<std::size_t>(stored_.width) * 3;
    const std::size_t row_run = static_cast<std::size_t>(upright_.width) * 3;
    if (!cache_.bytes) cache_ = buffers_.Take(static_cast<std::size_t>(MemoryBytes(stored_)));
    // As many upright rows as the buffer holds, at least a megabyte of them
    // (MemoryBytes), so that the scratch file is read in runs of some
    // kilobytes.
    const auto fit = static_cast<std::int64_t>(cache_.size / std::max<std::size_t>(row_run, 1));
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(fit, upright_.height - first));
    cache_first_ = first;
    cache_rows_ = n;
    if (!SidesExchanged(orientation_)) {
        // Upright rows first .. first + n - 1 are stored rows h - first - n .. h - first - 1.
        ReadExactly(static_cast<std::uint64_t>(h - first - n) * row_bytes, cache_.bytes.get(),
                    row_run * static_cast<std::size_t>(n));
        return;
    }
    for (std::int32_t top = 0; top < h; top += strip_rows_) {
        const std::size_t run = static_cast<std::size_t>(std::min(strip_rows_, h - top)) * 3;
        ReadExactly(static_cast<std::uint64_t>(top) * row_bytes + static_cast<std::uint64_t>(first) * run,
                    cache_.bytes.get() + static_cast<std::size_t>(top) * 3 * static_cast<std::size_t>(n),
                    run * static_cast<std::size_t>(n));
    }
}

void TurnedTile::CopyRow(std::int32_t y, std::uint8_t* out) const {
    const std::int32_t h = stored_.height;
    const std::int32_t i = y - cache_first_;
    if (!SidesExchanged(orientation_)) {
        const std::size_t row_bytes = static_cast<std::size_t>(stored_.width) * 3;
        std::memcpy(out, cache_.bytes.get() + row_bytes * static_cast<std::size_t>(cache_rows_ - 1 - i), row_bytes);
        if (orientation_ == 3) MirrorRows(out, 0, stored_.width, 1);
        return;
    }
    // The strip's stored rows are upright columns top .. top + s - 1, or
    // counted from the right.
    const bool rows_from_bottom = orientation_ == 6 || orientation_ == 7;
    for (std::int32_t top = 0; top < h; top += strip_rows_) {
        const std::int32_t s = std::min(strip_rows_, h - top);
        const std::size_t run = static_cast<std::size_t>(s) * 3;
        const std::int32_t x0 = rows_from_bottom ? h - top - s : top;
        std::memcpy(out + static_cast<std::size_t>(x0) * 3,
                    cache_.bytes.get() + static_cast<std::size_t>(top) * 3 * static_cast<std::size_t>(cache_rows_) +
                        run * static_cast<std::size_t>(i),
                    run);
    }
}

void TurnedTile::Read(std::int32_t first, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
        const std::int32_t y = first + r;
        if (y < cache_first_ || y >= cache_first_ + cache_rows_) Fill(y);
        CopyRow(y, dest + stride * r);
    }
}

}  // namespace tavlora

// A tile whose upright rows are not its stored rows in order (EXIF
// orientations 3 to 8). Its stored rows are decoded once, a strip at a time,
// into a scratch file on disk laid out so that the upright rows come back in
// order, a band at a time. Meanwhile it holds a strip and its turned copy,
// about 2 MB, where the whole decoded photo would be held (36 MB for 12
// megapixels) for as long as the band row it lies in is joined: four of
// them at once in a grid four photos wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/image.h"
#include "join/buffer_pool.h"
#include "platform/file_system.h"

namespace tavlora {

class TurnedTile {
public:
    // Gives the next `count` stored rows (RGB, one every `stride` bytes) or
    // throws.
    using StoredRows = std::function<void(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count)>;

    // Reads all `stored.height` stored rows through `read_stored` into
    // `scratch` (from its start, whatever it held), which must outlive the
    // tile. Its working memory comes from `buffers`, which must outlive it
    // too: one buffer while it turns, given back then, one while its rows
    // are read. `path` names the tile in errors.
    TurnedTile(ScratchFile& scratch, BufferPool& buffers, TileSize stored, int orientation,
               const StoredRows& read_stored, std::string path);
    ~TurnedTile();
    TurnedTile(const TurnedTile&) = delete;
    TurnedTile& operator=(const TurnedTile&) = delete;

    // Upright rows first .. first + count - 1 (each UprightSize(...).width
    // pixels) into dest, one row every `stride` bytes. Rows are read in
    // order, first from 0 on.
    void Read(std::int32_t first, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);

    // What a tile of this stored size holds in memory at most: one buffer
    // of the pool, the size it takes.
    static std::uint64_t MemoryBytes(TileSize stored);

private:
    // Stored rows decoded and turned at a time: about a megabyte of them,
    // and never fewer than a JPEG's 16-row MCU gives at once.
    static std::int32_t StripRows(std::int32_t width);

    void Stage(const StoredRows& read_stored);
    // Reads upright rows from `first` on into the cache.
    void Fill(std::int32_t first);
    // Upright row y, which the cache holds, into `out`.
    void CopyRow(std::int32_t y, std::uint8_t* out) const;
    void ReadExactly(std::uint64_t offset, std::uint8_t* dest, std::size_t size);

    ScratchFile& scratch_;
    BufferPool& buffers_;
    TileSize stored_;
    TileSize upright_;
    int orientation_;
    std::string path_;
    std::int32_t strip_rows_;
    // Upright rows cache_first_ .. + cache_rows_ - 1: for orientations 3
    // and 4 their stored rows in stored order; for 5 to 8 each strip's run
    // of them, strip after strip.
    PooledBuffer cache_;
    std::int32_t cache_first_ = 0;
    std::int32_t cache_rows_ = 0;
};

}  // namespace tavlora

// Checks made before a large allocation, so that a join the machine cannot
// hold fails with a message instead of through the out-of-memory killer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/jpeg/jpeg_reader.h"
#include "join/band_schedule.h"

namespace tavlora {

// Above any large buffer a join needs room for the decoders, the encoder and
// the program itself.
inline constexpr std::uint64_t kMemoryMargin = 64ull << 20;

// Throws JoinError(path, "not enough memory for <what> (X needed, Y
// available)") unless `needed` bytes leave at least kMemoryMargin of
// `available`. X counts the margin too; sizes read "12.3 MB" under a
// gigabyte, "1.2 GB" from there on.
void RequireMemory(std::uint64_t needed, std::uint64_t available, const std::string& path, const std::string& what);

// For a progressive tile: fails unless its coefficients fit in `available`.
// Baseline tiles are decoded a few rows at a time and pass.
void RequireTileMemory(const JpegInfo& info, std::uint64_t available, const std::string& path);

// What a band join holds at once, by part. Estimates from the headers and
// file sizes, each at its high side.
struct BandJoinMemory {
    std::uint64_t bands = 0;       // the band buffers
    // The tiles open together at most: decoders, the coefficients of
    // progressive tiles cut short, the places of rewritten files in the
    // scratch space, colour memos, scratch rows. (Rewritten and turned
    // tiles keep their pixels' data on disk.)
    std::uint64_t open_tiles = 0;
    std::uint64_t rewriting = 0;   // progressive tiles being rewritten together: coefficients and buffers
    std::uint64_t staging = 0;     // turned tiles opened ahead of their bands, while they are turned
    // The working buffers of turned tiles: as many as turned tiles hold one
    // at once, open or turned ahead, each of the largest's size, since the
    // join keeps them from tile to tile (BufferPool).
    std::uint64_t turning = 0;
    std::uint64_t output = 0;      // what the output's encoder holds
    std::uint64_t total() const { return bands + open_tiles + rewriting + staging + turning + output; }
};

struct BandJoinPlan {
    std::int32_t window = 1;    // bands open at once
    std::int32_t rewrites = 1;  // progressive tiles rewritten at once
    std::int32_t stagers = 0;   // turned tiles opened and turned ahead of their bands at once
    BandJoinMemory memory;
};

// A tile of a band join as its memory is counted.
struct BandJoinTile {
    PlacedTile place;
    JpegInfo info;  // a BMP tile: 3 components, not progressive
    bool bmp = false;
    std::uint64_t file_bytes = 0;  // a progressive tile's: its rewritten file is about as large
    // A progressive tile cut short (or leaving coefficients unsent): decoded
    // as it is, it holds all its coefficients while open, not a rewrite.
    bool keeps_coefficients = false;
    bool turned = false;           // turned upright through a scratch file when it is opened (TurnedTile)
    bool colour_memo = false;      // its colours converted through a ColourMemo while open
};

// The room a band join of `tiles` on `picture` takes with `window` bands of
// `band_rows` rows open and `rewrites` progressive tiles rewritten at once,
// `stagers` turned tiles turned ahead of their bands at once, `threads`
// decoding, and `output` bytes held by the output's encoder. A tile is open
// from its first band's step to its last band's: while band b is the next
// to be written, the tiles that cross bands b .. b + window - 1. A tile
// turned ahead holds only its scratch file once it is turned.
BandJoinMemory BandJoinMemoryOf(std::span<const BandJoinTile> tiles, Extent picture, std::int32_t band_rows,
                                std::int32_t window, std::int32_t rewrites, unsigned threads, std::uint64_t output,
                                std::int32_t stagers = 0);

// The decoders that may turn tiles ahead of their bands: all but one (which
// is left for the bands' steps), and no more than the turned tiles.
std::int32_t MostStagers(std::span<const BandJoinTile> tiles, unsigned threads);

// The most tiles turned ahead at once (up to MostStagers), the widest window
// (up to `max_window`, and no more than the bands) and the most rewrites at
// once (up to `threads`, and no more than the progressive tiles) that fit in
// `available`, giving up turning ahead first, then rewrites and then bands. Throws JoinError
// naming `output_path` and every part of the smallest join when even one
// band and one rewrite at a time do not fit.
BandJoinPlan PlanBandJoin(std::span<const BandJoinTile> tiles, Extent picture, std::int32_t band_rows,
                          std::int32_t max_window, unsigned threads, std::uint64_t output, std::uint64_t available,
                          const std::string& output_path);

}  // namespace tavlora

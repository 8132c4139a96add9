// The decoding of the tiles of a band join: each tile's decoder (or BMP
// reader), opened when its first band needs it, gives its rows upright, in
// the output's colours, a band at a time; progressive tiles are rewritten as
// sequential files in a scratch space, a few at a time. Shared by the band
// loop (BandJoiner) and the walk that decodes the tiles before a failed
// header one by one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/colour_memo.h"
#include "formats/colour_transform.h"
#include "formats/image.h"
#include "formats/jpeg/jpeg_reader.h"
#include "join/band_schedule.h"
#include "join/buffer_pool.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/open_file_pool.h"
#include "join/scratch_pool.h"
#include "join/scratch_space.h"
#include "join/tile_list.h"
#include "join/turned_tile.h"

namespace tavlora {

// Rows per band: two MCU rows of the output, the band of ParallelJpegEncoder,
// long enough that handing a band between threads costs little next to
// decoding it.
constexpr std::int32_t kBandRows = 32;

// One tile while it is decoded: its decoder (or BMP reader) and how far it
// got. Only the thread running the tile's step touches it.
struct OpenTile {
    // A rewritten progressive tile's decoder reads, and owns, its
    // sequential file in the scratch space.
    std::unique_ptr<JpegTileDecoder> jpeg;
    std::unique_ptr<BmpTileReader> bmp;
    // A tile decoded into a scratch file to give its rows upright.
    std::unique_ptr<ScratchFile> scratch;
    std::unique_ptr<TurnedTile> turned;
    // Its colours converted into the output's profile, where it is large
    // enough for a memo to pay.
    std::unique_ptr<ColourMemo> colour_memo;
    std::int32_t rows_read = 0;
    bool finished = false;
    std::exception_ptr error;
};

// Where each tile lies in the picture, in list order, at its placed size.
std::vector<PlacedTile> Place(const JoinJob& job, const std::vector<JpegInfo>& headers);

// How each tile gives its rows (PlacedOrientation).
std::vector<std::uint8_t> Orientations(const JoinJob& job, const std::vector<JpegInfo>& headers);

// Whether a tile of this upright size whose colours `transform` converts
// goes through a ColourMemo: one with fewer pixels than the memo has entries
// would pay for the memo's table more than it saves, and a table-driven
// transform costs less than the memo's look-ups.
bool ConvertsThroughMemo(const ColourTransform& transform, TileSize upright);

// How many of each tile's rows, from its top, fall on the picture: a tile
// is decoded no further (0: it shows nowhere and is not opened).
std::vector<std::int32_t> ShownRows(const std::vector<PlacedTile>& placed, Extent picture);

// The first row from which every tile that shows is one decoded whole
// ahead of its bands (turned upright through a scratch file): below it the
// decoders have only rows to copy. The picture's height where a tile that
// streams, or no tile at all, reaches the bottom.
std::int32_t DecodedAheadFrom(const std::vector<PlacedTile>& placed, const std::vector<std::uint8_t>& orientations,
                              Extent picture);

class TileDecoding {
public:
    // At most `rewrites` progressive tiles are rewritten at once, each
    // holding its coefficients meanwhile. Tile k gives its rows in
    // `orientations[k]` (PlacedOrientation); `shown_rows` says how far each
    // tile is decoded; `cut_short` marks the progressive tiles that are
    // decoded as they are, without a rewrite. Rewritten and turned tiles are
    // held in scratch files in the folder of `output`.
    TileDecoding(const JoinContext& ctx, std::string output, const TileList& tiles, const std::vector<JpegInfo>& headers,
                 std::vector<std::uint8_t> orientations, std::int32_t rewrites, std::vector<std::int32_t> shown_rows,
                 std::vector<bool> cut_short, std::span<const ColourTransform* const> colours = {});

    OpenTile& tile(std::int64_t k) { return open_[static_cast<std::size_t>(k)]; }
    const std::string& path(std::int64_t k) const { return tiles_.paths[static_cast<std::size_t>(k)]; }

    // Rows no one sees are not decoded: a tile that shows nowhere is not
    // even opened, so a damaged part there no longer fails the join.
    std::int32_t shown_rows(std::int64_t k) const { return shown_rows_[static_cast<std::size_t>(k)]; }

    void Open(std::int64_t k);
    // Opened (a turned tile: turned) and not yet finished.
    bool IsOpen(std::int64_t k) { return tile(k).jpeg || tile(k).bmp || tile(k).turned; }

    // The tile's next `count` rows, upright, into dest, in the output's
    // colours.
    void Read(std::int64_t k, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count);

    // Decodes the rows that are left of those shown, reads the end of the
    // file where every row was shown, and releases the tile.
    void Finish(std::int64_t k);

    const JpegInfo& header(std::int64_t k) const { return headers_[static_cast<std::size_t>(k)]; }
    std::int64_t count() const { return static_cast<std::int64_t>(open_.size()); }
    int orientation(std::int64_t k) const { return orientations_[static_cast<std::size_t>(k)]; }

private:
    // Decodes the opened tile's stored rows into a scratch file and lets its
    // decoder go.
    void Turn(std::int64_t k);

    // A progressive tile is rewritten as a sequential file into the
    // scratch space as it is opened (so that it holds its coefficients only
    // meanwhile) and then decoded row by row from there like a baseline
    // tile. A file that ends early, is damaged or leaves coefficients
    // unsent is decoded as it is, holding its coefficients until it is
    // finished, as libjpeg then smooths its blocks.
    void OpenProgressive(std::int64_t k);

    // One of the rewrites that may run at once, waited for. The last
    // rewrite of the join gives the memory of all of them back to the
    // system as it ends (ReturnFreedMemory): the decoding threads would
    // keep it for nothing while the output's encoder takes more.
    class RewriteSlot;

    const JoinContext& ctx_;
    const TileList& tiles_;
    const std::vector<JpegInfo>& headers_;
    std::vector<std::uint8_t> orientations_;
    const std::vector<std::int32_t> shown_rows_;
    const std::vector<bool> cut_short_;
    std::span<const ColourTransform* const> colours_;
    // The open tiles' files, the rewritten tiles' files, the turned tiles'
    // scratch files and working buffers; before open_, whose tiles use them.
    OpenFilePool files_;
    ScratchSpace rewritten_;
    ScratchPool scratches_;
    BufferPool buffers_;
    std::vector<OpenTile> open_;
    std::mutex rewrite_mutex_;
    std::condition_variable rewrite_freed_;
    // Guarded by rewrite_mutex_:
    std::int32_t rewrites_free_;
    std::int64_t rewrites_left_;  // tiles that have yet to end their rewrite
};

}  // namespace tavlora

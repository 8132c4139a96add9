// The streaming join: for a grid of JPEG tiles of one size laid out row by
// row, the tiles of one grid row are decoded together, a band of scanlines at
// a time, and each finished band goes straight to the JPEG encoder or into
// the BMP file. No canvas is made, so memory stays the same however many grid
// rows there are: the compressed files and decoders of one grid row plus a
// few bands. The bytes written are exactly those of composing the whole
// canvas first.
//
// Work is spread over threads: the tiles of a band decode in parallel, and
// while the encoder (one sequential stream) takes a finished band, the next
// bands are already being decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "join/byte_sink.h"
#include "join/join.h"
#include "join/jpeg_reader.h"
#include "join/layout.h"
#include "join/tile_list.h"

namespace tavlora {

// Whether the layout and the tile kind allow streaming at all (JPEG tiles,
// row by row); the headers decide the rest.
bool StreamingLayout(TileKind kind, bool by_columns);

// The headers of the tiles in list order, up to the first tile whose file
// cannot be read or whose header is not valid (that tile fails the join when
// the walk comes to it, whichever path runs the walk), or up to the first
// tile whose size differs from the first tile's.
struct HeaderScan {
    std::vector<JpegInfo> headers;
    bool complete = false;  // every tile's header was read
};

HeaderScan ScanTileHeaders(const FileSystem& fs, std::span<const std::string> paths);

// The size shared by the tiles when the join can be streamed, else nothing:
// every scanned tile has the same size, the grid of that size is exactly the
// joined picture (no clipping, no white gap), and the last tile is not
// progressive (a progressive output is buffered whole by libjpeg anyway).
std::optional<TileSize> StreamableTileSize(std::int32_t cols, std::int32_t rows, Extent extent,
                                           const HeaderScan& scan);

struct StreamSettings {
    // Worker threads; 0: one per core, but no more than the tiles of a row
    // plus the encoder can use.
    unsigned threads = 0;
};

// Runs the placement walk of `paths` (row layout, every tile `tile` in size)
// and writes the joined picture into `out`: JPEG (kind 0, quality
// job.FQual, baseline) or BMP (kind 1). Posts the progress notice of each
// tile before its file is opened, a grid row at a time in list order, and the
// saving notice once every tile has been decoded. A tile that fails throws
// its JoinError; when several tiles of a row fail, the first in list order is
// reported, as a walk tile by tile would.
void StreamJoin(const JoinJob& job, const JoinContext& ctx, std::span<const std::string> paths, TileSize tile,
                ByteSink& out, const std::string& output_path, const StreamSettings& settings = {});

}  // namespace tavlora

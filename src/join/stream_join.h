// The join band by band: whatever the layout (rows or columns), the tile
// sizes (uneven, clipped, empty BMP files) and the tile kind, the placed
// tiles are decoded a band of rows at a time straight into the output band
// that they cross, with white where no tile lies, and each finished band goes
// to the output in picture order. No canvas is made: memory holds a few
// bands and one decoder (or BMP reader) per tile being decoded, not the
// picture. The bytes written are exactly those of composing the canvas first.
//
// A tile whose EXIF orientation asks to be turned (or mirrored top to
// bottom) cannot give its upright rows in decoding order: it is decoded whole
// when it is opened and its upright rows are taken from those pixels; a tile
// mirrored left to right is mirrored row by row as it streams.
//
// A progressive tile is rewritten as a sequential file when it is opened
// (RewriteAsSequential), so that the tiles a band holds open together keep
// their compressed files, not their coefficients; a few are rewritten at a
// time. Before the first notice the join counts all it will hold at once
// (bands, open tiles, tiles decoded whole, rewrites, the output's encoder:
// PlanBandJoin) and opens fewer bands, or fails naming the memory, where the
// machine has less.
//
// Threads, one role each: decoders take the steps of the BandSchedule (open a
// tile, decode its rows of a band, fill a band white); the output's encoder
// compresses bands on threads of its own (ParallelJpegEncoder); the calling
// thread writes the finished bands in order to the RowSink.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "formats/colour_transform.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/row_sink.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/tile_list.h"

namespace tavlora {

// What a tile's header says. A BMP tile is 3 components, never progressive.
// An empty JPEG file reads as no header (it fails where it is decoded).
// With `icc_profile`, also the colour profile of a colour JPEG tile (none
// for other tiles).
JpegInfo ReadTileHeader(InputFile& file, TileKind kind, const std::string& path,
                        JpegIccProfile* icc_profile = nullptr);

// The headers of the tiles in list order, up to the first one that cannot be
// read; `failure` is that tile's error. The walk meets the same tile after
// the notices of the tiles before it and fails there.
struct HeaderScan {
    std::vector<JpegInfo> headers;
    std::exception_ptr failure;
    // The colour profiles that the headers' tiles carry, each distinct one
    // once: profile_of[k] indexes `profiles`, or is kNoProfile or
    // kBrokenProfile (ICC chunks that make no whole profile).
    static constexpr std::int32_t kNoProfile = -1;
    static constexpr std::int32_t kBrokenProfile = -2;
    std::vector<std::vector<std::uint8_t>> profiles;
    std::vector<std::int32_t> profile_of;

    bool complete(std::size_t tiles) const { return headers.size() == tiles; }
    // Appends the next tile's header and colour profile.
    void Add(const JpegInfo& header, JpegIccProfile profile);
};

// The orientation a tile is placed in (1..8; 1 for BMP tiles and when the
// job keeps tiles as stored), and its size so placed: what the layout, the
// sums and the size limit take.
int PlacedOrientation(const JpegInfo& header, const JoinJob& job);
TileSize PlacedSize(const JpegInfo& header, const JoinJob& job);

// Continues `scan` (the headers read so far) over the rest of `paths`.
void ScanTileHeaders(const FileSystem& fs, TileKind kind, std::span<const std::string> paths, HeaderScan& scan);

struct StreamSettings {
    // Decoding threads; 0: one per core.
    unsigned threads = 0;
    // What the output's encoder holds (RowSinkMemory), counted with the
    // join's own memory before the first notice.
    std::uint64_t output_memory = 0;
    // Per tile, the conversion of its colours into the output's profile, or
    // null where its pixels go as decoded; empty: none for any tile.
    std::span<const ColourTransform* const> tile_colours = {};
};

// Runs the placement walk of `tiles` (whose headers `scan` holds) and writes
// the picture of size `picture` into `sink`. Posts the progress notices in
// list order as the work goes on (notice k once k / n of the tiles' pixels
// are decoded; see BandSchedule), and the saving notice once every tile is
// decoded. A tile that fails throws its JoinError after the notices through
// its own; when several fail, the first in list order is reported, as a walk
// tile by tile would. When the scan stopped at a tile, the tiles before it
// are decoded one by one and that tile's failure follows.
void StreamJoin(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const HeaderScan& scan,
                Extent picture, RowSink& sink, const StreamSettings& settings = {});

// The decoding threads for `settings`: one per core unless told.
unsigned DecodingThreads(const StreamSettings& settings);

}  // namespace tavlora

#include "join/join.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "join/bmp_reader.h"
#include "join/bmp_writer.h"
#include "join/image.h"
#include "join/join_error.h"
#include "join/jpeg_reader.h"
#include "join/jpeg_writer.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/path_syntax.h"
#include "join/stream_join.h"
#include "join/tile_list.h"
#include "support/stored_texts.h"

namespace tavlora {

namespace {

// Decoded anew at every join, never kept in plain form.
std::int64_t ReadMaxJoinSide() {
    const std::string text = stored::MaxJoinSide.Decode();
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw JoinError("", "the stored size limit is not a whole number");
    return value;
}

std::int32_t Saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// The size of one tile for the joined picture's size: a JPEG header only, a
// BMP read whole. An empty JPEG file counts as 0 x 0 here and fails later in
// the walk, where its pixels are needed.
TileSize ReadTileSize(const FileSystem& fs, TileKind kind, const std::string& path) {
    const std::vector<std::uint8_t> data = fs.ReadFile(path);
    if (kind == TileKind::Jpeg) {
        if (data.empty()) return {};
        const JpegInfo info = ReadJpegInfo(data, path);
        return {info.width, info.height};
    }
    const RgbImage tile = ReadBmp(data, path);
    return {tile.width, tile.height};
}

// Decodes a JPEG tile in batches of rows straight onto the canvas, so that
// only a few rows of it are held decoded at a time. Returns whether the file
// has several scans.
bool DrawJpegTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                  PlacementWalk& walk, const JoinContext& ctx) {
    // libjpeg holds a progressive file whole; its header alone may ask for
    // more than the machine has.
    RequireTileMemory(ReadJpegInfo(data, path), AvailableMemory(ctx), path);
    JpegTileDecoder decoder(data, path);
    const JpegInfo& info = decoder.info();
    const Point origin = walk.Place({info.width, info.height});
    constexpr std::int32_t kBatch = 16;
    const std::size_t stride = static_cast<std::size_t>(info.width) * 3;
    std::vector<std::uint8_t> rows;
    try {
        rows.resize(stride * kBatch);
    } catch (const std::bad_alloc&) {
        throw JoinError(path, "not enough memory to decode a row of " + std::to_string(info.width) + " pixels");
    }
    std::int32_t y = 0;
    while (y < info.height) {
        const std::int32_t got =
            decoder.ReadRows(rows.data(), static_cast<std::ptrdiff_t>(stride), std::min(kBatch, info.height - y));
        if (got == 0) throw JoinError(path, "the JPEG decoder stopped after " + std::to_string(y) + " rows");
        for (std::int32_t i = 0; i < got; ++i)
            CopyRowClipped(canvas, rows.data() + static_cast<std::size_t>(i) * stride, info.width, origin.x,
                           origin.y + y + i);
        y += got;
    }
    decoder.Finish();
    return info.progressive;
}

void DrawBmpTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                 PlacementWalk& walk) {
    const RgbImage tile = ReadBmp(data, path);
    const Point origin = walk.Place({tile.width, tile.height});
    for (std::int32_t y = 0; y < tile.height; ++y) CopyRowClipped(canvas, tile.row(y), tile.width, origin.x, origin.y + y);
}

}  // namespace

unsigned ProgressPercent(std::int64_t k, std::int64_t n) {
    const std::int64_t p = 100 * k;
    const std::int64_t q = p / n;
    const std::int64_t r = p % n;
    if (2 * r < n) return static_cast<unsigned>(q);
    if (2 * r > n) return static_cast<unsigned>(q + 1);
    return static_cast<unsigned>(q % 2 == 0 ? q : q + 1);
}

std::uint64_t AvailableMemory(const JoinContext& ctx) {
    return ctx.available_memory ? ctx.available_memory() : AvailableMemory();
}

bool HasExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    return name.find_first_of(kFolderMarks, dot) == std::string::npos;
}

JoinOutcome JoinImages(const JoinJob& job, const JoinContext& ctx) {
    JoinOutcome outcome;
    if (!ctx.fs.IsDirectory(job.FInputDir)) {
        outcome.error = job.FInputDir + ": no such folder";
        return outcome;
    }
    if (job.FRows < 1 || job.FCols < 1)
        throw JoinError(job.FInputDir, "rows and columns must be at least 1, not " + std::to_string(job.FRows) +
                                           " x " + std::to_string(job.FCols));
    if (job.FKind != 0 && job.FKind != 1)
        throw JoinError(job.FOutputName, "unknown output kind " + std::to_string(job.FKind) + " (0 JPEG, 1 BMP)");

    const TileList tiles = CollectTiles(ctx.fs, ctx.collator, job.FInputDir);
    const std::int64_t limit = ReadMaxJoinSide();

    const std::int64_t n = static_cast<std::int64_t>(tiles.paths.size());
    if (n != static_cast<std::int64_t>(job.FRows) * job.FCols) {
        outcome.result = n == 0 ? jrNoFiles : jrWrongCount;
        return outcome;
    }

    // Only the first row's widths and the first column's heights count, so
    // only the first max(cols, rows) tiles are read here.
    std::vector<TileSize> first;
    for (std::int32_t k = 0; k < std::max(job.FCols, job.FRows); ++k)
        first.push_back(ReadTileSize(ctx.fs, tiles.kind, tiles.paths[static_cast<std::size_t>(k)]));
    const Extent extent = CanvasExtent(first, job.FCols, job.FRows);
    // The fields are 32-bit; sums beyond that are far above the limit anyway.
    outcome.width = Saturated(extent.width);
    outcome.height = Saturated(extent.height);
    if (extent.width >= limit || extent.height >= limit) {
        outcome.result = jrTooLarge;
        return outcome;
    }

    std::string output = job.FOutputName;
    if (!HasExtension(output)) output += job.FKind == 0 ? ".jpg" : ".bmp";
    if (job.FKind == 1 && !BmpOutputFits(outcome.width, outcome.height))
        throw JoinError(output, "a picture of " + std::to_string(outcome.width) + " x " + std::to_string(outcome.height) +
                                    " pixels does not fit in a BMP file");

    // The common case needs no canvas: tiles of one size, row by row, go
    // band by band from the decoders to the output.
    if (ctx.allow_streaming && StreamingLayout(tiles.kind, job.FInvOrder)) {
        if (const auto tile = StreamableTileSize(job.FCols, job.FRows, extent, ScanTileHeaders(ctx.fs, tiles.paths))) {
            const std::unique_ptr<OutputFile> file = ctx.fs.CreateOutput(output);
            StreamJoin(job, ctx, tiles.paths, *tile, *file, output);
            file->Commit();
            outcome.result = jrDone;
            outcome.output_file = output;
            return outcome;
        }
    }

    const std::uint64_t needed =
        static_cast<std::uint64_t>(outcome.width) * static_cast<std::uint64_t>(outcome.height) * 3;
    RequireMemory(needed, AvailableMemory(ctx), output,
                  "a " + std::to_string(outcome.width) + " x " + std::to_string(outcome.height) + " canvas");
    RgbImage canvas = MakeRgbImage(outcome.width, outcome.height, 255, output);

    PlacementWalk walk(job.FCols, job.FRows, job.FInvOrder);
    // Like a picture object that keeps what the last file it read said.
    bool last_tile_progressive = false;
    for (std::int64_t k = 0; k < n; ++k) {
        ctx.progress.TileStarted(ProgressPercent(k, n));
        const std::string& path = tiles.paths[static_cast<std::size_t>(k)];
        const std::vector<std::uint8_t> data = ctx.fs.ReadFile(path);
        if (tiles.kind == TileKind::Jpeg)
            last_tile_progressive = DrawJpegTile(canvas, data, path, walk, ctx);
        else
            DrawBmpTile(canvas, data, path, walk);
    }
    ctx.progress.Saving();

    const std::unique_ptr<OutputFile> file = ctx.fs.CreateOutput(output);
    if (job.FKind == 0)
        WriteJpeg(*file, canvas, job.FQual, tiles.kind == TileKind::Jpeg && last_tile_progressive, output);
    else
        WriteBmp(*file, canvas, output);
    file->Commit();
    outcome.result = jrDone;
    outcome.output_file = output;
    return outcome;
}

}  // namespace tavlora

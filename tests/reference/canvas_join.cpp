#include "canvas_join.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/colour_transform.h"
#include "formats/image.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_scan_survey.h"
#include "formats/memory_input_file.h"
#include "formats/row_sink.h"
#include "join/colour_plan.h"
#include "join/join_plan.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "platform/join_error.h"
#include "exif_segments.h"
#include "read_whole_file.h"

namespace tavlora::testing {

namespace {

// The rows of a tile at `origin` that land on the canvas, from its top: a
// tile is decoded no further, and one that shows nowhere not at all.
std::int32_t RowsOnCanvas(const RgbImage& canvas, Point origin, TileSize size) {
    const bool shows = origin.x < canvas.width && origin.x + size.width > 0 && origin.y < canvas.height &&
                       origin.y + size.height > 0;
    return shows ? static_cast<std::int32_t>(std::min<std::int64_t>(size.height, canvas.height - origin.y)) : 0;
}

// A tile shown upright: decoded whole, then each stored pixel put where the
// orientation sends it.
bool DrawTurnedJpegTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                        const JpegInfo& header, int orientation, Point origin, const JoinContext& ctx,
                        const ColourTransform* colours) {
    RequireMemory(static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) * 3u,
                  AvailableMemory(ctx), path, "turning a picture upright");
    RequireTileMemory(header, AvailableMemory(ctx), path);
    RgbImage shown = ShownUpright(DecodeJpeg(data, path), orientation);
    if (colours && shown.height > 0)
        colours->Convert(shown.row(0), static_cast<std::ptrdiff_t>(shown.stride()), shown.width, shown.height);
    for (std::int32_t y = 0; y < shown.height; ++y) CopyRowClipped(canvas, shown.row(y), shown.width, origin.x, origin.y + y);
    return header.progressive;
}

// Decodes a JPEG tile in batches of rows straight onto the canvas, so that
// only a few rows of it are held decoded at a time (unless it must be
// turned). Returns whether the file has several scans. Rows are converted
// into the output's colours by `colours` (when not null) before they are
// drawn.
bool DrawJpegTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                  PlacementWalk& walk, const JoinJob& job, const JoinContext& ctx, const ColourTransform* colours) {
    const JpegInfo header = ReadJpegInfo(data, path);
    const TileSize upright = PlacedSize(header, job);
    const Point origin = walk.Place(upright);
    if (RowsOnCanvas(canvas, origin, upright) == 0) return header.progressive;
    const int orientation = PlacedOrientation(header, job);
    if (orientation != 1) return DrawTurnedJpegTile(canvas, data, path, header, orientation, origin, ctx, colours);
    const std::int32_t shown = RowsOnCanvas(canvas, origin, upright);
    // libjpeg holds a progressive file whole; its header alone may ask for
    // more than the machine has.
    RequireTileMemory(header, AvailableMemory(ctx), path);
    JpegTileDecoder decoder(data, path);
    const JpegInfo& info = decoder.info();
    constexpr std::int32_t kBatch = 16;
    const std::size_t stride = static_cast<std::size_t>(info.width) * 3;
    std::vector<std::uint8_t> rows;
    try {
        rows.resize(stride * kBatch);
    } catch (const std::bad_alloc&) {
        throw JoinError(path, "not enough memory to decode a row of " + std::to_string(info.width) + " pixels");
    }
    std::int32_t y = 0;
    while (y < shown) {
        const std::int32_t got =
            decoder.ReadRows(rows.data(), static_cast<std::ptrdiff_t>(stride), std::min(kBatch, shown - y));
        if (got == 0) throw JoinError(path, "the JPEG decoder stopped after " + std::to_string(y) + " rows");
        if (colours) colours->Convert(rows.data(), static_cast<std::ptrdiff_t>(stride), info.width, got);
        for (std::int32_t i = 0; i < got; ++i)
            CopyRowClipped(canvas, rows.data() + static_cast<std::size_t>(i) * stride, info.width, origin.x,
                           origin.y + y + i);
        y += got;
    }
    if (shown == info.height) decoder.Finish();
    return info.progressive;
}

void DrawBmpTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                 PlacementWalk& walk) {
    BmpTileReader reader(std::make_unique<MemoryInputFile>(data), path);
    const TileSize size = reader.size();
    const Point origin = walk.Place(size);
    const std::int32_t shown = RowsOnCanvas(canvas, origin, size);
    RgbImage tile = MakeRgbImage(size.width, shown, 0, path);
    reader.ReadRows(tile.pixels.data(), static_cast<std::ptrdiff_t>(tile.stride()), shown);
    for (std::int32_t y = 0; y < shown; ++y) CopyRowClipped(canvas, tile.row(y), tile.width, origin.x, origin.y + y);
}

// Before the first notice, as the band join: the scans of every tile of
// several scans that shows must be affordable. Where a header cannot be read
// the walk meets it instead.
void SurveyShownTiles(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const RgbImage& canvas) {
    if (tiles.kind != TileKind::Jpeg) return;
    PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> surveyed;
    for (const std::string& path : tiles.paths) {
        std::vector<std::uint8_t> data = ReadWholeFile(ctx.fs, path);
        if (data.empty()) return;
        JpegInfo header;
        try {
            header = ReadJpegInfo(data, path);
        } catch (const JoinError&) {
            return;
        }
        const TileSize upright = PlacedSize(header, job);
        const Point origin = walk.Place(upright);
        if (header.progressive && RowsOnCanvas(canvas, origin, upright) > 0)
            surveyed.emplace_back(path, std::move(data));
    }
    for (const auto& [path, data] : surveyed) {
        MemoryInputFile file(data);
        SurveyJpegScans(file, path);
    }
}

}  // namespace

void CopyRowClipped(RgbImage& canvas, const std::uint8_t* src, std::int32_t width, std::int64_t x, std::int64_t y) {
    if (y < 0 || y >= canvas.height) return;
    const std::int64_t from = std::max<std::int64_t>(x, 0);
    const std::int64_t to = std::min<std::int64_t>(x + width, canvas.width);
    if (from >= to) return;
    std::memcpy(canvas.row(static_cast<std::int32_t>(y)) + from * 3, src + (from - x) * 3,
                static_cast<std::size_t>(to - from) * 3);
}

JoinOutcome JoinOnCanvas(const JoinJob& job, const JoinContext& ctx) {
    return CatchJoinFailure(job, [&] {
        JoinOutcome outcome;
        const std::optional<JoinPlan> plan = PlanJoin(job, ctx, outcome);
        if (!plan) return outcome;
        const std::string& output = plan->output;
        const TileList& tiles = plan->tiles;
        const std::uint64_t needed =
            static_cast<std::uint64_t>(outcome.width) * static_cast<std::uint64_t>(outcome.height) * 3;
        RequireMemory(needed, AvailableMemory(ctx), output,
                      "a " + std::to_string(outcome.width) + " x " + std::to_string(outcome.height) + " canvas");
        RgbImage canvas = MakeRgbImage(outcome.width, outcome.height, 255, output);
        SurveyShownTiles(job, ctx, tiles, canvas);

        // The colours are settled from every tile's header, as the band join
        // settles them; a tile that cannot be read fails in the walk below.
        HeaderScan scan = plan->scan;
        ScanTileHeaders(ctx.fs, tiles.kind, tiles.paths, scan);
        ColourPlan colours;
        if (scan.complete(tiles.paths.size())) colours = PlanColours(job, tiles, scan, plan->extent, ctx.note);

        PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
        // Like a picture object that keeps what the last file it read said.
        bool last_tile_progressive = false;
        const std::int64_t n = static_cast<std::int64_t>(tiles.paths.size());
        for (std::int64_t k = 0; k < n; ++k) {
            ctx.progress.TileStarted(ProgressPercent(k, n));
            const std::string& path = tiles.paths[static_cast<std::size_t>(k)];
            const std::vector<std::uint8_t> data = ReadWholeFile(ctx.fs, path);
            if (tiles.kind == TileKind::Jpeg)
                last_tile_progressive = DrawJpegTile(
                    canvas, data, path, walk, job, ctx,
                    colours.tile_colours.empty() ? nullptr : colours.tile_colours[static_cast<std::size_t>(k)]);
            else
                DrawBmpTile(canvas, data, path, walk);
        }
        ctx.progress.Saving();

        OutputFile* const file = plan->file.get();
        const bool progressive =
            job.format == ImageFormat::Jpeg && tiles.kind == TileKind::Jpeg && last_tile_progressive;
        const std::unique_ptr<RowSink> sink =
            MakeRowSink(*file,
                        {job.format, outcome.width, outcome.height, job.quality, progressive, colours.output_profile},
                        DecodingThreads({}), output, ctx.fs);
        sink->WriteRows(canvas.pixels.data(), static_cast<std::ptrdiff_t>(canvas.stride()), canvas.height);
        sink->Finish();
        file->Commit();
        outcome.result = JoinResult::Done;
        outcome.output_file = output;
        return outcome;
    });
}

}  // namespace tavlora::testing

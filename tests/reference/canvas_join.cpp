#include "canvas_join.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/colour_transform.h"
#include "formats/image.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/row_sink.h"
#include "join/colour_plan.h"
#include "join/join_plan.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "platform/join_error.h"
#include "read_whole_file.h"

namespace tavlora::testing {

namespace {

// Decodes a JPEG tile in batches of rows straight onto the canvas, so that
// only a few rows of it are held decoded at a time. Returns whether the file
// has several scans.
// Rows are converted into the output's colours by `colours` (when not null)
// before they are drawn.
bool DrawJpegTile(RgbImage& canvas, const std::vector<std::uint8_t>& data, const std::string& path,
                  PlacementWalk& walk, const JoinContext& ctx, const ColourTransform* colours) {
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
        if (colours) colours->Convert(rows.data(), static_cast<std::ptrdiff_t>(stride), info.width, got);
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
                    canvas, data, path, walk, ctx,
                    colours.tile_colours.empty() ? nullptr : colours.tile_colours[static_cast<std::size_t>(k)]);
            else
                DrawBmpTile(canvas, data, path, walk);
        }
        ctx.progress.Saving();

        const std::unique_ptr<OutputFile> file = ctx.fs.CreateOutput(output);
        const bool progressive =
            job.format == ImageFormat::Jpeg && tiles.kind == TileKind::Jpeg && last_tile_progressive;
        const std::unique_ptr<RowSink> sink =
            MakeRowSink(*file,
                        {job.format, outcome.width, outcome.height, job.quality, progressive, colours.output_profile},
                        DecodingThreads({}), output);
        sink->WriteRows(canvas.pixels.data(), static_cast<std::ptrdiff_t>(canvas.stride()), canvas.height);
        sink->Finish();
        file->Commit();
        outcome.result = JoinResult::Done;
        outcome.output_file = output;
        return outcome;
    });
}

}  // namespace tavlora::testing

#include "join/join.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "codec/stored_texts.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/image.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/row_sink.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "join/tile_list.h"
#include "platform/join_error.h"
#include "platform/path_syntax.h"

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

// The output file, created at its first byte: a band join writes while later
// bands decode, yet a small picture's file is only made after the saving
// notice, as the canvas join makes it.
class OutputAtFirstWrite : public ByteSink {
public:
    OutputAtFirstWrite(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    void Write(const void* data, std::size_t size) override { File().Write(data, size); }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        File().WriteAt(offset, data, size);
    }
    void Commit() { File().Commit(); }

private:
    OutputFile& File() {
        if (!file_) file_ = fs_.CreateOutput(path_);
        return *file_;
    }

    FileSystem& fs_;
    std::string path_;
    std::unique_ptr<OutputFile> file_;
};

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
    if (!ctx.fs.IsDirectory(job.input_folder)) {
        outcome.error = job.input_folder + ": no such folder";
        return outcome;
    }
    if (job.rows < 1 || job.columns < 1)
        throw JoinError(job.input_folder, "rows and columns must be at least 1, not " + std::to_string(job.rows) +
                                           " x " + std::to_string(job.columns));
    if (job.format != ImageFormat::Jpeg && job.format != ImageFormat::Bmp)
        throw JoinError(job.output_name, "unknown output kind " + std::to_string(static_cast<std::int32_t>(job.format)) +
                                             " (0 JPEG, 1 BMP)");

    const TileList tiles = CollectTiles(ctx.fs, ctx.collator, job.input_folder);
    const std::int64_t limit = ReadMaxJoinSide();

    const std::int64_t n = static_cast<std::int64_t>(tiles.paths.size());
    if (n != static_cast<std::int64_t>(job.rows) * job.columns) {
        outcome.result = n == 0 ? JoinResult::NoFiles : JoinResult::WrongCount;
        return outcome;
    }

    // Only the first row's widths and the first column's heights count, so
    // only the headers of the first max(cols, rows) tiles are read here. An
    // empty JPEG file counts as 0 x 0 here and fails later in the walk, where
    // its pixels are needed.
    HeaderScan scan;
    std::vector<TileSize> first;
    for (std::int32_t k = 0; k < std::max(job.columns, job.rows); ++k) {
        const std::string& path = tiles.paths[static_cast<std::size_t>(k)];
        const std::unique_ptr<InputFile> file = ctx.fs.OpenFile(path);
        std::uint8_t first_byte = 0;
        if (tiles.kind == TileKind::Jpeg && file->ReadAt(0, &first_byte, 1) == 0) {
            if (!scan.failure) scan.failure = std::make_exception_ptr(JoinError(path, "empty file, not a JPEG picture"));
            first.push_back({});
            continue;
        }
        const JpegInfo info = ReadTileHeader(*file, tiles.kind, path);
        if (!scan.failure) scan.headers.push_back(info);
        first.push_back({info.width, info.height});
    }
    const Extent extent = CanvasExtent(first, job.columns, job.rows);
    // The fields are 32-bit; sums beyond that are far above the limit anyway.
    outcome.width = Saturated(extent.width);
    outcome.height = Saturated(extent.height);
    if (extent.width >= limit || extent.height >= limit) {
        outcome.result = JoinResult::TooLarge;
        return outcome;
    }

    std::string output = job.output_name;
    if (!HasExtension(output)) output += job.format == ImageFormat::Jpeg ? ".jpg" : ".bmp";
    // A folder or a write-protected file under the output's name fails the
    // join before its first notice, not after all the work.
    output = ctx.fs.OutputName(output);
    if (job.format == ImageFormat::Bmp && !BmpOutputFits(outcome.width, outcome.height))
        throw JoinError(output, "a picture of " + std::to_string(outcome.width) + " x " + std::to_string(outcome.height) +
                                    " pixels does not fit in a BMP file");

    if (ctx.allow_streaming) {
        // Every join goes band by band from the decoders to the output,
        // after the headers of the other tiles have placed them.
        ScanTileHeaders(ctx.fs, tiles.kind, tiles.paths, scan);
        // Like a picture object that keeps what the last file it read said.
        const bool progressive = job.format == ImageFormat::Jpeg && tiles.kind == TileKind::Jpeg &&
                                 scan.complete(tiles.paths.size()) && scan.headers.back().progressive;
        // libjpeg holds every coefficient of a progressive output.
        if (progressive)
            RequireMemory(ProgressiveOutputBytes(outcome.width, outcome.height), AvailableMemory(ctx), output,
                          "the coefficients of a progressive " + std::to_string(outcome.width) + " x " +
                              std::to_string(outcome.height) + " picture");
        OutputAtFirstWrite file(ctx.fs, output);
        const OutputFormat format{job.format, outcome.width, outcome.height, job.quality, progressive};
        const std::unique_ptr<RowSink> sink = MakeRowSink(file, format, DecodingThreads({}), output);
        StreamSettings settings;
        settings.output_memory = RowSinkMemory(format, DecodingThreads({}));
        StreamJoin(job, ctx, tiles, scan, extent, *sink, settings);
        file.Commit();
        outcome.result = JoinResult::Done;
        outcome.output_file = output;
        return outcome;
    }

    const std::uint64_t needed =
        static_cast<std::uint64_t>(outcome.width) * static_cast<std::uint64_t>(outcome.height) * 3;
    RequireMemory(needed, AvailableMemory(ctx), output,
                  "a " + std::to_string(outcome.width) + " x " + std::to_string(outcome.height) + " canvas");
    RgbImage canvas = MakeRgbImage(outcome.width, outcome.height, 255, output);

    PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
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
    const bool progressive = job.format == ImageFormat::Jpeg && tiles.kind == TileKind::Jpeg && last_tile_progressive;
    const std::unique_ptr<RowSink> sink = MakeRowSink(
        *file, {job.format, outcome.width, outcome.height, job.quality, progressive}, DecodingThreads({}), output);
    sink->WriteRows(canvas.pixels.data(), static_cast<std::ptrdiff_t>(canvas.stride()), canvas.height);
    sink->Finish();
    file->Commit();
    outcome.result = JoinResult::Done;
    outcome.output_file = output;
    return outcome;
}

}  // namespace tavlora

#include "join/join.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <vector>

#include "codec/stored_texts.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/row_sink.h"
#include "join/colour_plan.h"
#include "join/join_plan.h"
#include "join/memory_guard.h"
#include "join/tile_decoding.h"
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

// A tile without a pixel, an empty BMP file or a header of no width or no
// height, would take no place in the grid and move the tiles after it:
// refused, naming it, before the first notice. (libjpeg refuses a JPEG header
// of no width or height itself, naming the tile too.)
void RefuseEmptyTile(const FileSystem& fs, const JpegInfo& info, const std::string& path) {
    if (info.width > 0 && info.height > 0) return;
    if (fs.OpenFile(path)->Size() == 0) throw JoinError(path, "empty file, not a BMP picture");
    throw JoinError(path, "empty picture of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                              " pixels");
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

std::optional<JoinPlan> PlanJoin(const JoinJob& job, const JoinContext& ctx, JoinOutcome& outcome) {
    if (!ctx.fs.IsDirectory(job.input_folder)) {
        outcome.result = JoinResult::Error;
        outcome.error_kind = JoinErrorKind::NoFolder;
        outcome.error = JoinError(job.input_folder, ctx.fs.MissingFolderCause(job.input_folder));
        return std::nullopt;
    }
    if (job.rows < 1 || job.columns < 1)
        throw JoinError(job.input_folder, "rows and columns must be at least 1, not " + std::to_string(job.rows) +
                                              " x " + std::to_string(job.columns));
    if (job.format != ImageFormat::Jpeg && job.format != ImageFormat::Bmp)
        throw JoinError(job.output_name, "unknown output kind " + std::to_string(static_cast<std::int32_t>(job.format)) +
                                             " (0 JPEG, 1 BMP)");

    JoinPlan plan;
    plan.tiles = CollectTiles(ctx.fs, ctx.collator, job.input_folder);
    const TileList& tiles = plan.tiles;
    const std::int64_t limit = ReadMaxJoinSide();

    const std::int64_t n = static_cast<std::int64_t>(tiles.paths.size());
    if (n != static_cast<std::int64_t>(job.rows) * job.columns) {
        outcome.result = n == 0 ? JoinResult::NoFiles : JoinResult::WrongCount;
        return std::nullopt;
    }

    // Only the first row's widths and the first column's heights count, so
    // only the headers of the first max(columns, rows) tiles are read here;
    // one that cannot be read fails the join at once.
    HeaderScan& scan = plan.scan;
    std::vector<TileSize> first;
    for (std::int32_t k = 0; k < std::max(job.columns, job.rows); ++k) {
        const std::string& path = tiles.paths[static_cast<std::size_t>(k)];
        JpegIccProfile profile;
        const JpegInfo info = ReadTileHeader(*ctx.fs.OpenFile(path), tiles.kind, path, &profile);
        RefuseEmptyTile(ctx.fs, info, path);
        scan.Add(info, std::move(profile));
        // Upright: a turned photo adds its shown width and height.
        first.push_back(PlacedSize(info, job));
    }
    plan.extent = CanvasExtent(first, job.columns, job.rows);
    // The fields are 32-bit; sums beyond that are far above the limit anyway.
    outcome.width = Saturated(plan.extent.width);
    outcome.height = Saturated(plan.extent.height);
    if (plan.extent.width >= limit || plan.extent.height >= limit) {
        outcome.result = JoinResult::TooLarge;
        return std::nullopt;
    }

    std::string output = job.output_name;
    if (!HasExtension(output)) output += job.format == ImageFormat::Jpeg ? ".jpg" : ".bmp";
    // Whatever refuses the output (a missing folder, a file that may not be
    // replaced, a path too long) fails the join before its first notice,
    // not after all the work: the output file is made here.
    plan.file = ctx.fs.CreateOutput(output);
    plan.output = plan.file->Name();
    if (job.format == ImageFormat::Bmp && !BmpOutputFits(outcome.width, outcome.height))
        throw JoinError(plan.output, "a picture of " + std::to_string(outcome.width) + " x " +
                                         std::to_string(outcome.height) + " pixels does not fit in a BMP file");

    // The headers of the other tiles place them.
    const std::size_t sized = scan.headers.size();
    ScanTileHeaders(ctx.fs, tiles.kind, tiles.paths, scan);
    for (std::size_t k = sized; k < scan.headers.size(); ++k) RefuseEmptyTile(ctx.fs, scan.headers[k], tiles.paths[k]);
    return plan;
}

JoinOutcome CatchJoinFailure(const JoinJob& job, const std::function<JoinOutcome()>& join) {
    JoinOutcome outcome;
    try {
        return join();
    } catch (const JoinError& e) {
        outcome.error = e;
    } catch (const std::bad_alloc&) {
        outcome.error = JoinError(job.output_name, "not enough memory");
    } catch (const std::exception& e) {
        outcome.error = JoinError("", e.what());
    } catch (...) {
        outcome.error = JoinError(job.input_folder, "the join failed for an unknown reason");
    }
    outcome.result = JoinResult::Error;
    outcome.error_kind = JoinErrorKind::Failed;
    return outcome;
}

JoinOutcome JoinImages(const JoinJob& job, const JoinContext& ctx) {
    return CatchJoinFailure(job, [&] {
        JoinOutcome outcome;
        std::optional<JoinPlan> plan = PlanJoin(job, ctx, outcome);
        if (!plan) return outcome;
        const std::string& output = plan->output;
        // Every join goes band by band from the decoders to the output.
        // Like a picture object that keeps what the last file it read said.
        const bool progressive = job.format == ImageFormat::Jpeg && plan->tiles.kind == TileKind::Jpeg &&
                                 plan->scan.complete(plan->tiles.paths.size()) &&
                                 plan->scan.headers.back().progressive;
        const unsigned threads = DecodingThreads({});
        // A progressive output holds coefficients of the whole picture from
        // the moment its encoder is made: libjpeg's one pass all of them,
        // the progressive encoder their DC values.
        if (progressive)
            RequireMemory(RowSinkMemory({job.format, outcome.width, outcome.height, job.quality, true}, threads),
                          AvailableMemory(ctx), output,
                          "the coefficients of a progressive " + std::to_string(outcome.width) + " x " +
                              std::to_string(outcome.height) + " picture");
        ColourPlan colours;
        if (plan->scan.complete(plan->tiles.paths.size()))
            colours = PlanColours(job, plan->tiles, plan->scan, plan->extent, ctx.note);
        OutputFormat format{job.format, outcome.width, outcome.height, job.quality, progressive,
                            colours.output_profile, plan->tiles.kind == TileKind::Bmp};
        if (plan->scan.complete(plan->tiles.paths.size()))
            format.cheap_from_row = DecodedAheadFrom(Place(job, plan->scan.headers),
                                                     Orientations(job, plan->scan.headers), plan->extent);
        const std::unique_ptr<RowSink> sink = MakeRowSink(*plan->file, format, threads, output, ctx.fs);
        StreamSettings settings;
        settings.output_memory = RowSinkMemory(format, threads);
        settings.tile_colours = colours.tile_colours;
        StreamJoin(job, ctx, plan->tiles, plan->scan, plan->extent, *sink, settings);
        plan->file->Commit();
        outcome.result = JoinResult::Done;
        outcome.output_file = output;
        return outcome;
    });
}

}  // namespace tavlora

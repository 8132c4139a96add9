#include "join/stream_join.h"

#include <algorithm>
#include <thread>

#include "formats/bmp/bmp_reader.h"
#include "formats/upright.h"
#include "join/band_joiner.h"
#include "join/memory_guard.h"
#include "join/tile_decoding.h"
#include "platform/join_error.h"

namespace tavlora {

namespace {

// The scan stopped at a tile: the walk decodes the tiles before it one by
// one, posting their notices, and then meets it.
void WalkToTheFailure(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const HeaderScan& scan,
                      Extent picture) {
    // The pixels go nowhere: decoded as stored, and a turned tile that shows
    // at all is decoded whole, as the join would.
    std::vector<std::int32_t> shown = ShownRows(Place(job, scan.headers), picture);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] > 0 && !UprightInStoredOrder(PlacedOrientation(scan.headers[k], job)))
            shown[k] = scan.headers[k].height;
    }
    TileDecoding decoding(ctx, job.output_name, tiles, scan.headers, std::vector<std::uint8_t>(scan.headers.size(), 1), 1,
                          std::move(shown), {});
    const auto n = static_cast<std::int64_t>(tiles.paths.size());
    for (std::int64_t k = 0; k < decoding.count(); ++k) {
        ctx.progress.TileStarted(ProgressPercent(k, n));
        if (decoding.header(k).width <= 0 || decoding.header(k).height <= 0 || decoding.shown_rows(k) == 0) continue;
        // One tile at a time: a progressive one holds its coefficients while rewritten.
        if (tiles.kind == TileKind::Jpeg) RequireTileMemory(decoding.header(k), AvailableMemory(ctx), decoding.path(k));
        decoding.Finish(k);
    }
    ctx.progress.TileStarted(ProgressPercent(decoding.count(), n));
    std::rethrow_exception(scan.failure);
}

}  // namespace

JpegInfo ReadTileHeader(InputFile& file, TileKind kind, const std::string& path, JpegIccProfile* icc_profile) {
    if (icc_profile) *icc_profile = {};
    if (kind == TileKind::Jpeg) {
        const JpegInfo info = ReadJpegInfo(file, path, icc_profile);
        // Grey and CMYK tiles keep their own rules; only colour tiles' profiles count.
        if (icc_profile && info.components != 3) *icc_profile = {};
        return info;
    }
    const TileSize size = ReadBmpInfo(file, path);
    return {size.width, size.height, 3, false};
}

int PlacedOrientation(const JpegInfo& header, const JoinJob& job) {
    return job.orientation == TileOrientation::Upright ? header.orientation : 1;
}

TileSize PlacedSize(const JpegInfo& header, const JoinJob& job) {
    return UprightSize({header.width, header.height}, PlacedOrientation(header, job));
}

void HeaderScan::Add(const JpegInfo& header, JpegIccProfile found) {
    headers.push_back(header);
    std::vector<std::uint8_t>& profile = found.bytes;
    if (profile.empty()) {
        profile_of.push_back(found.broken ? kBrokenProfile : kNoProfile);
        return;
    }
    // Tiles of one camera carry one profile: each is kept once.
    const auto same = std::find(profiles.begin(), profiles.end(), profile);
    if (same != profiles.end()) {
        profile_of.push_back(static_cast<std::int32_t>(same - profiles.begin()));
        return;
    }
    profile_of.push_back(static_cast<std::int32_t>(profiles.size()));
    profiles.push_back(std::move(profile));
}

void ScanTileHeaders(const FileSystem& fs, TileKind kind, std::span<const std::string> paths, HeaderScan& scan) {
    while (!scan.failure && scan.headers.size() < paths.size()) {
        try {
            const std::string& path = paths[scan.headers.size()];
            JpegIccProfile profile;
            const JpegInfo info = ReadTileHeader(*fs.OpenFile(path), kind, path, &profile);
            scan.Add(info, std::move(profile));
        } catch (const JoinError&) {
            scan.failure = std::current_exception();
        }
    }
}

unsigned DecodingThreads(const StreamSettings& settings) {
    return settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
}

void StreamJoin(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const HeaderScan& scan,
                Extent picture, RowSink& sink, const StreamSettings& settings) {
    if (!scan.complete(tiles.paths.size())) WalkToTheFailure(job, ctx, tiles, scan, picture);
    BandJoiner joiner(job, ctx, tiles, scan.headers, picture, sink, settings);
    joiner.Run();
}

}  // namespace tavlora

#include "join/memory_guard.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/colour_memo.h"
#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "join/scratch_space.h"
#include "join/turned_tile.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Sizes under a gigabyte in megabytes, so that a refusal never reads
// "0.0 GB needed".
std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1000000000u) return Megabytes(bytes);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

std::uint64_t Side(std::int64_t side) { return static_cast<std::uint64_t>(std::max<std::int64_t>(side, 0)); }

// A JPEG decoder reading a tile row by row: the reader's input buffer,
// libjpeg's own state whatever the width (its pools, Huffman and colour
// tables: measured at 28 to 31 KB a decoder), its row buffers (a few MCU
// rows of every component, with the context rows of fancy upsampling) and
// the reader's own batch of converted rows. A row of thousands of small
// tiles holds mostly the fixed parts.
std::uint64_t DecoderBytes(const JpegInfo& info) {
    constexpr std::uint64_t kInputBuffer = 64u << 10, kLibjpegState = 40u << 10;
    const std::uint64_t padded = (Side(info.width) + 15) / 16 * 16;
    return kInputBuffer + kLibjpegState + padded * static_cast<std::uint64_t>(info.components) * 16u * 4u +
           Side(info.width) * 4u * 16u;
}

// A rewritten progressive tile: the same coefficients in one sequential
// scan with the standard Huffman tables, on photos about a tenth larger
// than the progressive file; a quarter more leaves room.
std::uint64_t SequentialBytes(const BandJoinTile& tile) { return tile.file_bytes + tile.file_bytes / 4; }

// A rewritten progressive tile is decoded from the scratch space like a
// baseline tile from its file: it holds its decoder and its file's list of
// chunks.
std::uint64_t OpenBytes(const BandJoinTile& tile, std::int32_t band_rows) {
    if (tile.bmp) return BmpTileReaderBytes(tile.info.width, tile.info.height, band_rows);
    std::uint64_t bytes = DecoderBytes(tile.info);
    if (tile.info.progressive)
        bytes += tile.keeps_coefficients ? CoefficientBytes(tile.info) : ScratchSpace::ListBytes(SequentialBytes(tile));
    if (tile.colour_memo) bytes += ColourMemo::MemoryBytes(tile.place.size.width);
    return bytes;
}

bool Fits(std::uint64_t needed, std::uint64_t available) {
    return needed <= available && available - needed >= kMemoryMargin;
}

}  // namespace

void RequireMemory(std::uint64_t needed, std::uint64_t available, const std::string& path, const std::string& what) {
    if (Fits(needed, available)) return;
    throw JoinError(path, "not enough memory for " + what + " (" + SizeText(needed + kMemoryMargin) + " needed, " +
                              SizeText(available) + " available)");
}

void RequireTileMemory(const JpegInfo& info, std::uint64_t available, const std::string& path) {
    if (!info.progressive) return;
    RequireMemory(CoefficientBytes(info), available, path,
                  "decoding a progressive picture of " + std::to_string(info.width) + " x " +
                      std::to_string(info.height) + " pixels");
}

BandJoinMemory BandJoinMemoryOf(std::span<const BandJoinTile> tiles, Extent picture, std::int32_t band_rows,
                                std::int32_t window, std::int32_t rewrites, unsigned threads, std::uint64_t output,
                                std::int32_t stagers) {
    BandJoinMemory memory;
    memory.output = output;
    const std::uint64_t stride = Side(picture.width) * 3u;
    const std::int64_t band_count = picture.width > 0 ? (picture.height + band_rows - 1) / band_rows : 0;
    if (band_count > 0) memory.bands = static_cast<std::uint64_t>(window) * stride * static_cast<std::uint64_t>(band_rows);

    // Tiles open while band s is the next to be written: those whose bands
    // meet s .. s + window - 1. A tile that shows nowhere is never opened.
    std::vector<std::uint64_t> change(static_cast<std::size_t>(band_count) + 1, 0);
    std::vector<std::uint64_t> ends(static_cast<std::size_t>(band_count) + 1, 0);
    // Likewise the turned tiles open, which hold a working buffer each.
    std::vector<std::int64_t> turned_change(static_cast<std::size_t>(band_count) + 1, 0);
    std::uint64_t largest_turning = 0;
    std::uint64_t widest = 0;
    std::vector<std::uint64_t> rewrite_costs;
    std::vector<std::uint64_t> staging_costs;
    for (const BandJoinTile& tile : tiles) {
        const PlacedTile& p = tile.place;
        if (p.size.width <= 0 || p.size.height <= 0 || band_count == 0) continue;
        const std::int64_t top = p.origin.y, bottom = p.origin.y + p.size.height;
        const bool shows = p.origin.x < picture.width && p.origin.x + p.size.width > 0 && top < picture.height &&
                           bottom > 0;
        if (!shows) continue;
        widest = std::max(widest, Side(p.size.width));
        const std::uint64_t cost = OpenBytes(tile, band_rows);
        if (tile.info.progressive && !tile.bmp && !tile.keeps_coefficients) rewrite_costs.push_back(SequentialRewriteBytes(tile.info));
        if (tile.turned) staging_costs.push_back(cost);
        const std::int64_t first = std::max<std::int64_t>(top, 0) / band_rows;
        const std::int64_t last = (std::min(bottom, picture.height) - 1) / band_rows;
        const auto opens = static_cast<std::size_t>(std::max<std::int64_t>(first - window + 1, 0));
        change[opens] += cost;
        ends[static_cast<std::size_t>(last + 1)] += cost;
        if (tile.turned) {
            ++turned_change[opens];
            --turned_change[static_cast<std::size_t>(last + 1)];
            largest_turning = std::max(largest_turning, TurnedTile::MemoryBytes({tile.info.width, tile.info.height}));
        }
    }
    std::uint64_t open = 0;
    std::int64_t turned_open = 0, most_turned_open = 0;
    for (std::int64_t s = 0; s < band_count; ++s) {
        open = open + change[static_cast<std::size_t>(s)] - ends[static_cast<std::size_t>(s)];
        memory.open_tiles = std::max(memory.open_tiles, open);
        turned_open += turned_change[static_cast<std::size_t>(s)];
        most_turned_open = std::max(most_turned_open, turned_open);
    }
    // Each decoding thread may decode a tile cut at the right edge aside, a
    // band of rows at a time.
    memory.open_tiles += static_cast<std::uint64_t>(threads) * 2u * widest * 3u * static_cast<std::uint64_t>(band_rows);

    std::sort(rewrite_costs.begin(), rewrite_costs.end(), std::greater<>());
    for (std::size_t i = 0; i < rewrite_costs.size() && i < static_cast<std::size_t>(rewrites); ++i)
        memory.rewriting += rewrite_costs[i];
    std::sort(staging_costs.begin(), staging_costs.end(), std::greater<>());
    std::int64_t turning_ahead = 0;
    for (std::size_t i = 0; i < staging_costs.size() && i < static_cast<std::size_t>(std::max(stagers, 0)); ++i) {
        memory.staging += staging_costs[i];
        ++turning_ahead;
    }
    memory.turning = static_cast<std::uint64_t>(most_turned_open + turning_ahead) * largest_turning;
    return memory;
}

std::int32_t MostStagers(std::span<const BandJoinTile> tiles, unsigned threads) {
    const auto turned = std::count_if(tiles.begin(), tiles.end(), [](const BandJoinTile& t) { return t.turned; });
    return static_cast<std::int32_t>(std::min<std::int64_t>(turned, threads > 1 ? threads - 1 : 0));
}

BandJoinPlan PlanBandJoin(std::span<const BandJoinTile> tiles, Extent picture, std::int32_t band_rows,
                          std::int32_t max_window, unsigned threads, std::uint64_t output, std::uint64_t available,
                          const std::string& output_path) {
    const auto progressive = std::count_if(tiles.begin(), tiles.end(),
                                           [](const BandJoinTile& t) { return t.info.progressive && !t.bmp && !t.keeps_coefficients; });
    const std::int64_t band_count = picture.width > 0 ? (picture.height + band_rows - 1) / band_rows : 0;
    BandJoinPlan plan;
    // More buffers than bands would never be used.
    plan.window = static_cast<std::int32_t>(std::clamp<std::int64_t>(band_count, 1, std::max(max_window, 1)));
    plan.rewrites = static_cast<std::int32_t>(std::clamp<std::int64_t>(progressive, 1, std::max(threads, 1u)));
    plan.stagers = MostStagers(tiles, threads);
    for (;;) {
        plan.memory =
            BandJoinMemoryOf(tiles, picture, band_rows, plan.window, plan.rewrites, threads, output, plan.stagers);
        if (Fits(plan.memory.total(), available)) return plan;
        if (plan.stagers > 0) {
            --plan.stagers;
        } else if (plan.rewrites > 1) {
            --plan.rewrites;
        } else if (plan.window > 1) {
            --plan.window;
        } else {
            const BandJoinMemory& m = plan.memory;
            RequireMemory(m.total(), available, output_path,
                          "joining " + std::to_string(tiles.size()) + " tiles band by band: " + Megabytes(m.bands) +
                              " of bands, " + Megabytes(m.open_tiles) + " for the open tiles, " +
                              Megabytes(m.rewriting) + " for rewriting progressive tiles, " +
                              (m.turning ? Megabytes(m.turning) + " for turning photos upright, " : std::string()) +
                              Megabytes(m.output) + " for the output");
        }
    }
}

}  // namespace tavlora

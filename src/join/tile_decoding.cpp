/*
 * Gives the tiles of a join as upright rows in the output's colours, after working out where each
 * tile lies and how much of it shows. A tile is opened, read from its top with rows_read marking
 * the place, and then finished, which releases what it held. Tiles whose upright rows do not
 * follow the stored order pass through a scratch file first, and progressive JPEGs are usually
 * rewritten before they are decoded. Each tile has its own state, while the file, scratch and
 * buffer pools and the rewrite counters are shared.
 */
#include "join/tile_decoding.h"

#include <algorithm>

#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "formats/upright.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "platform/join_error.h"
#include "platform/system_memory.h"

namespace tavlora {

// The walk gets only a size each time and carries the position itself, so the headers must come in
// list order.
std::vector<PlacedTile> Place(const JoinJob& job, const std::vector<JpegInfo>& headers) {
    PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
    std::vector<PlacedTile> placed;
    placed.reserve(headers.size());
    for (const JpegInfo& h : headers) {
        // Upright: a turned photo takes its shown width and height.
        const TileSize size = PlacedSize(h, job);
        placed.push_back({walk.Place(size), size});
    }
    return placed;
}

std::vector<std::uint8_t> Orientations(const JoinJob& job, const std::vector<JpegInfo>& headers) {
    std::vector<std::uint8_t> orientations;
    orientations.reserve(headers.size());
    for (const JpegInfo& h : headers) orientations.push_back(static_cast<std::uint8_t>(PlacedOrientation(h, job)));
    return orientations;
}

std::int32_t DecodedAheadFrom(const std::vector<PlacedTile>& placed, const std::vector<std::uint8_t>& orientations,
                              Extent picture) {
    std::int64_t from = 0;
    bool bottom_covered = false;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const PlacedTile& p = placed[k];
        const std::int64_t top = p.origin.y, bottom = std::int64_t{p.origin.y} + p.size.height;
        const bool shows = p.size.width > 0 && p.size.height > 0 && p.origin.x < picture.width &&
                           std::int64_t{p.origin.x} + p.size.width > 0 && top < picture.height && bottom > 0;
        if (!shows) continue;
        const std::int64_t end = std::min<std::int64_t>(bottom, picture.height);
        // A streaming tile needs its decoder down to its last shown row, a turned one only until
        // it is opened at its top. In a picture 1000 rows high, a streaming tile over rows 0 to
        // 599 above a turned one over 600 to 999 gives 600; with the two exchanged the result is
        // 1000.
        if (UprightInStoredOrder(orientations[k])) {
            from = std::max(from, end);
        } else {
            from = std::max(from, std::max<std::int64_t>(top, 0));
            bottom_covered = bottom_covered || end == picture.height;
        }
    }
    // White rows at the bottom cost nothing, but bands there are no reason
    // to change how the rows are compressed.
    if (!bottom_covered) return picture.height;
    return static_cast<std::int32_t>(std::min<std::int64_t>(from, picture.height));
}

bool ConvertsThroughMemo(const ColourTransform& transform, TileSize upright) {
    // Multiplied in 64 bits, since 50000 x 50000 pixels would already overflow 32.
    return !transform.table_driven() &&
           static_cast<std::int64_t>(upright.width) * upright.height >= std::int64_t{ColourMemo::kSlots};
}

std::vector<std::int32_t> ShownRows(const std::vector<PlacedTile>& placed, Extent picture) {
    std::vector<std::int32_t> shown;
    for (const PlacedTile& p : placed) {
        const bool shows = p.origin.x < picture.width && p.origin.x + p.size.width > 0 &&
                           p.origin.y < picture.height && p.origin.y + p.size.height > 0;
        // A tile 300 rows high placed at row 900 of a 1000-row picture gives 100. One that starts
        // at row -50 gives its full 300, because the rows above the picture must still be decoded
        // to reach those below them.
        shown.push_back(shows ? static_cast<std::int32_t>(std::min<std::int64_t>(p.size.height,
                                                                                 picture.height - p.origin.y))
                              : 0);
    }
    return shown;
}

// The context, tiles, headers and the array behind `colours` are not copied and must outlive this
// object. `output` is used for rewritten_ before it is moved into scratches_, which relies on the
// order in which the members are declared.
TileDecoding::TileDecoding(const JoinContext& ctx, std::string output, const TileList& tiles, const std::vector<JpegInfo>& headers,
                           std::vector<std::uint8_t> orientations, std::int32_t rewrites,
                           std::vector<std::int32_t> shown_rows, std::vector<bool> cut_short,
                           std::span<const ColourTransform* const> colours)
    : ctx_(ctx),
      tiles_(tiles),
      headers_(headers),
      orientations_(std::move(orientations)),
      shown_rows_(std::move(shown_rows)),
      cut_short_(std::move(cut_short)),
      colours_(colours),
      files_(ctx.fs, OpenFileBudget()),
      rewritten_(ctx.fs, output),
      scratches_(ctx.fs, std::move(output)),
      open_(headers.size()),
      rewrites_free_(rewrites),
      rewrites_left_(0) {
    if (tiles.kind != TileKind::Jpeg) return;
    // Counts the tiles that will take a RewriteSlot, so the conditions must match those in Open
    // and OpenProgressive. With a count too high, the last slot would never see zero and the
    // memory would not be given back.
    for (std::size_t k = 0; k < headers.size(); ++k)
        if (headers[k].progressive && shown_rows_[k] > 0 && (cut_short_.empty() || !cut_short_[k])) ++rewrites_left_;
}

void TileDecoding::Open(std::int64_t k) {
    if (shown_rows(k) == 0) return;
    OpenTile& t = tile(k);
    const JpegInfo& header = headers_[static_cast<std::size_t>(k)];
    TileSize now;
    if (tiles_.kind == TileKind::Jpeg) {
        if (header.progressive) OpenProgressive(k);
        else t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
        now = {t.jpeg->info().width, t.jpeg->info().height};
    } else {
        t.bmp = std::make_unique<BmpTileReader>(files_.Open(path(k)), path(k));
        now = t.bmp->size();
    }
    // The headers were read before the join started; a file replaced
    // since then must not put a tile of another size into the picture.
    if (now.width != header.width || now.height != header.height)
        throw JoinError(path(k), "the file changed during the join: now " + std::to_string(now.width) + " x " +
                                     std::to_string(now.height) + " pixels, before " +
                                     std::to_string(header.width) + " x " + std::to_string(header.height));
    // An empty span or a null entry leaves the tile's colours as they are.
    if (!colours_.empty() && colours_[static_cast<std::size_t>(k)]) {
        const TileSize upright = UprightSize({header.width, header.height}, orientation(k));
        const ColourTransform& transform = *colours_[static_cast<std::size_t>(k)];
        if (ConvertsThroughMemo(transform, upright)) t.colour_memo = std::make_unique<ColourMemo>(transform);
    }
    // Turning decodes the whole tile, so it waits until the size is known to match. The scratch
    // file takes unconverted pixels; Read converts them later.
    if (!UprightInStoredOrder(orientation(k))) Turn(k);
}

// The tile must be open. Each call goes on from rows_read, so a tile's calls must come in order
// and one at a time.
void TileDecoding::Read(std::int64_t k, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    OpenTile& t = tile(k);
    if (t.turned) {
        t.turned->Read(t.rows_read, dest, stride, count);
    } else if (t.jpeg) {
        const std::int32_t got = t.jpeg->ReadRows(dest, stride, count);
        if (got != count)
            throw JoinError(path(k), "the JPEG decoder stopped after " + std::to_string(t.rows_read + got) +
                                         " rows");
        // Orientation 2 keeps the order of the rows and only swaps left and right, so it is
        // mirrored in place without a scratch file.
        if (orientation(k) == 2) MirrorRows(dest, stride, t.jpeg->info().width, count);
    } else {
        t.bmp->ReadRows(dest, stride, count);
    }
    if (!colours_.empty() && colours_[static_cast<std::size_t>(k)]) {
        const JpegInfo& stored = header(k);
        // The rows in dest are upright by now: a stored 4000 x 3000 photo with orientation 6 has
        // rows of 3000 pixels.
        const std::int32_t width = UprightSize({stored.width, stored.height}, orientation(k)).width;
        if (t.colour_memo)
            t.colour_memo->Convert(dest, stride, width, count);
        else
            colours_[static_cast<std::size_t>(k)]->Convert(dest, stride, width, count);
    }
    t.rows_read += count;
}

void TileDecoding::Finish(std::int64_t k) {
    OpenTile& t = tile(k);
    // Also covers a tile from which no band was read. One that shows nowhere stays unopened, and
    // the steps below then find nothing to do. A second call for the same tile would open it
    // again.
    if (!t.jpeg && !t.bmp && !t.turned) Open(k);
    const JpegInfo& header = headers_[static_cast<std::size_t>(k)];
    const std::int32_t shown = shown_rows(k);
    // A turned tile has read all its stored rows.
    if (!t.turned && t.rows_read < shown) {
        // Only unturned tiles get here, so the stored width is also the upright one. The rows are
        // thrown away: with 100 shown and 40 read, Read is called for 32 and then 28.
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(header.width) * 3 * kBandRows);
        while (t.rows_read < shown)
            Read(k, scratch.data(), static_cast<std::ptrdiff_t>(header.width) * 3,
                 std::min(kBandRows, shown - t.rows_read));
    }
    // A decoder stopped early by the picture's edge has rows left and cannot be finished. A turned
    // tile's decoder is already gone.
    if (t.jpeg && shown == header.height) t.jpeg->Finish();
    t.jpeg.reset();
    t.bmp.reset();
    // Must go before the scratch file is given back, as it refers to that file.
    t.turned.reset();
    t.colour_memo.reset();
    if (t.scratch) scratches_.Give(std::move(t.scratch));
    t.finished = true;
}

void TileDecoding::Turn(std::int64_t k) {
    OpenTile& t = tile(k);
    const JpegInfo& info = t.jpeg->info();
    std::int32_t given = 0;
    // The decoder may give fewer rows than asked, so this repeats until the strip is full. No rows
    // at all means it has stopped, and without the throw the loop would not end.
    const auto read_stored = [&](std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
        for (std::int32_t done = 0; done < count;) {
            const std::int32_t got = t.jpeg->ReadRows(dest + stride * done, stride, count - done);
            if (got == 0)
                throw JoinError(path(k), "the JPEG decoder stopped after " + std::to_string(given) + " rows");
            done += got;
            given += got;
        }
    };
    t.scratch = scratches_.Take();
    t.turned = std::make_unique<TurnedTile>(*t.scratch, buffers_, TileSize{info.width, info.height}, orientation(k),
                                            read_stored, path(k));
    // The constructor above has read every stored row, even those the picture cuts off. From here
    // on t.turned alone marks the tile as open.
    t.jpeg->Finish();
    t.jpeg.reset();
}

class TileDecoding::RewriteSlot {
public:
    explicit RewriteSlot(TileDecoding& owner) : owner_(owner) {
        std::unique_lock lock(owner_.rewrite_mutex_);
        // With two rewrites allowed, a third thread sleeps here until a destructor raises the
        // count from 0 to 1.
        owner_.rewrite_freed_.wait(lock, [this] { return owner_.rewrites_free_ > 0; });
        --owner_.rewrites_free_;
    }
    ~RewriteSlot() {
        bool last = false;
        {
            // Both counters change under one lock, so just one slot sees rewrites_left_ reach
            // zero. This also runs when a rewrite throws.
            const std::lock_guard lock(owner_.rewrite_mutex_);
            ++owner_.rewrites_free_;
            last = --owner_.rewrites_left_ == 0;
        }
        owner_.rewrite_freed_.notify_one();
        if (last) ReturnFreedMemory();
    }
    RewriteSlot(const RewriteSlot&) = delete;
    RewriteSlot& operator=(const RewriteSlot&) = delete;

private:
    TileDecoding& owner_;
};

void TileDecoding::OpenProgressive(std::int64_t k) {
    OpenTile& t = tile(k);
    // Known before the join to be cut short: counted with its
    // coefficients, and a rewrite would only fail.
    if (!cut_short_.empty() && cut_short_[static_cast<std::size_t>(k)]) {
        t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
        return;
    }
    std::unique_ptr<ScratchFile> sequential = rewritten_.Take();
    bool rewritten = false;
    {
        // The slot lives only for this block, so another tile may start its rewrite while this one
        // goes on to be decoded.
        const RewriteSlot slot(*this);
        rewritten = RewriteAsSequential(*ctx_.fs.OpenFile(path(k)), *sequential).has_value();
    }
    if (rewritten) {
        t.jpeg = std::make_unique<JpegTileDecoder>(std::move(sequential), path(k));
        return;
    }
    // Without a rewrite the decoder holds all coefficients until the tile is finished, so memory
    // is checked before it is created.
    RequireTileMemory(header(k), AvailableMemory(ctx_), path(k));
    t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
}

}  // namespace tavlora

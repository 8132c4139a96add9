/*
 * Hands out the steps of a banded join from state that is kept up to date as work is reported, not
 * by searching the tiles. The constructor finds the bands that each tile crosses and offers the
 * first steps; NextStep takes from a band's ready set, and Done frees the tile and offers what has
 * become possible. Written moves next_write_ on, which slides the window of open bands that
 * NextStep looks through. A step handed out must come back through Done or
 * DoneDecodingTheWholeTile, else its band never completes and the window stops there.
 */
#include "join/band_schedule.h"

#include <algorithm>
#include <utility>

namespace tavlora {

// The band count rounds up: 100 rows in bands of 32 give (100 + 31) / 32 = 4 bands, the last of 4
// rows. band_rows must be above zero. At least one band may be open, since with none NextStep
// would reach no band at all.
BandSchedule::BandSchedule(Extent picture, std::vector<PlacedTile> tiles, std::int32_t band_rows,
                           std::int32_t max_open_bands)
    : picture_(picture),
      band_rows_(band_rows),
      band_count_(picture.width > 0 ? (picture.height + band_rows - 1) / band_rows : 0),
      max_open_bands_(std::max(max_open_bands, 1)) {
    bands_.resize(static_cast<std::size_t>(band_count_));
    tiles_.reserve(tiles.size());
    for (const PlacedTile& place : tiles) {
        const auto k = static_cast<std::int64_t>(tiles_.size());
        TileState t;
        t.place = place;
        const std::int64_t left = place.origin.x;
        const std::int64_t top = place.origin.y;
        const std::int64_t right = left + place.size.width;
        const std::int64_t bottom = top + place.size.height;
        const bool has_steps = place.size.width > 0 && place.size.height > 0;
        const bool shows = has_steps && left < picture.width && right > 0 && top < picture.height && bottom > 0;
        if (shows) {
            // With bands of 16 rows, a tile at row -10 that is 50 high ends at row 40 and crosses
            // bands 0 to 39 / 16 = 2. The minus one keeps a tile that ends exactly on a band's
            // edge out of the next band.
            t.first_band = std::max<std::int64_t>(top, 0) / band_rows;
            t.last_band = (std::min(bottom, picture.height) - 1) / band_rows;
            for (std::int64_t b = t.first_band; b <= t.last_band; ++b) {
                bands_[static_cast<std::size_t>(b)].tiles.push_back(k);
                ++bands_[static_cast<std::size_t>(b)].steps_left;
            }
            t.next_band = t.first_band;
        } else if (has_steps) {
            // A tile above the picture goes with band 0, one below it with the last band. Without
            // bands the key is -1, which NextStep still finds due, as its open_end - 1 is then -1
            // too.
            const std::int64_t key =
                band_count_ == 0 ? kNoBand : std::clamp<std::int64_t>(top / band_rows, 0, band_count_ - 1);
            hidden_.push_back({key, k});
        }
        // A tile without pixels starts finished and stays out of tiles_left_, since no step would
        // ever count it down.
        t.finished = !has_steps;
        if (has_steps) {
            ++tiles_left_;
            work_total_ += static_cast<__int128>(place.size.width) * place.size.height;
        }
        tiles_.push_back(t);
    }
    std::sort(hidden_.begin(), hidden_.end());
    for (std::int64_t b = 0; b < band_count_; ++b) {
        // Coverage comes before the offers, because OfferStep reads in_list_order. Only tiles that
        // start in this band are offered here; Done offers them in their later bands.
        FindCoverage(b);
        for (const std::int64_t k : bands_[static_cast<std::size_t>(b)].tiles)
            if (tiles_[static_cast<std::size_t>(k)].first_band == b) OfferStep(k, b);
    }
}

// Row by row, the tiles' spans in the row, sorted, show a gap (the band needs
// its white fill) or an overlap (its tiles must keep the walk's order). A
// band has at most band_rows_ rows, so this stays linear in its tiles.
void BandSchedule::FindCoverage(std::int64_t band) {
    BandState& state = bands_[static_cast<std::size_t>(band)];
    bool gap = false;
    bool overlap = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(state.tiles.size());
    for (std::int64_t row = BandTop(band); row < BandTop(band) + BandRows(band) && !overlap; ++row) {
        spans.clear();
        for (const std::int64_t k : state.tiles) {
            const PlacedTile& p = tiles_[static_cast<std::size_t>(k)].place;
            if (p.origin.y <= row && row < p.origin.y + p.size.height)
                spans.emplace_back(std::max<std::int64_t>(p.origin.x, 0),
                                   std::min<std::int64_t>(p.origin.x + p.size.width, picture_.width));
        }
        std::sort(spans.begin(), spans.end());
        std::int64_t reached = 0;
        for (const auto& [from, to] : spans) {
            // In a picture 100 wide, spans 0-60 and 50-100 overlap (50 < 60), while 0-40 and
            // 50-100 leave a gap (50 > 40).
            if (from < reached) overlap = true;
            if (from > reached) gap = true;
            reached = std::max(reached, to);
        }
        if (reached < picture_.width) gap = true;
    }
    state.in_list_order = overlap;
    // An overlap asks for the fill by itself, because the row loop stops at the first one and may
    // not have seen a gap further down.
    state.needs_fill = overlap || gap;
}

std::int32_t BandSchedule::BandRows(std::int64_t band) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(band_rows_, picture_.height - BandTop(band)));
}

// A step needs the tile to have reached the band and, where tiles overlap, its turn there. Either
// may come last, so callers offer at both moments and an offer made too early is simply dropped.
void BandSchedule::OfferStep(std::int64_t tile, std::int64_t band) {
    const TileState& t = tiles_[static_cast<std::size_t>(tile)];
    if (t.busy || t.finished || t.next_band != band) return;
    BandState& b = bands_[static_cast<std::size_t>(band)];
    if (b.in_list_order && (b.next_in_order >= b.tiles.size() || b.tiles[b.next_in_order] != tile)) return;
    b.ready.insert(tile);
}

BandStep BandSchedule::MakeStep(std::int64_t tile, std::int64_t band) {
    TileState& t = tiles_[static_cast<std::size_t>(tile)];
    BandStep step;
    step.kind = BandStep::kDecode;
    step.tile = tile;
    step.band = band;
    step.opens = band == kNoBand || band == t.first_band;
    step.finishes = band == kNoBand || band == t.last_band;
    if (band != kNoBand) {
        const std::int64_t top = std::max(t.place.origin.y, BandTop(band));
        const std::int64_t bottom = std::min<std::int64_t>(t.place.origin.y + t.place.size.height,
                                                           BandTop(band) + BandRows(band));
        // For the tile at row -10, 50 high, band 0 gives first_row 10 and 16 rows, and band 2
        // gives first_row 42 and 8 rows.
        step.first_row = static_cast<std::int32_t>(top - t.place.origin.y);
        step.rows = static_cast<std::int32_t>(bottom - top);
    }
    t.busy = true;
    return step;
}

std::optional<BandStep> BandSchedule::NextStep() {
    const std::int64_t open_end = std::min<std::int64_t>(next_write_ + max_open_bands_, band_count_);
    const auto hidden_due = [&](std::int64_t band) {
        return hidden_next_ < hidden_.size() && hidden_[hidden_next_].key_band <= band;
    };
    for (std::int64_t b = next_write_; b < open_end; ++b) {
        BandState& band = bands_[static_cast<std::size_t>(b)];
        if (band.needs_fill && !band.fill_handed) {
            band.fill_handed = true;
            BandStep fill;
            fill.kind = BandStep::kFill;
            fill.band = b;
            return fill;
        }
        // A tile's rows written before the fill is done would be painted over. Later bands are
        // still searched, so other callers find work meanwhile.
        if (band.needs_fill && !band.filled) continue;
        if (!band.ready.empty()) {
            const std::int64_t k = *band.ready.begin();
            band.ready.erase(band.ready.begin());
            return MakeStep(k, b);
        }
        if (hidden_due(b)) return MakeStep(hidden_[hidden_next_++].tile, kNoBand);
    }
    // Tiles whose band waits for its fill, or was written before they were
    // handed out, or of a picture without bands.
    if (hidden_due(open_end - 1)) return MakeStep(hidden_[hidden_next_++].tile, kNoBand);
    return std::nullopt;
}

void BandSchedule::Done(const BandStep& step) {
    if (step.kind == BandStep::kFill) {
        bands_[static_cast<std::size_t>(step.band)].filled = true;
        return;
    }
    TileState& t = tiles_[static_cast<std::size_t>(step.tile)];
    t.busy = false;
    // The last step also counts the rows that never show, so that the work done can reach
    // work_total_. A tile of 50 rows in a picture of 40, with bands of 16, counts 16, 16 and then
    // 50 - 32 = 18.
    const std::int32_t rows = step.finishes ? t.place.size.height - t.rows_done : step.rows;
    if (!t.counted_whole) work_done_ += static_cast<__int128>(t.place.size.width) * rows;
    t.rows_done += rows;
    if (step.band != kNoBand) {
        BandState& band = bands_[static_cast<std::size_t>(step.band)];
        --band.steps_left;
        // Set before any offer, since OfferStep compares it with the band.
        t.next_band = step.band + 1;
        // The next tile in turn may still be in an earlier band; its own Done then offers it here.
        if (band.in_list_order && ++band.next_in_order < band.tiles.size())
            OfferStep(band.tiles[band.next_in_order], step.band);
    }
    if (step.finishes) {
        t.finished = true;
        t.next_band = kNoBand;
        --tiles_left_;
    } else {
        OfferStep(step.tile, t.next_band);
    }
}

bool BandSchedule::Complete(std::int64_t band) const {
    const BandState& b = bands_[static_cast<std::size_t>(band)];
    // A band that no tile crosses has no steps and is complete once filled.
    return band < next_write_ + max_open_bands_ && b.steps_left == 0 && (!b.needs_fill || b.filled);
}

std::optional<std::int64_t> BandSchedule::NextWrite() const {
    if (next_write_ >= band_count_) return std::nullopt;
    if (Complete(next_write_)) return next_write_;
    return std::nullopt;
}

void BandSchedule::Written(std::int64_t band) {
    if (band == next_write_) ++next_write_;
}

void BandSchedule::DoneDecodingTheWholeTile(const BandStep& step) {
    if (step.kind == BandStep::kDecode && step.opens) {
        TileState& t = tiles_[static_cast<std::size_t>(step.tile)];
        work_done_ += static_cast<__int128>(t.place.size.width) * t.place.size.height;
        // Set before Done is called, so that neither this step nor the tile's later ones add to
        // the work again.
        t.counted_whole = true;
    }
    Done(step);
}

std::int64_t BandSchedule::NoticesDue() const {
    const auto n = static_cast<std::int64_t>(tiles_.size());
    if (TilesFinished() || work_total_ == 0) return n;
    // Notice k is due once k / n of the work is done.
    const __int128 reached = static_cast<__int128>(n) * work_done_ / work_total_;
    // The first notice is due before any work. With 4 tiles and half the work done, 4 / 2 + 1 = 3
    // notices are due.
    return static_cast<std::int64_t>(std::min<__int128>(reached + 1, n));
}

}  // namespace tavlora

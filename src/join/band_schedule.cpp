#include "join/band_schedule.h"

#include <algorithm>

namespace tavlora {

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
        t.has_steps = place.size.width > 0 && place.size.height > 0;
        const bool shows = t.has_steps && left < picture.width && right > 0 && top < picture.height && bottom > 0;
        if (shows) {
            t.first_band = std::max<std::int64_t>(top, 0) / band_rows;
            t.last_band = (std::min(bottom, picture.height) - 1) / band_rows;
            for (std::int64_t b = t.first_band; b <= t.last_band; ++b) {
                bands_[static_cast<std::size_t>(b)].tiles.push_back(k);
                ++bands_[static_cast<std::size_t>(b)].steps_left;
            }
            t.next_band = t.first_band;
        } else if (t.has_steps) {
            if (band_count_ == 0) {
                hidden_without_band_.push_back(k);
            } else {
                t.key_band = std::clamp<std::int64_t>(top / band_rows, 0, band_count_ - 1);
                bands_[static_cast<std::size_t>(t.key_band)].hidden.push_back(k);
            }
        }
        t.finished = !t.has_steps;
        if (!t.finished) ++tiles_left_;
        tiles_.push_back(t);
    }
    // A band needs no fill when its tiles cover it exactly, without overlap
    // (every grid of tiles of one size).
    for (std::int64_t b = 0; b < band_count_; ++b) {
        BandState& band = bands_[static_cast<std::size_t>(b)];
        std::int64_t covered = 0;
        bool overlap = false;
        for (std::size_t i = 0; i < band.tiles.size() && !overlap; ++i) {
            const PlacedTile& p = tiles_[static_cast<std::size_t>(band.tiles[i])].place;
            const std::int64_t w = std::min(p.origin.x + p.size.width, picture.width) - std::max<std::int64_t>(p.origin.x, 0);
            const std::int64_t h = std::min<std::int64_t>(p.origin.y + p.size.height, BandTop(b) + BandRows(b)) -
                                   std::max(p.origin.y, BandTop(b));
            covered += w * h;
            for (std::size_t j = 0; j < i && !overlap; ++j) overlap = Overlap(band.tiles[j], band.tiles[i], b);
        }
        band.needs_fill = overlap || covered != picture.width * BandRows(b);
    }
}

std::int32_t BandSchedule::BandRows(std::int64_t band) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(band_rows_, picture_.height - BandTop(band)));
}

bool BandSchedule::Overlap(std::int64_t a, std::int64_t b, std::int64_t band) const {
    const PlacedTile& p = tiles_[static_cast<std::size_t>(a)].place;
    const PlacedTile& q = tiles_[static_cast<std::size_t>(b)].place;
    const std::int64_t top = std::max({p.origin.y, q.origin.y, BandTop(band)});
    const std::int64_t bottom =
        std::min({p.origin.y + p.size.height, q.origin.y + q.size.height, BandTop(band) + BandRows(band)});
    const std::int64_t left = std::max({p.origin.x, q.origin.x, std::int64_t{0}});
    const std::int64_t right = std::min({p.origin.x + p.size.width, q.origin.x + q.size.width, picture_.width});
    return top < bottom && left < right;
}

bool BandSchedule::StepReady(std::int64_t tile, std::int64_t band) const {
    const TileState& t = tiles_[static_cast<std::size_t>(tile)];
    if (t.busy || t.finished || t.next_band != band) return false;
    // An earlier tile it covers must have drawn its rows of this band first.
    for (const std::int64_t earlier : bands_[static_cast<std::size_t>(band)].tiles) {
        if (earlier >= tile) break;
        const TileState& e = tiles_[static_cast<std::size_t>(earlier)];
        const bool drawn = e.finished || e.next_band > band;
        if (!drawn && Overlap(earlier, tile, band)) return false;
    }
    return true;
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
        step.first_row = static_cast<std::int32_t>(top - t.place.origin.y);
        step.rows = static_cast<std::int32_t>(bottom - top);
    }
    if (step.opens && tile >= notices_posted_) {
        step.notices_from = notices_posted_;
        step.notices_to = tile + 1;
        notices_posted_ = tile + 1;
    } else {
        step.notices_from = step.notices_to = notices_posted_;
    }
    t.busy = true;
    return step;
}

std::optional<BandStep> BandSchedule::NextStep() {
    for (const std::int64_t k : hidden_without_band_)
        if (!tiles_[static_cast<std::size_t>(k)].busy && !tiles_[static_cast<std::size_t>(k)].finished)
            return MakeStep(k, kNoBand);
    const std::int64_t open_end = std::min<std::int64_t>(next_write_ + max_open_bands_, band_count_);
    for (std::int64_t b = next_write_; b < open_end; ++b) {
        BandState& band = bands_[static_cast<std::size_t>(b)];
        if (band.needs_fill && !band.fill_handed) {
            band.fill_handed = true;
            BandStep fill;
            fill.kind = BandStep::kFill;
            fill.band = b;
            fill.notices_from = fill.notices_to = notices_posted_;
            return fill;
        }
        if (band.needs_fill && !band.filled) continue;
        for (const std::int64_t k : band.tiles)
            if (StepReady(k, b)) return MakeStep(k, b);
        for (const std::int64_t k : band.hidden) {
            const TileState& t = tiles_[static_cast<std::size_t>(k)];
            if (!t.busy && !t.finished) return MakeStep(k, kNoBand);
        }
    }
    return std::nullopt;
}

void BandSchedule::Done(const BandStep& step) {
    if (step.kind == BandStep::kFill) {
        bands_[static_cast<std::size_t>(step.band)].filled = true;
        return;
    }
    TileState& t = tiles_[static_cast<std::size_t>(step.tile)];
    t.busy = false;
    if (step.band != kNoBand) {
        --bands_[static_cast<std::size_t>(step.band)].steps_left;
        t.next_band = step.band + 1;
    }
    if (step.finishes) {
        t.finished = true;
        t.next_band = kNoBand;
        --tiles_left_;
    }
}

bool BandSchedule::Complete(std::int64_t band) const {
    const BandState& b = bands_[static_cast<std::size_t>(band)];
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

}  // namespace tavlora

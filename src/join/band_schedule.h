// The order of work of a streamed join, apart from threads and pixels.
//
// The joined picture is made band by band: a band is a run of whole rows
// (the last band may be lower). Each placed tile is decoded from its top row
// down, one step per band that it crosses; a step writes the tile's rows of
// that band, clipped to the picture, into the band. A band whose tiles do not
// cover it is first filled white. Where tiles overlap in a band, its tiles
// take their steps there one after another in list order, so that a later
// tile covers an earlier one as in the placement walk; elsewhere the tiles
// of a band may take their steps at the same time. A band with every step
// done may be written, in picture order. At most `max_open_bands` bands are
// between opening and writing.
//
// A tile's step for its last band that shows also finishes the tile (the
// joiner decodes no row below the picture, and reads the end of the file
// where every row showed); a tile that shows nowhere (right of or below the
// picture) has one step of no band, handed out once the band of its top row
// (or the last band) has opened, also after that band is written, where the
// joiner leaves it unopened. A tile of no pixels has no step.
//
// Whatever order the caller takes the steps that NextStep hands out, finishes
// them in and writes the bands that NextWrite offers, every step is handed
// out once and the schedule ends Finished. The work is linear in the tiles of
// a band and in the bands.
//
// Progress notices follow the work done: the work of a tile is its pixels,
// decoded at its steps (or all at its first, DoneDecodingTheWholeTile), and
// notice k of n is due once k / n of all the work is done; every notice is
// due once every tile is finished.
//
// Single-threaded: the caller serialises every call.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "join/layout.h"

namespace tavlora {

struct PlacedTile {
    Point origin;
    TileSize size;
    auto operator<=>(const PlacedTile&) const = default;
};

inline constexpr std::int64_t kNoBand = -1;

struct BandStep {
    enum Kind { kFill, kDecode };
    Kind kind = kDecode;
    std::int64_t band = kNoBand;  // the band written; kNoBand: a tile that shows nowhere
    std::int64_t tile = -1;       // list position (decode steps)
    std::int32_t first_row = 0;   // the tile's first row in this band
    std::int32_t rows = 0;        // its rows in this band
    bool opens = false;           // the tile's first step: open it first
    bool finishes = false;        // its last step: decode the rest, read the end, close it
    auto operator<=>(const BandStep&) const = default;
};

class BandSchedule {
public:
    BandSchedule(Extent picture, std::vector<PlacedTile> tiles, std::int32_t band_rows, std::int32_t max_open_bands);

    std::int64_t band_count() const { return band_count_; }
    std::int64_t BandTop(std::int64_t band) const { return band * band_rows_; }
    std::int32_t BandRows(std::int64_t band) const;

    // The next step that may run now: the earliest open band first, a band's
    // fill before its tiles, tiles in list order, then the tiles that show
    // nowhere. Nothing when every runnable step is handed out.
    std::optional<BandStep> NextStep();
    void Done(const BandStep& step);
    // Done, for a tile's first step that decoded all of its pixels (a photo
    // turned upright is decoded whole before its first rows can be given):
    // the tile's whole work counts now, its later steps count none.
    void DoneDecodingTheWholeTile(const BandStep& step);

    // The next band in picture order when it may be written now.
    std::optional<std::int64_t> NextWrite() const;
    void Written(std::int64_t band);

    // Every tile decoded to its end (then the saving notice is due).
    bool TilesFinished() const { return tiles_left_ == 0; }
    // Every tile finished and every band written.
    bool Finished() const { return TilesFinished() && next_write_ == band_count_; }
    // How many progress notices are due, in list order: 1 .. tile count
    // (none without tiles).
    std::int64_t NoticesDue() const;

    // Two schedules compare equal when they are in the same state.
    auto operator<=>(const BandSchedule&) const = default;

private:
    struct TileState {
        PlacedTile place;
        std::int64_t first_band = kNoBand;  // bands that show it; kNoBand: none
        std::int64_t last_band = kNoBand;
        std::int64_t next_band = kNoBand;   // its next step's band
        std::int32_t rows_done = 0;         // rows decoded so far
        bool counted_whole = false;         // its whole work counted at its first step
        bool busy = false;
        bool finished = false;
        auto operator<=>(const TileState&) const = default;
    };
    struct BandState {
        std::vector<std::int64_t> tiles;    // crossing tiles, list order
        std::set<std::int64_t> ready;       // tiles whose step here may run now
        bool in_list_order = false;         // its tiles overlap: one step after another
        std::size_t next_in_order = 0;      // then: the position in `tiles` whose turn it is
        std::int32_t steps_left = 0;
        bool needs_fill = true;
        bool fill_handed = false;
        bool filled = false;
        auto operator<=>(const BandState&) const = default;
    };
    struct HiddenTile {
        std::int64_t key_band;  // handed out once this band has opened
        std::int64_t tile;
        auto operator<=>(const HiddenTile&) const = default;
    };

    void FindCoverage(std::int64_t band);
    // Marks the tile's step in `band` ready when its turn has come there.
    void OfferStep(std::int64_t tile, std::int64_t band);
    BandStep MakeStep(std::int64_t tile, std::int64_t band);
    bool Complete(std::int64_t band) const;

    Extent picture_;
    std::int32_t band_rows_;
    std::int64_t band_count_;
    std::int32_t max_open_bands_;
    std::vector<TileState> tiles_;
    std::vector<BandState> bands_;
    // Tiles that show nowhere, by key band, then list order; handed out in
    // that order from `hidden_next_` on.
    std::vector<HiddenTile> hidden_;
    std::size_t hidden_next_ = 0;
    std::int64_t next_write_ = 0;
    std::int64_t tiles_left_ = 0;
    // Pixels of every tile with steps, and those decoded so far (wide: a
    // header may claim any size).
    __int128 work_total_ = 0;
    __int128 work_done_ = 0;
};

}  // namespace tavlora

// The order of work of a streamed join, apart from threads and pixels.
//
// The joined picture is made band by band: a band is a run of whole rows
// (the last band may be lower). Each placed tile is decoded from its top row
// down, one step per band that it crosses; a step writes the tile's rows of
// that band, clipped to the picture, into the band. A band whose tiles do not
// cover it is first filled white; where tiles overlap, the later tile's step
// waits for the earlier one's, so that it covers it as in the placement walk.
// A band with every step done may be written, in picture order. At most
// `max_open_bands` bands are between opening and writing.
//
// A tile's step for its last band that shows also decodes the tile's rows
// below the picture and reads the end of the file, so that a tile fails here
// exactly where a whole decode would fail; a tile that shows nowhere (right of
// or below the picture) is decoded whole in one step of no band, when the
// band of its top row (or the last band) is open. A tile of no pixels has
// no step.
//
// Single-threaded: the caller serialises every call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "join/layout.h"

namespace tavlora {

struct PlacedTile {
    Point origin;
    TileSize size;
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
    // Progress notices to post before the step, in list order: positions
    // notices_from .. notices_to - 1 (none when equal).
    std::int64_t notices_from = 0;
    std::int64_t notices_to = 0;
};

class BandSchedule {
public:
    BandSchedule(Extent picture, std::vector<PlacedTile> tiles, std::int32_t band_rows, std::int32_t max_open_bands);

    std::int64_t band_count() const { return band_count_; }
    std::int64_t BandTop(std::int64_t band) const { return band * band_rows_; }
    std::int32_t BandRows(std::int64_t band) const;

    // The next step that may run now: the earliest band first, a band's fill
    // before its tiles, tiles in list order. Nothing when every runnable
    // step is handed out.
    std::optional<BandStep> NextStep();
    void Done(const BandStep& step);

    // The next band in picture order when it may be written now.
    std::optional<std::int64_t> NextWrite() const;
    void Written(std::int64_t band);

    // Every tile decoded to its end (then the saving notice is due).
    bool TilesFinished() const { return tiles_left_ == 0; }
    // Every tile finished and every band written.
    bool Finished() const { return TilesFinished() && next_write_ == band_count_; }
    // Notices not posted yet: notices_posted() .. tile count - 1.
    std::int64_t notices_posted() const { return notices_posted_; }
    // Marks the remaining notices posted.
    void AllNoticesPosted() { notices_posted_ = static_cast<std::int64_t>(tiles_.size()); }

private:
    struct TileState {
        PlacedTile place;
        std::int64_t first_band = kNoBand;  // bands that show it; kNoBand: none
        std::int64_t last_band = kNoBand;
        std::int64_t key_band = 0;          // when it shows nowhere: the band it is decoded with
        std::int64_t next_band = kNoBand;   // its next step's band
        bool has_steps = false;
        bool busy = false;
        bool finished = false;
    };
    struct BandState {
        std::vector<std::int64_t> tiles;    // crossing tiles, list order
        std::vector<std::int64_t> hidden;   // tiles that show nowhere, decoded with this band
        std::int32_t steps_left = 0;
        bool needs_fill = true;
        bool fill_handed = false;
        bool filled = false;
    };

    bool Overlap(std::int64_t a, std::int64_t b, std::int64_t band) const;
    bool StepReady(std::int64_t tile, std::int64_t band) const;
    BandStep MakeStep(std::int64_t tile, std::int64_t band);
    bool Complete(std::int64_t band) const;

    Extent picture_;
    std::int32_t band_rows_;
    std::int64_t band_count_;
    std::int32_t max_open_bands_;
    std::vector<TileState> tiles_;
    std::vector<BandState> bands_;
    // Tiles that show nowhere while the picture has no band at all.
    std::vector<std::int64_t> hidden_without_band_;
    std::int64_t next_write_ = 0;
    std::int64_t tiles_left_ = 0;
    std::int64_t notices_posted_ = 0;
};

}  // namespace tavlora

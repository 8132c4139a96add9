// A model check of BandSchedule: the schedule driven as its callers may
// drive it (steps taken by up to `threads` decoders and finished in any
// order, bands written whenever NextWrite offers one), with the work drawn
// into bands of tile numbers. Each move is checked against the rules of a
// streamed join, each written band against the picture the placement walk
// composes, and the end against "every tile finished once, every band
// written once, in order". Shared by the schedule's tests and its fuzz target.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "join/band_schedule.h"

namespace tavlora::testing {

struct ScheduleCase {
    Extent picture;
    std::vector<PlacedTile> tiles;
    std::int32_t band_rows = 1;
    std::int32_t open_bands = 1;
    unsigned threads = 1;  // steps handed out and not yet done, at most
    // Tiles whose first step decodes all their pixels, as a photo turned
    // upright does (DoneDecodingTheWholeTile); empty: none.
    std::vector<bool> decoded_whole;
};

// `tiles` of the given sizes placed as the placement walk places them, in a
// picture of the walk's size.
ScheduleCase WalkCase(std::int32_t cols, std::int32_t rows, bool by_columns, const std::vector<TileSize>& sizes,
                      std::int32_t band_rows, std::int32_t open_bands, unsigned threads);

std::string Describe(const ScheduleCase& c);

struct Exploration {
    std::uint64_t states = 0;         // distinct states reached
    std::uint64_t interleavings = 0;  // distinct orders of moves from start to end (saturates)
    std::optional<std::string> violation;  // the first rule broken, with the moves that led there
};

// Every order of moves, states that coincide explored once. Gives up with a
// violation past `max_states`.
Exploration ExploreEveryOrder(const ScheduleCase& c, std::uint64_t max_states);

// One order: `choose(n)` picks one of the n moves possible at each point.
// Returns the first rule broken, if any.
std::optional<std::string> RunOneOrder(const ScheduleCase& c, const std::function<std::size_t(std::size_t)>& choose);

}  // namespace tavlora::testing

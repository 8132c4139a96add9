// The band schedule over any layout and any order of the caller's moves:
// the first bytes give the grid, the tile sizes (and which are decoded whole
// at their first step) and the schedule's limits,
// the rest choose the moves. Every run must keep the rules of a streamed
// join and end with every tile finished and every band written once, in
// order (schedule_model.h checks each move).
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "schedule_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const std::int32_t cols = 1 + next() % 6;
    const std::int32_t rows = 1 + next() % 6;
    const std::uint8_t limits = next();
    const bool by_columns = limits & 1;
    const std::int32_t band_rows = 1 + (limits >> 1) % 8;
    const std::int32_t open_bands = 1 + (limits >> 4) % 4;
    const unsigned threads = 1 + (limits >> 6);
    std::vector<tavlora::TileSize> sizes;
    std::vector<bool> decoded_whole;
    for (std::int32_t k = 0; k < cols * rows; ++k) {
        // 0 for either side: an empty BMP file, which has no pixels at all.
        // The width's top bit: a photo turned upright, decoded whole at its
        // first step.
        const std::uint8_t width_byte = next();
        const std::int32_t w = width_byte % 25;
        const std::int32_t h = next() % 25;
        sizes.push_back(w == 0 || h == 0 ? tavlora::TileSize{0, 0} : tavlora::TileSize{w, h});
        decoded_whole.push_back((width_byte & 0x80) != 0);
    }
    tavlora::testing::ScheduleCase c =
        tavlora::testing::WalkCase(cols, rows, by_columns, sizes, band_rows, open_bands, threads);
    c.decoded_whole = decoded_whole;
    const auto violation = tavlora::testing::RunOneOrder(c, [&](std::size_t n) { return next() % n; });
    if (violation) std::fprintf(stderr, "%s\n", violation->c_str());
    FUZZ_CHECK(!violation);
    return 0;
}

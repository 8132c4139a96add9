// The steps of a join before it composes: the folder, the tile count, the
// headers that size the grid, the size limit, the output file and the
// other tiles' headers. Every
// way of composing (band by band here, or a whole canvas for comparison)
// starts with them, so that it ends the same way wherever they decide.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "join/join.h"
#include "join/layout.h"
#include "join/stream_join.h"
#include "join/tile_list.h"
#include "platform/file_system.h"

namespace tavlora {

// What the steps settled for a join that goes on to compose.
struct JoinPlan {
    TileList tiles;
    // The headers of the tiles, up to the first that cannot be read; every
    // one read has pixels.
    HeaderScan scan;
    Extent extent;
    // The output file, made before the first notice: every check of the
    // output is behind it. `output` is its name with its extension, as the
    // file system shows it.
    std::unique_ptr<OutputFile> file;
    std::string output;
};

// Takes the steps for `job`. Returns nothing when the join ends before
// composing: `outcome` then holds its result (no such folder, no files,
// wrong count, too large). Otherwise `outcome` holds the picture's width
// and height. Throws JoinError where the job cannot be joined at all, also
// for a tile without pixels.
std::optional<JoinPlan> PlanJoin(const JoinJob& job, const JoinContext& ctx, JoinOutcome& outcome);

// Runs `join` and returns its outcome, or the outcome Error (JoinErrorKind::
// Failed) with the cause of whatever it threw: a JoinError as it is, a lack
// of memory as the output's, anything else by its text.
JoinOutcome CatchJoinFailure(const JoinJob& job, const std::function<JoinOutcome()>& join);

}  // namespace tavlora

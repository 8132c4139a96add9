// One join: collect a folder's tiles, order them, compose the grid and write
// the JPEG or BMP file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "formats/image_format.h"
#include "platform/collator.h"
#include "platform/file_system.h"
#include "platform/join_error.h"
#include "platform/system_memory.h"

namespace tavlora {

// Result code of a join, a 32-bit signed value.
enum class JoinResult : std::int32_t {
    Error = 0,       // no such folder, or the join failed (JoinOutcome::error_kind tells which)
    Done = 1,        // composed and written
    NoFiles = 2,     // no JPEG and no BMP file
    WrongCount = 3,  // tile count differs from rows x columns
    TooLarge = 4,    // width or height not below MaxJoinSide; the outcome holds the sums
};

// How the tiles of the folder's list fill the grid.
enum class TileOrder {
    ByRows,     // row by row, each from left to right
    ByColumns,  // column by column, each from top to bottom
};

// How a JPEG tile's EXIF orientation is taken.
enum class TileOrientation {
    Upright,   // placed as viewers show it: mirrored or turned as its orientation asks
    AsStored,  // placed as its pixels are stored, the orientation passed over
};

// The settings of one join.
struct JoinJob {
    std::string input_folder;  // ends with a path delimiter
    std::string output_name;   // full path; ".jpg"/".bmp" appended when it has no extension
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    std::int32_t quality = 95;  // clamped to 1..100 by the encoder
    ImageFormat format = ImageFormat::Jpeg;
    TileOrder order = TileOrder::ByRows;
    TileOrientation orientation = TileOrientation::Upright;
};

// Why a join ended with JoinResult::Error.
enum class JoinErrorKind {
    None,      // the join did not end with an error
    NoFolder,  // the input folder does not exist
    Failed,    // the join itself failed: a tile, the memory, the output
};

// What a join ended with, handed to a front end as a value.
struct JoinOutcome {
    JoinResult result = JoinResult::Error;
    // The joined size; for TooLarge the computed sums.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The file written (its extension added), for Done.
    std::string output_file;
    // Error only: which kind, and the file and the cause; its text
    // ("file: cause") is what the user is shown.
    JoinErrorKind error_kind = JoinErrorKind::None;
    std::optional<JoinError> error;

    // The error's text, or nothing when there is no error.
    std::string ErrorText() const { return error ? error->what() : std::string(); }
};

// Receives the notices of a running join, one at a time and in order, on
// the join's thread or a helper it started (at the join's priority). A
// notice carries its value by copy; the receiver must not wait for the user
// interface.
class JoinProgress {
public:
    virtual ~JoinProgress() = default;
    // Just before the tile at list position k of n is opened: the percentage
    // ProgressPercent(k, n).
    virtual void TileStarted(unsigned percent) = 0;
    // Once, after the last tile, before the output file is written.
    virtual void Saving() = 0;
};

struct JoinContext {
    FileSystem& fs;
    JoinProgress& progress;
    const Collator& collator;
    // Bytes of memory the machine can give at the moment; empty: ask the
    // system (AvailableMemory). Tests put a fixed amount here.
    std::function<std::uint64_t()> available_memory = {};
    // Told of what the join passed over and went on without (a tile's colour
    // profile that cannot be read), before the first notice, on the join's
    // thread. Empty: nobody is told.
    std::function<void(const JoinError&)> note = {};
};

// What ctx.available_memory says, or else AvailableMemory().
std::uint64_t AvailableMemory(const JoinContext& ctx);

// Runs the join of `job` and returns its outcome, also for every failure:
// a missing folder is the outcome Error with JoinErrorKind::NoFolder, a
// failure inside the join (a tile that cannot be read, memory the machine
// does not have, an output that cannot be written) the outcome Error with
// JoinErrorKind::Failed, and leaves no output file. Nothing is thrown.
JoinOutcome JoinImages(const JoinJob& job, const JoinContext& ctx);

// Percentage of the progress notice for list position k of n tiles: the
// nearest integer to 100k/n, halves to the even neighbour.
unsigned ProgressPercent(std::int64_t k, std::int64_t n);

// The extension rule: text from the last '.' when none of the folder marks
// of platform/path_syntax.h follows it.
bool HasExtension(const std::string& name);

}  // namespace tavlora

// The command line of tavlora-join.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "join/join.h"

namespace tavlora::cli {

// Exit status of the program; with several folders the largest one wins.
enum ExitCode : int {
    kExitJoined = 0,
    kExitFailed = 1,  // a folder missing or a join failed
    kExitNoFiles = 2,
    kExitWrongCount = 3,
    kExitTooLarge = 4,
    kExitUsage = 64,
};

enum class ProgressMode { Auto, Bar, Plain, None };

struct Options {
    std::int32_t cols = 4;
    std::int32_t rows = 4;
    TileOrder order = TileOrder::ByRows;
    TileOrientation orientation = TileOrientation::Upright;
    ImageFormat format = ImageFormat::Jpeg;
    std::int32_t quality = 95;
    std::optional<std::string> dest;
    std::optional<std::string> output;
    ProgressMode progress = ProgressMode::Auto;
    std::vector<std::string> folders;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

// `args` without the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();

// Where one folder's job reads and writes, as the window would set it up.
struct FolderPlan {
    std::string input_dir;    // absolute, ending with '/'
    std::string output_name;  // possibly without extension
};

// `folder` and `dest` relative to `cwd`; the default output is the folder's
// own name ("out" for the root) inside the folder or inside `dest`. An empty
// `cwd` is one that cannot be told: a relative `folder` or `dest` then
// throws JoinError naming it.
FolderPlan PlanFolder(const std::string& folder, const Options& options, const std::string& cwd);

}  // namespace tavlora::cli

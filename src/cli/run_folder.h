// One folder's join, run like a job of the window: a thread of its own at
// the lowest priority, its notices and its outcome served by a small event
// loop on the calling (main) thread.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "join/join.h"
#include "platform/file_system.h"

namespace tavlora::cli {

struct FolderOutcome {
    int exit_code = kExitFailed;
    std::string line;  // what stdout shows for the folder, without newline
};

// `folder` is the argument as given (it starts the result line).
FolderOutcome RunFolder(const std::string& folder, const FolderPlan& plan, const Options& options, FileSystem& fs,
                        const Collator& collator, ProgressDisplay& progress);

}  // namespace tavlora::cli

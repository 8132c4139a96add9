// How tavlora-join shows the progress notices of a join on stderr.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/options.h"

namespace tavlora::cli {

class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void Begin(const std::string& folder) = 0;
    virtual void Progress(unsigned percent) = 0;
    virtual void Saving() = 0;
    // The folder is done; the display leaves the line clean for what follows.
    virtual void End() = 0;
};

// Bar: one line redrawn in place. Plain: "progress N" and "saving", one line
// each. None: nothing. Auto is resolved by the caller.
std::unique_ptr<ProgressDisplay> MakeProgressDisplay(ProgressMode mode, std::FILE* out);

}  // namespace tavlora::cli

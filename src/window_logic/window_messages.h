// The main window's private messages. The worker's progress reaches the
// window as posted UM_PROGRESS messages; the window hands each to
// JobController::Progress.
#pragma once

#include <cstdint>

#include "join/join.h"

namespace tavlora {

// Posts the progress notices of a join as UM_PROGRESS messages to one
// window: a tile started as (percentage, 0), saving as (0, 1).
class ProgressMessages final : public JoinProgress {
public:
    ProgressMessages(MessagePoster& poster, WindowHandle window) : poster_(poster), window_(window) {}
    void TileStarted(unsigned percent) override;
    void Saving() override;

private:
    MessagePoster& poster_;
    WindowHandle window_;
};

}  // namespace tavlora

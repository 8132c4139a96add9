// The main window's private messages. The worker's progress reaches the
// window as posted UM_PROGRESS messages; the window hands each to
// JobController::Progress.
#pragma once

#include <cstdint>

#include "join/join.h"

namespace tavlora {

// Private window messages of the main window.
inline constexpr std::uint32_t UM_STARTJOB = 1025;  // WM_USER + 1
inline constexpr std::uint32_t UM_PROGRESS = 1026;  // WM_USER + 2

// Identifies the receiver of posted messages (a window handle on Windows).
using WindowHandle = void*;

// Stands in for PostMessage: asynchronous, never waits; a failed post is ignored.
class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    virtual void PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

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

// Carries routines from any thread to the window's thread as posted
// messages, in the order they were posted.
#pragma once

#include <functional>

#include "win32/wnd.h"
#include "window_logic/threaded_job_runner.h"

namespace tavlora::win {

// The private message that carries one routine; lParam owns it.
inline constexpr UINT WM_RUN_ROUTINE = WM_APP + 1;

class RoutinePoster final : public UiThreadPoster {
public:
    // `window` must handle WM_RUN_ROUTINE with RunPosted and call
    // DropPending when it is destroyed.
    void SetWindow(HWND window) { window_ = window; }
    void Post(std::function<void()> routine) override;
    // Keeps handling the thread's messages (painting, posted routines) until `done` holds; the window is disabled meanwhile, so the
    // user's input does not reach it.
    void WaitUntil(const std::function<bool()>& done) override;

    // Runs the routine a WM_RUN_ROUTINE message carries, and frees it.
    static void RunPosted(LPARAM lparam);
    // Frees the routines still queued for `window`, unrun.
    static void DropPending(HWND window);

private:
    HWND window_ = nullptr;
};

}  // namespace tavlora::win

#include "win32/routine_poster.h"

#include <memory>

namespace tavlora::win {

void RoutinePoster::Post(std::function<void()> routine) {
    auto carried = std::make_unique<std::function<void()>>(std::move(routine));
    if (PostMessageW(window_, WM_RUN_ROUTINE, 0, reinterpret_cast<LPARAM>(carried.get()))) {
        carried.release();  // the message owns it now
    }
}

void RoutinePoster::WaitUntil(const std::function<bool()>& done) {
    const bool was_enabled = IsWindowEnabled(window_) != FALSE;
    EnableWindow(window_, FALSE);
    while (!done()) {
        // A routine posted wakes the wait; the timeout only bounds how late
        // an end that posts nothing is seen.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        HandlePendingMessages();
    }
    EnableWindow(window_, was_enabled ? TRUE : FALSE);
}

void RoutinePoster::RunPosted(LPARAM lparam) {
    const std::unique_ptr<std::function<void()>> routine(reinterpret_cast<std::function<void()>*>(lparam));
    (*routine)();
}

void RoutinePoster::DropPending(HWND window) {
    MSG msg;
    while (PeekMessageW(&msg, window, WM_RUN_ROUTINE, WM_RUN_ROUTINE, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    }
}

}  // namespace tavlora::win

// The user-interface thread of the Qt main window, as the job runner
// reaches it.
#pragma once

#include <functional>

#include <QWidget>

#include "window_logic/ui_thread_poster.h"

namespace tavlora {

// Runs the job runner's routines on the window's thread, as events the
// window handles; what is still queued when the window goes is dropped
// with it.
class QtUiThreadPoster final : public UiThreadPoster {
public:
    explicit QtUiThreadPoster(QWidget* window) : window_(window) {}
    void Post(std::function<void()> routine) override;
    void WaitUntil(const std::function<bool()>& done) override;

private:
    QWidget* window_;
};

}  // namespace tavlora

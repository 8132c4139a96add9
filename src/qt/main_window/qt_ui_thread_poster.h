// The user-interface thread of the Qt main window, as the job runner
// reaches it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "window_logic/ui_thread_poster.h"

namespace tavlora {

// Runs the job runner's routines on the window's thread. The routines wait
// in a queue of our own, under our own lock; what crosses to the window's
// thread through Qt is only a wake-up event that carries nothing, so that
// every hand-over of data is synchronised where a thread checker sees it
// (Qt's own locking is not). The wake-up events are made on the window's
// thread: the posting thread only passes one on. What is still queued when
// the poster goes (with its window) is dropped.
class QtUiThreadPoster final : public QObject, public UiThreadPoster {
public:
    // On the window's thread, which the poster then serves.
    explicit QtUiThreadPoster(QWidget* window);

    void Post(std::function<void()> routine) override;
    void WaitUntil(const std::function<bool()>& done) override;

protected:
    // On the window's thread: a wake-up runs the queued routines in order,
    // until the queue is empty.
    bool event(QEvent* event) override;

private:
    static QEvent::Type WakeUpType();

    QWidget* window_;
    std::mutex mutex_;
    // Guarded by mutex_:
    std::deque<std::function<void()>> routines_;
    // The wake-up that the next Post sends; none while one is on its way
    // that has not begun to run the queue.
    std::unique_ptr<QEvent> spare_wake_up_;
};

}  // namespace tavlora

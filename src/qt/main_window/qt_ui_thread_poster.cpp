#include "qt/main_window/qt_ui_thread_poster.h"

#include <utility>

#include <QCoreApplication>

#include "qt/main_window/input_block.h"

namespace tavlora {

QtUiThreadPoster::QtUiThreadPoster(QWidget* window)
    : window_(window), spare_wake_up_(std::make_unique<QEvent>(WakeUpType())) {}

QEvent::Type QtUiThreadPoster::WakeUpType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtUiThreadPoster::Post(std::function<void()> routine) {
    const std::lock_guard lock(mutex_);
    routines_.push_back(std::move(routine));
    // A wake-up already on its way runs this routine in turn.
    if (spare_wake_up_) QCoreApplication::postEvent(this, spare_wake_up_.release());
}

bool QtUiThreadPoster::event(QEvent* event) {
    if (event->type() != WakeUpType()) return QObject::event(event);
    for (;;) {
        // Made before the lock, so that a failure leaves the queue as it was.
        auto spare = std::make_unique<QEvent>(WakeUpType());
        std::function<void()> routine;
        {
            const std::lock_guard lock(mutex_);
            // The next Post sends a wake-up again, so that a routine posted
            // while one of these runs a loop of its own (a box, a wait) runs
            // in that loop. (Not a wake-up per routine posted from here: Qt
            // may leave one that an event handler posts unhandled until the
            // next post from elsewhere.)
            if (!spare_wake_up_) spare_wake_up_ = std::move(spare);
            if (routines_.empty()) return true;
            routine = std::move(routines_.front());
            routines_.pop_front();
        }
        routine();
    }
}

void QtUiThreadPoster::WaitUntil(const std::function<bool()>& done) {
    // Until the join has written its picture the window keeps painting and
    // showing its notices, and takes no input.
    const WindowInputBlock no_input(window_);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace tavlora

#include "qt/main_window/qt_ui_thread_poster.h"

#include <utility>

#include <QCoreApplication>

#include "qt/main_window/input_block.h"
#include "qt/main_window/routine_event.h"

namespace tavlora {

void QtUiThreadPoster::Post(std::function<void()> routine) {
    // Not QMetaObject::invokeMethod with a functor: Qt shares that functor
    // between the two threads and may free it on the posting one.
    QCoreApplication::postEvent(window_, new RoutineEvent(std::move(routine)));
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

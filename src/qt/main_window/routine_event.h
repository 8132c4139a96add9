// A routine carried to the main thread as a posted Qt event. The event owns
// it, so it is made on the posting thread and run and destroyed on the main
// thread, and nothing is shared between the two; queued behind the events
// posted before it.
#pragma once

#include <functional>

#include <QEvent>

namespace tavlora {

class RoutineEvent : public QEvent {
public:
    explicit RoutineEvent(std::function<void()> routine);

    static QEvent::Type EventType();

    void Run() const { routine_(); }

private:
    std::function<void()> routine_;
};

}  // namespace tavlora

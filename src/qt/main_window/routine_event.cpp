/*
 * Gives the event a type number that Qt hands out once and that later calls reuse.
 */
#include "qt/main_window/routine_event.h"

namespace tavlora {

RoutineEvent::RoutineEvent(std::function<void()> routine) : QEvent(EventType()), routine_(std::move(routine)) {}

QEvent::Type RoutineEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace tavlora

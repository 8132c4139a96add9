/*
 * Wraps a message number and its parameters in a Qt event and queues it; a null target drops the
 * message.
 */
#include "qt/main_window/window_message.h"

#include <QCoreApplication>
#include <QObject>

namespace tavlora {

WindowMessageEvent::WindowMessageEvent(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)
    : QEvent(EventType()), msg_(msg), wparam_(wparam), lparam_(lparam) {}

QEvent::Type WindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWindowMessage(QObject* target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
    if (target != nullptr) {
        // Qt's queue takes ownership and deletes the event, so it must come from new.
        QCoreApplication::postEvent(target, new WindowMessageEvent(msg, wparam, lparam));
    }
}

void WindowMessagePoster::PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
    // The handle must hold a QObject pointer, as HandleOf makes it.
    PostWindowMessage(static_cast<QObject*>(target), msg, wparam, lparam);
}

}  // namespace tavlora

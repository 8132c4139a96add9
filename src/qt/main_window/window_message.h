// Private window messages as posted Qt events: the message number and its two
// parameters travel by copy, so the worker shares nothing with the window.
#pragma once

#include <cstdint>

#include <QEvent>

#include "window_logic/window_messages.h"

class QObject;

namespace tavlora {

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);

    static QEvent::Type EventType();

    std::uint32_t msg() const { return msg_; }
    std::uintptr_t wparam() const { return wparam_; }
    std::intptr_t lparam() const { return lparam_; }

private:
    std::uint32_t msg_;
    std::uintptr_t wparam_;
    std::intptr_t lparam_;
};

// Posts a message to a QObject living on the main thread; callable from any
// thread, never waits. The window handle is that QObject.
void PostWindowMessage(QObject* target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);

inline WindowHandle HandleOf(QObject* window) { return static_cast<void*>(window); }

class WindowMessagePoster final : public MessagePoster {
public:
    void PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) override;
};

}  // namespace tavlora

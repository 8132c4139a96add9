/*
 * Installs an application-wide event filter for the object's lifetime and swallows user input
 * whose target widget belongs to the blocked window. Everything else, including paint, timer and
 * close events, is delivered as usual.
 */
#include "qt/main_window/input_block.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tavlora {
namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Shortcuts arrive as events of their own, so dropping key presses alone could still let them
    // trigger.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

WindowInputBlock::WindowInputBlock(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

WindowInputBlock::~WindowInputBlock() { QCoreApplication::instance()->removeEventFilter(this); }

bool WindowInputBlock::eventFilter(QObject* watched, QEvent* event) {
    // Input reaches a widget's native window first and is then passed to the
    // widget; dropping it at the widget covers both.
    if (IsUserInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
        // True ends delivery here. window() stops at the nearest top-level ancestor, so widgets in
        // a child dialog do not match.
        return true;
    }
    return false;
}

}  // namespace tavlora

#include "qt/shared/screen_centring.h"

#include <QEvent>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace tavlora {

namespace {

// The frame a window has on the screen: none before the window manager has
// framed it, none without a window manager. While the window manager is still
// at work Qt may measure a frame that is not there yet, with sides below
// zero; that one is not known either.
QMargins KnownFrameMargins(const QWidget* window) {
    const QWindow* handle = window != nullptr ? window->window()->windowHandle() : nullptr;
    const QMargins margins = handle != nullptr ? handle->frameMargins() : QMargins();
    const bool plausible = margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    return plausible ? margins : QMargins();
}

}  // namespace

ScreenCentring::ScreenCentring(QWidget* window, QScreen* screen, const QWidget* owner)
    : QObject(window), window_(window), screen_(screen), expected_margins_(KnownFrameMargins(owner)) {
    window_->installEventFilter(this);
    Centre();
}

QMargins ScreenCentring::FrameMargins() const {
    const QMargins known = KnownFrameMargins(window_);
    return known.isNull() ? expected_margins_ : known;
}

void ScreenCentring::Centre() {
    // The frame's size reaches Qt without an event of the window's own (the
    // window manager keeps the client area where it was put); the platform
    // window's exposure follows it.
    if (!watching_platform_window_ && window_->windowHandle() != nullptr) {
        window_->windowHandle()->installEventFilter(this);
        watching_platform_window_ = true;
    }
    const QMargins margins = FrameMargins();
    if (screen_ == nullptr || (window_->size() == centred_size_ && margins == centred_margins_)) {
        return;
    }
    centred_size_ = window_->size();
    centred_margins_ = margins;
    QRect frame = window_->geometry().marginsAdded(margins);
    frame.moveCenter(screen_->availableGeometry().center());
    // The client area's place: the window manager frames it where it is.
    window_->setGeometry(frame.marginsRemoved(margins));
}

bool ScreenCentring::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
            Centre();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tavlora

// Keeps a top-level window's frame in the middle of a screen. Under a window
// manager the frame is drawn around the window only after the window has
// been placed, so a window centred by its client area alone ends up off
// centre by half the frame; this places it again once the frame is known.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QSize>

class QWidget;

namespace tavlora {

class ScreenCentring final : public QObject {
public:
    // Watches `window` (and is deleted with it). Until the window has a frame
    // of its own, the frame is taken to be the one of `owner`, a window of
    // the same program already on the screen, so that under the usual window
    // managers the first place is already the final one.
    ScreenCentring(QWidget* window, QScreen* screen, const QWidget* owner);

    // Centres the window's frame on the screen unless the window's size and
    // frame are those last centred. Called at creation and once the window
    // has taken its final size; frames that come later are followed on
    // their own.
    void Centre();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins FrameMargins() const;

    QWidget* window_;
    QPointer<QScreen> screen_;
    QMargins expected_margins_;
    bool watching_platform_window_ = false;
    // What was last centred; the window is moved again only when one of them
    // changes, never because the user dragged it.
    QSize centred_size_;
    QMargins centred_margins_;
};

}  // namespace tavlora

// Keeping the user's input away from one window for a while.
#pragma once

#include <QObject>

class QWidget;

namespace tavlora {

// While it lives, drops the mouse, keyboard, touch and tablet input aimed
// at `window` and its children. Other windows, such as a message box that
// opens meanwhile, take input as usual. Painting and posted events go on.
class WindowInputBlock final : public QObject {
    Q_OBJECT
public:
    explicit WindowInputBlock(QWidget* window);
    ~WindowInputBlock() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

}  // namespace tavlora

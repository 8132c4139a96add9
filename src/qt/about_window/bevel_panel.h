// The about window's information panel.
#pragma once

#include <QWidget>

namespace tavlora {

// A panel that paints its own colour inside a two-pixel border: a raised
// outer bevel and a lowered inner one.
class BevelPanel : public QWidget {
    Q_OBJECT
public:
    explicit BevelPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavlora

// A group box drawn as native desktops draw one.
#pragma once

#include <QGroupBox>

namespace tavlora {

// An etched frame whose top line runs through the middle of the caption,
// the caption a little in from the left edge, and nothing painted inside,
// so the box shows its parent's colour. Qt's own styles put the caption
// above the frame and tint the inside.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavlora

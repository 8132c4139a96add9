// A label that acts as a link: it reports a left click (pressed and
// released on it) while it is enabled.
#pragma once

#include <QLabel>

namespace tavlora {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

}  // namespace tavlora

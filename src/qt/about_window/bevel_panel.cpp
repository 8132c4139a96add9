#include "qt/about_window/bevel_panel.h"

#include <QPainter>

namespace tavlora {

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // QRect's right() and bottom() are the last pixel column and row inside.
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const QColor light(255, 255, 255);
    const QColor shadow(160, 160, 160);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Raised outside: light top-left, shadow bottom-right; lowered inside: the reverse.
    auto bevel = [&painter](const QRect& r, const QColor& top_left, const QColor& bottom_right) {
        painter.setPen(top_left);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottom_right);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(outer, light, shadow);
    bevel(inner, shadow, light);
}

}  // namespace tavlora

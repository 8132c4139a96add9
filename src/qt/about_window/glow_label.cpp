/*
 * Paints a translucent white halo by drawing the text repeatedly at small offsets, then lets
 * QLabel draw the real text on top.
 */
#include "qt/about_window/glow_label.h"

#include <QPainter>

namespace tavlora {

void GlowLabel::SetOnGlass(bool on_glass) {
    on_glass_ = on_glass;
    update();
}

void GlowLabel::paintEvent(QPaintEvent* event) {
    if (on_glass_ && glow_size_ > 0) {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QColor(255, 255, 255, 170));
        const QRect area = contentsRect();
        // The centre is skipped; size 2 gives 5 by 5 offsets less one, 24 translucent copies.
        for (int dx = -glow_size_; dx <= glow_size_; ++dx) {
            for (int dy = -glow_size_; dy <= glow_size_; ++dy) {
                if (dx != 0 || dy != 0) {
                    painter.drawText(area.translated(dx, dy), static_cast<int>(alignment()), text());
                }
            }
        }
    }
    QLabel::paintEvent(event);
}

}  // namespace tavlora

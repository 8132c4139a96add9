#include "qt/main_window/group_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace tavlora {
namespace {

constexpr int kCaptionIndent = 8;

}  // namespace

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect caption(kCaptionIndent, 0, metrics.horizontalAdvance(title()), metrics.height());
    const int line_top = caption.height() / 2;

    // The frame is broken where the caption stands.
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(caption));
    // Sunken, one pixel wide: a shadow line with a light line beside it,
    // the etched edge.
    qDrawShadeRect(&painter, QRect(0, line_top, width(), height() - line_top), palette(), true, 1, 0);
    painter.restore();

    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignTop, palette(), isEnabled(), title(),
                          QPalette::WindowText);
}

}  // namespace tavlora

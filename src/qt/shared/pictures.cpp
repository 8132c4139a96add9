/*
 * Draws an SVG into an image of the requested size, then converts it for callers that need a
 * pixmap.
 */
#include "qt/shared/pictures.h"

#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

namespace tavlora {

QImage RenderPictureImage(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        throw std::runtime_error(path.toStdString() + ": not a readable SVG picture");
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

QPixmap RenderPicture(const QString& path, QSize size) {
    return QPixmap::fromImage(RenderPictureImage(path, size));
}

}  // namespace tavlora

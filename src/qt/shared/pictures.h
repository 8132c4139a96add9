// The program's pictures are SVG drawings compiled into the binary; windows
// render them at the fixed pixel sizes of their layouts.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tavlora {

// Renders the SVG resource `path` (":/...") into a transparent image of
// `size`. Throws std::runtime_error naming the path when it is not a
// readable SVG picture.
QImage RenderPictureImage(const QString& path, QSize size);
QPixmap RenderPicture(const QString& path, QSize size);

}  // namespace tavlora

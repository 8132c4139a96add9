// Renders an SVG picture to a PNG file of a given size, with transparency,
// as the windows render their pictures. Used at build time for the installed
// bitmap icon.
//
//   tavlora-render-svg INPUT.svg OUTPUT.png WIDTHxHEIGHT
#include <QCoreApplication>
#include <QImage>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "qt/shared/pictures.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int width = 0;
    int height = 0;
    char tail = 0;
    if (argc != 4 || std::sscanf(argv[3], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 ||
        height < 1 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.png WIDTHxHEIGHT (1 to 4096 each)\n", argv[0]);
        return 2;
    }
    QImage image;
    try {
        image = tavlora::RenderPictureImage(QString::fromLocal8Bit(argv[1]), QSize(width, height));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write the PNG file (%s)\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}

// Saves a picture of the about window as the user sees it on this system.
//
//   tavlora-about-screenshot OUTPUT.png
#include <QApplication>
#include <QPixmap>

#include <cstdio>

#include "qt/about_window/about.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    tavlora::AboutForm form(nullptr, [](const std::string&) { return false; });
    form.show();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write the PNG file\n", argv[1]);
        return 1;
    }
    return 0;
}

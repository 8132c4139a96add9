// Program entry: one application, one main window, the message loop.
#include <string>

#include <QApplication>

#include "app/dialogs.h"
#include "app/main_form.h"
#include "join/file_system.h"
#include "support/extensioninfo.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The application title, also the caption of the program's error boxes.
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    // Ties the window to the installed launcher entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavlora"));

    // A top-level window has its own taskbar entry; no other window exists
    // before the loop runs.
    tavlora::TMainForm form(
        tavlora::QtDialogs(), [](const std::string& address) { return tavlora::OpenWebPage(address); },
        tavlora::RealFileSystem());
    form.show();
    return QApplication::exec();
}

// Program entry: one application, one main window, the message loop.
#include <exception>
#include <string>

#include <QApplication>
#include <QDBusConnection>

#include "join/shown_text.h"
#include "platform/file_system.h"
#include "qt/main_window/dialogs.h"
#include "qt/main_window/folder_arguments.h"
#include "qt/main_window/launcher_entry.h"
#include "qt/main_window/main_form.h"
#include "support/extensioninfo.h"

int main(int argc, char* argv[]) {
    tavlora::RaiseOpenFileLimit();
    tavlora::RemoveTemporaryOutputsOnStop();
    QApplication app(argc, argv);
    // The application title, also the caption of the program's error boxes.
    QApplication::setApplicationName(QStringLiteral("Tavlora"));
    // Ties the window to the installed launcher entry and its icon.
    QGuiApplication::setDesktopFileName(QLatin1String(tavlora::kDesktopEntryName));

    // Every link of the program opens through here. A broken file
    // association (a registry value of the wrong type on Windows) reaches the
    // user as the standard error box, whichever window's link was clicked.
    auto open_page = [](const std::string& address) {
        try {
            return tavlora::OpenWebPage(address);
        } catch (const std::exception& e) {
            tavlora::QtDialogs().ShowError(QApplication::activeWindow(), QString::fromStdString(tavlora::ShownText(e.what())));
            return false;
        }
    };
    // A top-level window has its own taskbar entry; no other window exists
    // before the loop runs.
    // The taskbar button's progress goes to the desktop's docks over the
    // session bus, when there is one.
    tavlora::MainForm form(tavlora::QtDialogs(), open_page, tavlora::RealFileSystem(), QDBusConnection::sessionBus());
    form.show();
    // `tavlora FOLDER...`: as if the folders were dropped onto the window.
    form.OpenFolders(tavlora::FolderArguments(QApplication::arguments()));
    return QApplication::exec();
}

/*
 * Turns the command line into absolute, cleaned folder paths, without checking that they exist.
 */
#include "qt/main_window/folder_arguments.h"

#include <QDir>

namespace tavlora {

std::vector<std::string> FolderArguments(const QStringList& arguments) {
    std::vector<std::string> folders;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // An empty argument would otherwise resolve to the current folder itself.
        if (arguments[i].isEmpty()) continue;
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(arguments[i]));
        folders.push_back(QDir::toNativeSeparators(absolute).toStdString());
    }
    return folders;
}

}  // namespace tavlora

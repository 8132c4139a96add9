/*
 * Turns folder paths into the forms a job needs: with a closing delimiter, as a default output
 * name, in native encoding, or as a sorted list of subfolders.
 */
#include "app/job_paths.h"

#include <algorithm>

#include <QDir>
#include <QFile>

namespace tavlora {

QString IncludeTrailingDelimiter(const QString& folder) {
    if (folder.endsWith(kQtPathDelimiter)) {
        return folder;
    }
    return folder + kQtPathDelimiter;
}

QString DefaultOutputName(const QString& workingDir) {
    QString folder = workingDir;
    while (folder.endsWith(kQtPathDelimiter)) {
        folder.chop(1);
    }
    // Without a delimiter lastIndexOf gives -1, so mid(0) keeps the whole text. "/" ends up empty
    // and "C:/" as "C:"; both become "out".
    const QString name = folder.mid(folder.lastIndexOf(kQtPathDelimiter) + 1);
    // "C:" is what is left of a Windows drive root.
    if (name.isEmpty() || name.endsWith(u':')) {
        return QStringLiteral("out");
    }
    return name;
}

std::string ToNativePath(const QString& path) { return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString(); }

QString FromNativePath(const std::string& path) {
    return QDir::fromNativeSeparators(QFile::decodeName(QByteArray::fromStdString(path)));
}

// Digits compare as characters, so "img10" precedes "img2"; "ab" precedes "a_", as 'B' is below
// '_'.
bool NtfsNameLess(const QString& a, const QString& b) {
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](QChar x, QChar y) {
        return x.toUpper().unicode() < y.toUpper().unicode();
    });
}

QStringList VisibleSubfolders(const FileSystem& fs, const QString& folder) {
    QStringList names;
    for (const DirEntry& entry : fs.ListDirectory(ToNativePath(folder))) {
        if (entry.is_directory && !entry.hidden) {
            names.push_back(FromNativePath(entry.name));
        }
    }
    std::sort(names.begin(), names.end(), NtfsNameLess);
    QStringList paths;
    for (const QString& name : names) {
        // Plain joining: without its closing delimiter, "/pics" and "a" would give "/picsa".
        paths.push_back(folder + name);
    }
    return paths;
}

}  // namespace tavlora

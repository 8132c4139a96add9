// Folder and file names of a job, apart from the window so that they can be
// checked without one.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "join/file_system.h"

namespace tavlora {

// The program's paths use '/' on every platform (Qt's form).
inline constexpr char16_t kQtPathDelimiter = u'/';

QString IncludeTrailingDelimiter(const QString& folder);

// The name of the input folder itself ("/pics/set1/" gives "set1"), or "out"
// for a root folder, which has no name of its own.
QString DefaultOutputName(const QString& workingDir);

// Path text for the engine and the file system (UTF-8 on POSIX, the
// platform's own delimiters).
std::string ToNativePath(const QString& path);
QString FromNativePath(const std::string& path);

// Order of names as NTFS keeps a folder: each UTF-16 unit upper-cased on its
// own, then compared by value. Windows lists subfolders in this order.
bool NtfsNameLess(const QString& a, const QString& b);

// The visible subfolders of `folder` (which ends with a delimiter), each as
// `folder` followed by its name, in NTFS name order. Dot folders are hidden
// on POSIX systems and left out, as the hidden ones are on Windows. Raises
// JoinError when the folder cannot be read.
QStringList VisibleSubfolders(const FileSystem& fs, const QString& folder);

}  // namespace tavlora

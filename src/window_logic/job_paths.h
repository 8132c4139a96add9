// Folder and file names of a job, in the system's own spelling (UTF-8, the
// platform's path delimiter).
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_syntax.h"

namespace tavlora {

// The name of the input folder itself ("/pics/set1/" gives "set1"), or "out"
// for a root folder, which has no name of its own.
std::string DefaultOutputName(const std::string& working_dir);

// `folder` without the delimiters it ends with ("/pics/set1/" gives
// "/pics/set1"), as the batch list shows folders; a root folder ("/",
// "C:\") keeps its own.
std::string WithoutTrailingDelimiter(const std::string& folder);

// Order of names as NTFS keeps a folder: each UTF-16 unit upper-cased on its
// own, then compared by value. Windows lists subfolders in this order.
bool NtfsNameLess(const std::string& a, const std::string& b);

// The visible subfolders of `folder` (which ends with a delimiter), each as
// `folder` followed by its name, in NTFS name order. Dot folders are hidden
// on POSIX systems and left out, as the hidden ones are on Windows. Raises
// JoinError when the folder cannot be read.
std::vector<std::string> VisibleSubfolders(const FileSystem& fs, const std::string& folder);

}  // namespace tavlora

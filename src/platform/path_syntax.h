// How this system writes paths.
#pragma once

#include <string>
#include <string_view>

namespace tavlora {

// The delimiter that the program puts between a folder and a name.
extern const char kPathDelimiter;

// The characters that end a folder or drive part of a path: after one of
// them a dot no longer starts an extension.
extern const std::string_view kFolderMarks;

// `folder` ending in a delimiter, added when it has none. '/' ends a folder on
// every system (Windows takes it for its own); a folder written with '/'
// alone goes on with '/', so that the paths made from it read alike.
std::string WithTrailingDelimiter(const std::string& folder);

}  // namespace tavlora

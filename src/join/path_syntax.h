// How this system writes paths.
#pragma once

#include <string_view>

namespace tavlora {

// The delimiter that the program puts between a folder and a name.
extern const char kPathDelimiter;

// The characters that end a folder or drive part of a path: after one of
// them a dot no longer starts an extension.
extern const std::string_view kFolderMarks;

}  // namespace tavlora

/*
 * On POSIX systems '/' alone both separates and ends folder parts.
 */
#include "platform/path_syntax.h"

namespace tavlora {

const char kPathDelimiter = '/';
const std::string_view kFolderMarks = "/";

}  // namespace tavlora

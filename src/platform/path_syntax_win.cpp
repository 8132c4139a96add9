#include "platform/path_syntax.h"

namespace tavlora {

const char kPathDelimiter = '\\';
// Windows takes '/' for '\' in every path, so both end a folder part, as
// does the ':' of a drive.
const std::string_view kFolderMarks = "\\/:";

}  // namespace tavlora

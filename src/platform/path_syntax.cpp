/*
 * Ends folder paths so that a name can follow.
 */
#include "platform/path_syntax.h"

namespace tavlora {

std::string WithTrailingDelimiter(const std::string& folder) {
    if (!folder.empty() && (folder.back() == kPathDelimiter || folder.back() == '/')) return folder;
    // False for "" or "a", which hold no delimiter, so both get kPathDelimiter.
    const bool slashes_only = folder.find(kPathDelimiter) == std::string::npos && folder.find('/') != std::string::npos;
    return folder + (slashes_only ? '/' : kPathDelimiter);
}

}  // namespace tavlora

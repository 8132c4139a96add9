/*
 * Supplies the fixed cause for file systems that do not override it.
 */
#include "platform/file_system.h"

namespace tavlora {

std::string FileSystem::MissingFolderCause(const std::string&) const { return "no such folder"; }

}  // namespace tavlora

#include "platform/file_system.h"

namespace tavlora {

std::string FileSystem::OutputName(const std::string& path) const { return path; }

}  // namespace tavlora

// A whole file read through a FileSystem, for tests that compare bytes and
// for the canvas join, which decodes each tile from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlora::testing {

// Every byte of `path`, read through fs.OpenFile. Throws the JoinError of
// the file system, naming the file and the cause.
std::vector<std::uint8_t> ReadWholeFile(const FileSystem& fs, const std::string& path);

}  // namespace tavlora::testing

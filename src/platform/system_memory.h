// What memory the machine can give at the moment, asked of the system.
#pragma once

#include <cstdint>
#include <string>

namespace tavlora {

// What the machine can give now (Linux: MemAvailable); a cautious estimate
// where the system does not say.
std::uint64_t AvailableMemory();

// POSIX systems only: AvailableMemory() as the files below `root` tell it
// ("" for this machine's /proc and /sys): MemAvailable of proc/meminfo, or
// `free_pages` bytes where it is missing, capped by what the memory control
// group leaves (cgroup v2, then v1).
std::uint64_t AvailableMemoryFrom(const std::string& root, std::uint64_t free_pages);

}  // namespace tavlora

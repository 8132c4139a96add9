// How much memory a join may take before the canvas is made, on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/system_memory.h"

namespace tavlora {

std::uint64_t AvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
}

}  // namespace tavlora

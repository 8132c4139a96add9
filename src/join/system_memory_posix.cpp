// How much memory a join may take before the canvas is made: a canvas that
// the machine cannot hold must fail with a message, not through the kernel's
// out-of-memory killer.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "join/join.h"

namespace tavlora {

namespace {

// The first number in a file, or nothing (missing file, "max").
bool ReadNumber(const char* path, std::uint64_t& value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

// MemAvailable of /proc/meminfo in bytes.
bool MemAvailable(std::uint64_t& bytes) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::uint64_t kib = 0;
        if (!(std::istringstream(line.substr(13)) >> kib)) return false;
        bytes = kib * 1024;
        return true;
    }
    return false;
}

// What the memory control group leaves (cgroup v2, then v1), when limited.
bool CgroupRoom(std::uint64_t& bytes) {
    std::uint64_t limit = 0, usage = 0;
    if (!(ReadNumber("/sys/fs/cgroup/memory.max", limit) && ReadNumber("/sys/fs/cgroup/memory.current", usage)) &&
        !(ReadNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
          ReadNumber("/sys/fs/cgroup/memory/memory.usage_in_bytes", usage)))
        return false;
    bytes = limit > usage ? limit - usage : 0;
    return true;
}

}  // namespace

std::uint64_t AvailableMemory() {
    std::uint64_t available = 0;
    if (!MemAvailable(available)) {
        // Without MemAvailable only the free pages are certain.
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long page_size = sysconf(_SC_PAGESIZE);
        available = pages > 0 && page_size > 0
                        ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                        : 0;
    }
    std::uint64_t room = 0;
    if (CgroupRoom(room) && room < available) available = room;
    return available;
}

}  // namespace tavlora

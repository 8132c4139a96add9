// How much memory a join may take before the canvas is made: a canvas that
// the machine cannot hold must fail with a message, not through the kernel's
// out-of-memory killer.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/system_memory.h"

namespace tavlora {

namespace {

// The first number in a file, or nothing (missing file, "max").
bool ReadNumber(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

// MemAvailable of proc/meminfo below `root`, in bytes.
bool MemAvailable(const std::string& root, std::uint64_t& bytes) {
    std::ifstream in(root + "/proc/meminfo");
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

// What the memory control group below `root` leaves (cgroup v2, then v1),
// when it is limited.
bool CgroupRoom(const std::string& root, std::uint64_t& bytes) {
    const std::string cgroup = root + "/sys/fs/cgroup/";
    std::uint64_t limit = 0, usage = 0;
    if (!(ReadNumber(cgroup + "memory.max", limit) && ReadNumber(cgroup + "memory.current", usage)) &&
        !(ReadNumber(cgroup + "memory/memory.limit_in_bytes", limit) &&
          ReadNumber(cgroup + "memory/memory.usage_in_bytes", usage)))
        return false;
    bytes = limit > usage ? limit - usage : 0;
    return true;
}

// Without MemAvailable only the free pages are certain.
std::uint64_t FreePages() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) : 0;
}

}  // namespace

std::uint64_t AvailableMemoryFrom(const std::string& root, std::uint64_t free_pages) {
    std::uint64_t available = 0;
    if (!MemAvailable(root, available)) available = free_pages;
    std::uint64_t room = 0;
    if (CgroupRoom(root, room) && room < available) available = room;
    return available;
}

std::uint64_t AvailableMemory() { return AvailableMemoryFrom("", FreePages()); }

}  // namespace tavlora

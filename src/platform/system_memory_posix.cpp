// How much memory a join may take before it starts: a join that the system
// will not grant must be refused with a message, not ended by the kernel's
// out-of-memory killer, a control group's limit or a failed allocation
// half-way. Every source that can refuse memory is asked, and the least wins.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_memory.h"

namespace tavlora {

namespace {

// The first number in a file, or nothing (missing file, "max").
bool ReadNumber(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

// The value in kB of the line starting with `key` in a /proc file, in bytes.
bool ProcField(const std::string& path, const std::string& key, std::uint64_t& bytes) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::uint64_t kib = 0;
        if (!(std::istringstream(line.substr(key.size())) >> kib)) return false;
        bytes = kib * 1024;
        return true;
    }
    return false;
}

// A limited control group's room: its limit less what its members use.
void CapByGroup(const std::string& dir, const char* limit_file, const char* usage_file, std::uint64_t& available) {
    std::uint64_t limit = 0, usage = 0;
    if (!ReadNumber(dir + limit_file, limit) || !ReadNumber(dir + usage_file, usage)) return;
    available = std::min(available, limit > usage ? limit - usage : 0);
}

// `path` ("/a/b") and each of its parents up to "/", each as a folder
// below `mount`. A group's limit holds for every group below it; a
// container shows its own group at the mount's top under the host's path,
// so a folder that does not exist is passed over.
std::vector<std::string> GroupFolders(const std::string& mount, std::string path) {
    std::vector<std::string> folders;
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
        folders.push_back(mount + path + "/");
        if (path.empty()) return folders;
        path.erase(path.rfind('/'));
    }
}

struct GroupPaths {
    bool read = false;      // proc/self/cgroup was there
    std::string unified;    // cgroup v2 path ("0::/path"), if any
    std::string memory;     // cgroup v1 memory controller's path, if any
    std::string memory_controllers;  // the controllers mounted together with it ("memory" alone mostly)
    bool has_unified = false, has_memory = false;
};

GroupPaths ReadGroupPaths(const std::string& root) {
    GroupPaths paths;
    std::ifstream in(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        paths.read = true;
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            paths.unified = path;
            paths.has_unified = true;
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "memory") {
                paths.memory = path;
                paths.memory_controllers = controllers;
                paths.has_memory = true;
            }
    }
    return paths;
}

// What the memory control groups of this process leave. Without
// proc/self/cgroup only the groups at the top of the mounts are known.
void CapByControlGroups(const std::string& root, std::uint64_t& available) {
    const std::string mounts = root + "/sys/fs/cgroup";
    GroupPaths paths = ReadGroupPaths(root);
    if (!paths.read) {
        paths.has_unified = paths.has_memory = true;
        paths.memory_controllers = "memory";
    }
    if (paths.has_unified)
        for (const char* mount : {"", "/unified"})
            for (const std::string& dir : GroupFolders(mounts + mount, paths.unified))
                CapByGroup(dir, "memory.max", "memory.current", available);
    if (paths.has_memory) {
        std::vector<std::string> mount_names{"/memory"};
        if (paths.memory_controllers != "memory") mount_names.push_back("/" + paths.memory_controllers);
        for (const std::string& mount : mount_names)
            for (const std::string& dir : GroupFolders(mounts + mount, paths.memory))
                CapByGroup(dir, "memory.limit_in_bytes", "memory.usage_in_bytes", available);
    }
}

// An address-space limit less what the process has mapped already.
void CapByLimit(std::uint64_t limit, const std::string& status, const char* used_key, std::uint64_t& available) {
    if (limit == AddressLimits::kNoLimit) return;
    std::uint64_t used = 0;
    ProcField(status, used_key, used);
    available = std::min(available, limit > used ? limit - used : 0);
}

// Without MemAvailable only the free pages are certain.
std::uint64_t FreePages() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) : 0;
}

std::uint64_t SoftLimit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return AddressLimits::kNoLimit;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::uint64_t AvailableMemoryFrom(const std::string& root, std::uint64_t free_pages, const AddressLimits& limits) {
    std::uint64_t available = 0;
    if (!ProcField(root + "/proc/meminfo", "MemAvailable:", available)) available = free_pages;
    CapByControlGroups(root, available);
    const std::string status = root + "/proc/self/status";
    CapByLimit(limits.address_space, status, "VmSize:", available);
    CapByLimit(limits.data, status, "VmData:", available);
    return available;
}

std::uint64_t AvailableMemory() {
    return AvailableMemoryFrom("", FreePages(), {SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)});
}

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace tavlora

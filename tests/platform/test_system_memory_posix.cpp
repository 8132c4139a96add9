// What the join may take: /proc/meminfo and the memory control group, read
// from fixture trees laid out like the system's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/system_memory.h"

namespace {

namespace fsys = std::filesystem;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kFreePages = 123 * kMiB;  // what the system says without MemAvailable

std::string MemInfo(const std::string& available) {
    return "MemTotal:       24000000 kB\nMemFree:         1000000 kB\n" + available + "Buffers:          200000 kB\n";
}

TEST(AvailableMemoryFrom, MemAvailableCappedByTheControlGroup) {
    const std::string meminfo = MemInfo("MemAvailable:    8388608 kB\n");  // 8 GiB
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // below the root
        std::uint64_t available;
    };
    const Case cases[] = {
        {"no control group", {{"proc/meminfo", meminfo}}, 8192 * kMiB},
        {"a kernel without MemAvailable", {{"proc/meminfo", MemInfo("")}}, kFreePages},
        {"MemAvailable that is no number", {{"proc/meminfo", MemInfo("MemAvailable:    lots kB\n")}}, kFreePages},
        {"no meminfo at all", {}, kFreePages},
        {"cgroup v2 limit below MemAvailable",
         {{"proc/meminfo", meminfo},
          {"sys/fs/cgroup/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/memory.current", "268435456\n"}},
         768 * kMiB},
        {"cgroup v2 limit above MemAvailable",
         {{"proc/meminfo", meminfo},
          {"sys/fs/cgroup/memory.max", "17179869184\n"},
          {"sys/fs/cgroup/memory.current", "1048576\n"}},
         8192 * kMiB},
        {"cgroup v2 without a limit",
         {{"proc/meminfo", meminfo}, {"sys/fs/cgroup/memory.max", "max\n"}, {"sys/fs/cgroup/memory.current", "5\n"}},
         8192 * kMiB},
        {"cgroup v2 used beyond its limit",
         {{"proc/meminfo", meminfo},
          {"sys/fs/cgroup/memory.max", "1048576\n"},
          {"sys/fs/cgroup/memory.current", "2097152\n"}},
         0},
        {"cgroup v1 limit",
         {{"proc/meminfo", meminfo},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "104857600\n"}},
         412 * kMiB},
        {"cgroup v1 without a limit (the largest page-aligned value)",
         {{"proc/meminfo", meminfo},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "104857600\n"}},
         8192 * kMiB},
        {"cgroup v1 limit, no MemAvailable",
         {{"proc/meminfo", MemInfo("")},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "104857600\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n"}},
         100 * kMiB},
    };
    std::string pattern = (fsys::temp_directory_path() / "tavlora-memory-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fsys::path root = pattern;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsys::remove_all(root);
        fsys::create_directory(root);
        for (const auto& [name, text] : c.files) {
            fsys::create_directories((root / name).parent_path());
            std::ofstream(root / name) << text;
        }
        EXPECT_EQ(tavlora::AvailableMemoryFrom(root.string(), kFreePages), c.available);
    }
    fsys::remove_all(root);
}

}  // namespace

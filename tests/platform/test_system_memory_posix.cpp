// What the join may take: /proc/meminfo, the memory control groups and the
// address-space limits, read from fixture trees laid out like the system's.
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

// The type is 64-bit so that products of it stay exact: 64 GiB, the largest limit below, is
// 68719476736 bytes and would not fit in 32 bits.
constexpr std::uint64_t kMiB = 1u << 20;
// No case expects 123 MiB for another reason, so this result can only mean that the fallback was
// used. It also differs from MemFree in the fixture, about 977 MiB, which must not be taken in its
// place.
constexpr std::uint64_t kFreePages = 123 * kMiB;  // what the system says without MemAvailable

// `available` is a whole line with its newline, or empty to leave the line out. It goes between
// the other fields, so the reader has to find it by name and not by position.
std::string MemInfo(const std::string& available) {
    return "MemTotal:       24000000 kB\nMemFree:         1000000 kB\n" + available + "Buffers:          200000 kB\n";
}

TEST(AvailableMemoryFrom, MemAvailableCappedByEveryControlGroupAndLimit) {
    const std::string meminfo = MemInfo("MemAvailable:    8388608 kB\n");  // 8 GiB
    // VmSize is 200 MiB and VmData 100 MiB. VmPeak is larger than VmSize, so reading the wrong
    // field would show: 1024 - 200 gives the 824 MiB expected below, while the peak would leave
    // about 731.
    const std::string status = "Name:\ttavlora-join\nVmPeak:\t  300000 kB\nVmSize:\t  204800 kB\nVmData:\t  102400 kB\n";
    constexpr std::uint64_t kGiB = 1024 * kMiB;
    struct Case {
        const char* what;
        // Names carry no leading slash: joining an absolute path to the root with `/` would drop
        // the root and point at the real system's files.
        std::map<std::string, std::string> files;  // below the root
        // In bytes, and compared exactly.
        std::uint64_t available;
        // Last and defaulted, so that a case about files alone can leave it out; those cases
        // expect no cap from it.
        tavlora::AddressLimits limits = {};
    };
    // The expected value is the least of MemAvailable (or the fallback), each group's limit less
    // its use, and each address-space limit less what is mapped. For the first v2 limit,
    // 1073741824 - 268435456 = 805306368 bytes, or 768 MiB, below the 8192 of MemAvailable. Use
    // beyond a limit gives 0, not a wrapped unsigned difference. In the last case the candidates
    // are 8192, 824, 924 and 100 MiB, so 100 wins. A level may lack its files, as `batch` does
    // between `jobs` and `join`, and the levels above it still count.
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
        // The groups on the path of proc/self/cgroup, from the process's own
        // up to the top: the least room wins.
        {"cgroup v2: the parent's limit is the smaller",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/system.slice/join.service\n"},
          {"sys/fs/cgroup/system.slice/memory.max", "536870912\n"},
          {"sys/fs/cgroup/system.slice/memory.current", "134217728\n"},
          {"sys/fs/cgroup/system.slice/join.service/memory.max", "max\n"},
          {"sys/fs/cgroup/system.slice/join.service/memory.current", "1048576\n"}},
         384 * kMiB},
        {"cgroup v2: the process's own group",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/system.slice/join.service\n"},
          {"sys/fs/cgroup/system.slice/memory.max", "max\n"},
          {"sys/fs/cgroup/system.slice/memory.current", "134217728\n"},
          {"sys/fs/cgroup/system.slice/join.service/memory.max", "209715200\n"},
          {"sys/fs/cgroup/system.slice/join.service/memory.current", "0\n"}},
         200 * kMiB},
        {"cgroup v2 of a hybrid system, mounted at unified",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "4:memory:/\n0::/user/a\n"},
          {"sys/fs/cgroup/unified/user/a/memory.max", "104857600\n"},
          {"sys/fs/cgroup/unified/user/a/memory.current", "0\n"}},
         100 * kMiB},
        {"cgroup v1: a limit two levels above the process's group",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "9:pids:/x\n4:memory:/jobs/batch/join\n0::/\n"},
          {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "314572800\n"},
          {"sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "0\n"},
          {"sys/fs/cgroup/memory/jobs/batch/join/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/jobs/batch/join/memory.usage_in_bytes", "1048576\n"}},
         300 * kMiB},
        {"cgroup v1: memory mounted with another controller",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "3:cpu,memory:/box\n"},
          {"sys/fs/cgroup/cpu,memory/box/memory.limit_in_bytes", "104857600\n"},
          {"sys/fs/cgroup/cpu,memory/box/memory.usage_in_bytes", "52428800\n"}},
         50 * kMiB},
        // A container without its own cgroup namespace sees the host's path,
        // and its own group at the top of the mount.
        {"a container's group shown under the host's path",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/docker/0123abcd\n"},
          {"sys/fs/cgroup/memory.max", "268435456\n"},
          {"sys/fs/cgroup/memory.current", "0\n"}},
         256 * kMiB},
        {"a group not on the process's path does not count",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/mine\n"},
          {"sys/fs/cgroup/other/memory.max", "1048576\n"},
          {"sys/fs/cgroup/other/memory.current", "0\n"}},
         8192 * kMiB},
        // Address-space limits, less what the process has mapped already.
        {"RLIMIT_AS less VmSize", {{"proc/meminfo", meminfo}, {"proc/self/status", status}}, 824 * kMiB,
         {.address_space = kGiB}},
        {"RLIMIT_DATA less VmData", {{"proc/meminfo", meminfo}, {"proc/self/status", status}}, 412 * kMiB,
         {.data = 512 * kMiB}},
        {"RLIMIT_AS already used up", {{"proc/meminfo", meminfo}, {"proc/self/status", status}}, 0,
         {.address_space = 100 * kMiB}},
        {"limits above the machine's memory", {{"proc/meminfo", meminfo}, {"proc/self/status", status}}, 8192 * kMiB,
         {.address_space = 64 * kGiB, .data = 64 * kGiB}},
        {"RLIMIT_AS with no status to read", {{"proc/meminfo", meminfo}}, kGiB, {.address_space = kGiB}},
        {"every source at once, the group the least",
         {{"proc/meminfo", meminfo},
          {"proc/self/status", status},
          {"proc/self/cgroup", "0::/a\n"},
          {"sys/fs/cgroup/a/memory.max", "104857600\n"},
          {"sys/fs/cgroup/a/memory.current", "0\n"}},
         100 * kMiB, {.address_space = kGiB, .data = kGiB}},
    };
    // mkdtemp replaces the six final X characters in place, so the string must be writable and
    // must end with them.
    std::string pattern = (fsys::temp_directory_path() / "tavlora-memory-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Taken only after mkdtemp has run, when `pattern` holds the name of the directory created.
    const fsys::path root = pattern;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty tree. A file left by an earlier case would cap a later
        // one: the top-level memory.max of 1 MiB with 2 MiB used would turn later results into 0.
        fsys::remove_all(root);
        // Made even for the case without files, which tests a root that exists but holds no
        // meminfo.
        fsys::create_directory(root);
        for (const auto& [name, text] : c.files) {
            fsys::create_directories((root / name).parent_path());
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the tree is read below.
            std::ofstream(root / name) << text;
        }
        // EXPECT and not ASSERT, so that one failing case neither hides the rest nor skips the
        // removal of the tree. The fallback is passed every time, which also checks that it is
        // ignored when MemAvailable can be read.
        EXPECT_EQ(tavlora::AvailableMemoryFrom(root.string(), kFreePages, c.limits), c.available);
    }
    fsys::remove_all(root);
}

}  // namespace

// How much memory a join may take before it starts, on Windows: the free
// physical and virtual memory, and the memory limits of a job object the
// process runs in (a service host, a sandbox or a build system's job), which
// would fail an allocation half-way through the join.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdint>

#include "platform/system_memory.h"

namespace tavlora {

namespace {

// What this process has committed, which a process memory limit counts.
std::uint64_t CommittedByThisProcess() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0;
    return counters.PrivateUsage;
}

std::uint64_t Room(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// The job object's limits, where the process runs in one that has them.
void CapByJob(std::uint64_t& available) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A null handle asks about the job of the calling process; outside a
    // job the call fails or reports no limit.
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr))
        return;
    const DWORD flags = limits.BasicLimitInformation.LimitFlags;
    const std::uint64_t own = CommittedByThisProcess();
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) available = std::min(available, Room(limits.ProcessMemoryLimit, own));
    // The job's present use is not told (only its peak), and the peak is at
    // least that: the cautious side.
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
        available = std::min(available, Room(limits.JobMemoryLimit, std::max<std::uint64_t>(limits.PeakJobMemoryUsed, own)));
}

}  // namespace

std::uint64_t AvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    std::uint64_t available = std::min<std::uint64_t>(status.ullAvailPhys, status.ullAvailVirtual);
    CapByJob(available);
    return available;
}

void ReturnFreedMemory() {}

}  // namespace tavlora

// What memory the system grants the process at the moment, asked of the
// system: the least of every source that can refuse or kill it.
#pragma once

#include <cstdint>
#include <string>

namespace tavlora {

// What the process can take now: the smallest of the machine's available
// memory and the limits the process lives under (Linux: MemAvailable, the
// memory control group of the process and each of its parents, cgroup v1
// and v2, RLIMIT_AS and RLIMIT_DATA less what is used; Windows: the
// physical and virtual memory free, and a job object's process and job
// memory limits). A cautious estimate where the system does not say.
std::uint64_t AvailableMemory();

// Gives the system back the memory that the program has freed and the C
// library keeps for later allocations. The GNU C library keeps what a thread
// frees for that thread's later allocations (its own arena), so the large
// blocks of a passing phase, such as rewriting progressive tiles on the
// decoding threads, would stay with threads that no longer need them while
// the next phase takes new memory elsewhere. Windows's heap gives large
// blocks back as they are freed: nothing to do there.
void ReturnFreedMemory();

// POSIX systems only. The address-space limits of a process and what it
// uses of them, in bytes; kNoLimit where there is no limit.
struct AddressLimits {
    static constexpr std::uint64_t kNoLimit = UINT64_MAX;
    std::uint64_t address_space = kNoLimit;  // RLIMIT_AS
    std::uint64_t data = kNoLimit;           // RLIMIT_DATA
};

// POSIX systems only: AvailableMemory() as the files below `root` tell it
// ("" for this machine's /proc and /sys): MemAvailable of proc/meminfo, or
// `free_pages` bytes where it is missing; capped by what each memory control
// group on the path of proc/self/cgroup leaves below sys/fs/cgroup, and by
// `limits` less the VmSize and VmData of proc/self/status.
std::uint64_t AvailableMemoryFrom(const std::string& root, std::uint64_t free_pages, const AddressLimits& limits);

}  // namespace tavlora

/*
 * Picks the process's threads out of a system snapshot and turns the priority of a thread, opened
 * by such an id, into a level.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "process_threads.h"

namespace tavlora::testing {

std::set<std::uint64_t> ThreadsOfThisProcess() {
    std::set<std::uint64_t> threads;
    // With TH32CS_SNAPTHREAD the process argument is ignored and the snapshot holds the threads of
    // every process, hence the owner check in the loop.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return threads;
}

SchedulingLevel LevelOfThread(std::uint64_t thread) {
    const HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, static_cast<DWORD>(thread));
    if (!handle) return SchedulingLevel::Gone;
    const int priority = GetThreadPriority(handle);
    CloseHandle(handle);
    switch (priority) {
        case THREAD_PRIORITY_LOWEST: return SchedulingLevel::Lowest;
        case THREAD_PRIORITY_NORMAL: return SchedulingLevel::Normal;
        case THREAD_PRIORITY_ERROR_RETURN: return SchedulingLevel::Gone;
        default: return SchedulingLevel::Other;
    }
}

}  // namespace tavlora::testing

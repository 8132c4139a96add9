/*
 * Lists the process's threads from the entries of /proc/self/task, each named by its kernel thread
 * id, and turns such an id's scheduling policy into a level.
 */
#include <sched.h>

#include <filesystem>
#include <string>

#include "process_threads.h"

namespace tavlora::testing {

std::set<std::uint64_t> ThreadsOfThisProcess() {
    std::set<std::uint64_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(std::stoull(entry.path().filename().string()));
    return threads;
}

SchedulingLevel LevelOfThread(std::uint64_t thread) {
    switch (sched_getscheduler(static_cast<pid_t>(thread))) {
        case SCHED_BATCH: return SchedulingLevel::Lowest;
        case SCHED_OTHER: return SchedulingLevel::Normal;
        // The call returns -1 when it fails, as for an id whose thread has ended.
        case -1: return SchedulingLevel::Gone;
        default: return SchedulingLevel::Other;
    }
}

}  // namespace tavlora::testing

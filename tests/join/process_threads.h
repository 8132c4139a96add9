// The threads of the test's own process and their scheduling level, as the
// system reports them: for checking threads that the code under test starts
// without handing them out.
#pragma once

#include <cstdint>
#include <set>

namespace tavlora::testing {

// The system's numbers of this process's threads now.
std::set<std::uint64_t> ThreadsOfThisProcess();

// Lowest: what ThreadPriority::Lowest sets (Windows THREAD_PRIORITY_LOWEST,
// Linux SCHED_BATCH); Normal: THREAD_PRIORITY_NORMAL, SCHED_OTHER.
enum class SchedulingLevel { Lowest, Normal, Other, Gone };
SchedulingLevel LevelOfThread(std::uint64_t thread);

}  // namespace tavlora::testing

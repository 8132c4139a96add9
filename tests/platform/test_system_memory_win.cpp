// What the join may take on Windows: a job object's memory limits, read
// from a real job that this test process joins.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/system_memory.h"

namespace {

// A job with a process memory limit, or a job memory limit, caps what the
// join may take to that limit less what is used already. The test process
// joins each job in turn (a process may be in several nested jobs).
TEST(AvailableMemory, AJobObjectsMemoryLimitCapsIt) {
    constexpr std::uint64_t kMiB = 1u << 20;
    const std::uint64_t before = tavlora::AvailableMemory();
    ASSERT_GT(before, 0u);
    struct Case {
        const char* what;
        DWORD flag;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"a process memory limit", JOB_OBJECT_LIMIT_PROCESS_MEMORY, 400 * kMiB},
        {"a job memory limit, below the other", JOB_OBJECT_LIMIT_JOB_MEMORY, 300 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(before, c.limit) << "the machine has less than the test's limit";
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        ASSERT_NE(job, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = c.flag;
        if (c.flag == JOB_OBJECT_LIMIT_PROCESS_MEMORY)
            limits.ProcessMemoryLimit = c.limit;
        else
            limits.JobMemoryLimit = c.limit;
        ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
        // Wine accepts the limits and keeps none: the job reports no limit
        // back, so nothing can be read from it there.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION kept{};
        if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &kept, sizeof kept, nullptr) ||
            !(kept.BasicLimitInformation.LimitFlags & c.flag)) {
            std::printf("skipped \"%s\": this system keeps no memory limit of a job object (Wine)\n", c.what);
            CloseHandle(job);
            continue;
        }
        if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
            std::printf("skipped \"%s\": this process cannot join a job here (error %lu)\n", c.what, GetLastError());
            CloseHandle(job);
            continue;
        }
        const std::uint64_t available = tavlora::AvailableMemory();
        EXPECT_LE(available, c.limit);
        EXPECT_GT(available, c.limit / 2) << "more than the process's use was taken off";
        CloseHandle(job);
    }
}

}  // namespace

// The threads a join starts to help it (decoders, compressors) work at the
// join's level and rise with it when a stop raises the join; a thread the
// system refuses ends the join with a clear error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "platform/byte_sink.h"
#include "platform/thread_priority.h"
#include "process_threads.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::Each;
using ::testing::SizeIs;

namespace {

TEST(HelperThreads, CompressorsWorkAtTheJobsLevelAndRiseWithIt) {
    ThreadPriorityGroup group(ThreadPriority::Lowest);
    std::vector<SchedulingLevel> job_level, during, after;
    std::thread job([&] {
        const ThreadPriorityGroup::Membership member(&group);
        job_level.push_back(LevelOfThread(*ThreadsOfThisProcess().rbegin()));
        const std::set<std::uint64_t> before = ThreadsOfThisProcess();
        MemorySink sink;
        ParallelJpegEncoder encoder(sink, {64, 64, 90}, 3, "out.jpg");
        std::vector<std::uint64_t> helpers;
        const std::set<std::uint64_t> now = ThreadsOfThisProcess();
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(helpers));
        for (const std::uint64_t t : helpers) during.push_back(LevelOfThread(t));
        group.Apply(ThreadPriority::Normal);
        for (const std::uint64_t t : helpers) after.push_back(LevelOfThread(t));
    });
    job.join();
    ASSERT_THAT(during, SizeIs(3)) << "one thread per compressor";
    EXPECT_THAT(during, Each(SchedulingLevel::Lowest));
    EXPECT_THAT(after, Each(SchedulingLevel::Normal));
}

}  // namespace

// The setting of an in-memory join test: a folder tree, the notices recorded,
// the collator and a context that reports `memory` bytes free; and the
// helpers that the join tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/join.h"
#include "platform/collator.h"

namespace tavlora::testing {

// One case's own folder tree (with an empty "/out") and notices, joined with
// `collator` and `memory` bytes free.
struct FakeJoin {
    explicit FakeJoin(const Collator& collator, std::uint64_t memory = std::uint64_t{1} << 40)
        : context{fs, progress, collator, [memory] { return memory; }} {
        fs.AddFolder("/out");
    }
    FakeJoin(const FakeJoin&) = delete;
    FakeJoin& operator=(const FakeJoin&) = delete;

    FakeFileSystem fs;
    RecordingProgress progress;
    JoinContext context;
};

class FakeJoinTest : public ::testing::Test {
protected:
    FakeFileSystem fs;
    RecordingProgress progress;
    std::unique_ptr<Collator> collator = MakeCollator("");
    std::uint64_t memory = std::uint64_t{1} << 40;
    JoinContext context{fs, progress, *collator, [this] { return memory; }};
    JoinJob job;
};

// The notices of a join that fails at a tile: they run up to the failing
// tile for certain; notices follow the work of every decoding thread, so
// further ones may have come, in list order (`whole_join`: the notices of
// the join had it not failed).
inline void ExpectNoticesThrough(const std::vector<long long>& notices, const std::vector<long long>& certain,
                                 const std::vector<long long>& whole_join) {
    ASSERT_GE(notices.size(), certain.size()) << ::testing::PrintToString(notices);
    EXPECT_TRUE(std::equal(certain.begin(), certain.end(), notices.begin())) << ::testing::PrintToString(notices);
    ASSERT_LE(notices.size(), whole_join.size()) << ::testing::PrintToString(notices);
    EXPECT_TRUE(std::equal(notices.begin(), notices.end(), whole_join.begin())) << ::testing::PrintToString(notices);
}

}  // namespace tavlora::testing

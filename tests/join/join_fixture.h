// The setting of an in-memory join test: a folder tree, the notices recorded,
// the collator and a context that reports `memory` bytes free; and the
// helpers that the join tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/collator.h"
#include "join/join.h"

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

}  // namespace tavlora::testing

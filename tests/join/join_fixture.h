// The setting of an in-memory join test: a folder tree, the notices posted,
// the collator and a context that reports `memory` bytes free.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "fake_file_system.h"
#include "join/collator.h"
#include "join/join.h"

namespace tavlora::testing {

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

// The pool of scratch files: a file given back is taken again before a new
// one is made, no file is ever held by two takers at once, and no more files
// are made than were held at once, however threads take and give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/scratch_pool.h"
#include "platform/join_error.h"
#include "threads_within.h"

using namespace tavlora;
using namespace tavlora::testing;

TEST(ScratchPool, GivesBackWhatWasGivenBeforeMakingNewFiles) {
    FakeFileSystem fs;
    fs.AddFolder("/out");
    ScratchPool pool(fs, "/out/joined.jpg");
    std::unique_ptr<ScratchFile> a = pool.Take();
    std::unique_ptr<ScratchFile> b = pool.Take();
    EXPECT_EQ(fs.scratches_made(), 2);
    ScratchFile* const kept = a.get();
    pool.Give(std::move(a));
    EXPECT_EQ(pool.Take().get(), kept);  // and let go at once: closed, not kept
    EXPECT_EQ(fs.scratches_made(), 2);
    EXPECT_EQ(fs.open_scratches(), 1);
}

TEST(ScratchPool, AFileThatCannotBeMadeFailsTheTake) {
    struct NoScratch : FakeFileSystem {
        std::unique_ptr<ScratchFile> CreateScratch(const std::string&) override {
            throw JoinError("/out", "cannot make a scratch file: No space left on device");
        }
    } fs;
    ScratchPool pool(fs, "/out/joined.jpg");
    const JoinError error = ExpectJoinError([&] { pool.Take(); });
    EXPECT_EQ(error.path(), "/out");
}

// Threads take a file, hold it a moment, and give it back, at random.
TEST(ScratchPool, EveryFileHasOneHolderAtATimeAndNoMoreAreMadeThanHeld) {
    for (const int threads : {1, 2, 3, 8}) {
        FakeFileSystem fs;
        fs.AddFolder("/out");
        ScratchPool pool(fs, "/out/joined.jpg");
        std::mutex holders_mutex;
        std::map<const ScratchFile*, int> holders;  // guarded by holders_mutex
        std::atomic<int> holding = 0, most_held = 0;
        RunThreadsWithin(threads, std::chrono::seconds(60), "a take or give", [&](int t) {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 300; ++i) {
                // Counted from before the take to after the give: a
                // file is made only while every other one is held
                // within such a span, so the most counted at once
                // bounds the files made.
                const int now = ++holding;
                for (int seen = most_held; now > seen && !most_held.compare_exchange_weak(seen, now);) {
                }
                std::unique_ptr<ScratchFile> file = pool.Take();
                {
                    const std::lock_guard lock(holders_mutex);
                    EXPECT_EQ(++holders[file.get()], 1);
                }
                if (random() % 4 == 0) std::this_thread::yield();
                {
                    const std::lock_guard lock(holders_mutex);
                    --holders[file.get()];
                }
                pool.Give(std::move(file));
                --holding;
            }
        });
        EXPECT_GE(fs.scratches_made(), 1);
        EXPECT_LE(fs.scratches_made(), most_held.load()) << threads << " threads";
        EXPECT_EQ(fs.open_scratches(), fs.scratches_made());  // all kept by the pool
    }
}

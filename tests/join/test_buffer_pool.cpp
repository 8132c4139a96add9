// The pool of working buffers: a buffer given back is taken again before a
// new one is made, the smallest that fits; the pool keeps no more buffers
// than were held at once, and no buffer is ever held by two takers at
// once, however threads take and give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "join/buffer_pool.h"
#include "threads_within.h"

using namespace tavlora;
using tavlora::testing::RunThreadsWithin;

TEST(BufferPool, GivesBackTheSmallestKeptBufferThatFits) {
    BufferPool pool;
    PooledBuffer small = pool.Take(100);
    PooledBuffer large = pool.Take(1000);
    ASSERT_GE(small.size, 100u);
    ASSERT_GE(large.size, 1000u);
    const std::uint8_t* const small_bytes = small.bytes.get();
    const std::uint8_t* const large_bytes = large.bytes.get();
    pool.Give(std::move(large));
    pool.Give(std::move(small));
    PooledBuffer a = pool.Take(50);
    EXPECT_EQ(a.bytes.get(), small_bytes);
    PooledBuffer b = pool.Take(50);
    EXPECT_EQ(b.bytes.get(), large_bytes);
    pool.Give(std::move(a));
    // Too small for 500: a new buffer takes its place.
    PooledBuffer c = pool.Take(500);
    EXPECT_GE(c.size, 500u);
    PooledBuffer d = pool.Take(10);
    EXPECT_NE(d.bytes.get(), small_bytes) << "the small buffer was let go, not kept beside the new one";
}

// Buffers are made only while every kept one is held or too small, and one
// too small is let go for the new one: the pool keeps no more than were
// held at once.
TEST(BufferPool, KeepsNoMoreBuffersThanWereHeldAtOnce) {
    BufferPool pool;
    std::vector<PooledBuffer> held;
    const auto give_all = [&] {
        for (PooledBuffer& b : held) pool.Give(std::move(b));
        held.clear();
    };
    for (int i = 0; i < 3; ++i) held.push_back(pool.Take(100));
    give_all();
    // Three larger ones: each takes the place of a small one.
    for (int i = 0; i < 3; ++i) held.push_back(pool.Take(5000));
    give_all();
    for (int i = 0; i < 3; ++i) {
        held.push_back(pool.Take(50));
        EXPECT_EQ(held.back().size, 5000u) << "a kept buffer, the smallest that fits";
    }
    // The pool is empty: a fourth is new, of the size asked (a small one
    // kept beside the large ones would have come instead).
    EXPECT_EQ(pool.Take(50).size, 50u);
}

// Threads take buffers of a few sizes, fill them with their own mark, hold
// them a moment, check the mark and give them back, at random.
TEST(BufferPool, EveryBufferHasOneHolderAtATime) {
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        BufferPool pool;
        RunThreadsWithin(threads, std::chrono::seconds(60), "a take or give", [&](int t) {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int i = 0; i < 300; ++i) {
                const std::size_t size = 1000u * (1u + random() % 3);
                PooledBuffer buffer = pool.Take(size);
                EXPECT_GE(buffer.size, size);
                const auto mark = static_cast<std::uint8_t>(t * 31 + i);
                std::memset(buffer.bytes.get(), mark, buffer.size);
                if (random() % 4 == 0) std::this_thread::yield();
                EXPECT_TRUE(std::all_of(buffer.bytes.get(), buffer.bytes.get() + buffer.size,
                                        [mark](std::uint8_t b) { return b == mark; }))
                    << "another taker wrote into the buffer";
                pool.Give(std::move(buffer));
            }
        });
    }
}

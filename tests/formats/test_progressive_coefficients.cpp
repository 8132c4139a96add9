// The progressive output's coefficient store gives back every block as it
// was quantised, whatever its values (escapes included), the picture's size,
// the threads that write its MCU rows at once and the order they come in, and
// from whatever block a reader starts; a scratch file that fails or does not
// read back as written fails the store naming the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/progressive_block_code.h"
#include "formats/jpeg/progressive_block_reader.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_mcu_row_writer.h"
#include "formats/jpeg/progressive_script.h"
#include "formats/jpeg/zigzag_order.h"
#include "platform/join_error.h"
#include "memory_scratch_file.h"

using namespace tavlora;
using tavlora::testing::MemoryScratchFile;

namespace {

constexpr const char* kOutput = "/out/joined.jpg";

// What a block holds (natural order), by kind: any 16-bit values (escapes
// everywhere, the extremes too), small values ending early (short codes),
// values around the escapes' edges, nothing at all.
enum class Content { Any, Sparse, Edges, Zero };

std::uint32_t Hash(std::uint32_t seed, int c, std::int32_t row, std::int32_t column, int k) {
    std::uint32_t x = seed ^ static_cast<std::uint32_t>(c * 7919 + row * 104729 + column * 1299709 + k * 15485863);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    return x ^ (x >> 15);
}

void Fill(Content content, std::uint32_t seed, int c, std::int32_t row, std::int32_t column, std::int16_t* block) {
    static constexpr std::int16_t kEdges[] = {-32768, 32767, -129, -128, 127, 128, 255, 256, -256, -1, 1, 0};
    for (int k = 0; k < 64; ++k) {
        const std::uint32_t h = Hash(seed, c, row, column, k);
        switch (content) {
            case Content::Any: block[k] = static_cast<std::int16_t>(h); break;
            case Content::Sparse:
                block[k] = k < static_cast<int>(h % 11) ? static_cast<std::int16_t>(static_cast<int>(h >> 8) % 9 - 4) : 0;
                break;
            case Content::Edges: block[k] = kEdges[h % std::size(kEdges)]; break;
            case Content::Zero: block[k] = 0; break;
        }
    }
}

// The store of a test, its scratch file and the blocks it was given.
class Stored {
public:
    Stored(std::int32_t width, std::int32_t height, Content content, std::uint32_t seed)
        : script_(OutputProgressiveScript(width, height, 90, kOutput)),
          store_(script_, file_, kOutput),
          content_(content),
          seed_(seed) {}

    MemoryScratchFile& file() { return file_; }
    const ProgressiveScript& script() const { return script_; }
    const ProgressiveCoefficients& store() const { return store_; }

    // The natural-order block (row, column) of component c, as stored.
    void Block(int c, std::int32_t row, std::int32_t column, std::int16_t* block) const {
        Fill(content_, seed_, c, row, column, block);
    }

    // Stores MCU row `mcu_row` through `writer`, MCU by MCU, as libjpeg
    // quantises it.
    void WriteMcuRow(ProgressiveMcuRowWriter& writer, std::int32_t mcu_row) const {
        std::vector<std::int16_t> mcu(64 * 10);
        std::vector<const std::int16_t*> blocks;
        for (std::int32_t mc = 0; mc < script_.mcus_wide; ++mc) {
            blocks.clear();
            std::int16_t* block = mcu.data();
            for (std::size_t c = 0; c < script_.components.size(); ++c) {
                const ProgressiveComponent& comp = script_.components[c];
                for (int v = 0; v < comp.v_samp; ++v) {
                    for (int h = 0; h < comp.h_samp; ++h, block += 64) {
                        Block(static_cast<int>(c), mcu_row * comp.v_samp + v, mc * comp.h_samp + h, block);
                        blocks.push_back(block);
                    }
                }
            }
            writer.TakeMcu(mcu_row, mc, blocks.data());
        }
    }

    // Every MCU row stored by `threads` threads at once, each with its own
    // writer taking the next row of `order` in turn; rethrows a writer's
    // failure.
    void WriteAll(unsigned threads, const std::vector<std::int32_t>& order) {
        std::atomic<std::size_t> next = 0;
        std::vector<std::thread> writers;
        std::vector<std::exception_ptr> errors(threads);
        for (unsigned t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                try {
                    ProgressiveMcuRowWriter writer(store_);
                    for (std::size_t i = next++; i < order.size(); i = next++) WriteMcuRow(writer, order[i]);
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
        }
        for (std::thread& w : writers) w.join();
        for (const std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
    }

    // "" when the `count` blocks of component c from block `first` on read
    // back as stored, else the first difference.
    std::string ReadBack(int c, std::int64_t first, std::int64_t count) const {
        const ProgressiveComponent& comp = script_.components[static_cast<std::size_t>(c)];
        ProgressiveBlockReader reader(store_, c, first);
        std::int16_t got[64], natural[64];
        for (std::int64_t b = first; b < first + count; ++b) {
            const auto row = static_cast<std::int32_t>(b / comp.blocks_wide);
            const auto column = static_cast<std::int32_t>(b % comp.blocks_wide);
            reader.Next(got);
            Block(c, row, column, natural);
            for (int k = 0; k < 64; ++k)
                if (got[k] != natural[kJpegNaturalOrder[k]])
                    return "component " + std::to_string(c) + ", block " + std::to_string(row) + ", " +
                           std::to_string(column) + ", coefficient " + std::to_string(k) + ": " +
                           std::to_string(got[k]) + " for " + std::to_string(natural[kJpegNaturalOrder[k]]);
        }
        return "";
    }

    // "" when every DC value, padding blocks included, is as stored.
    std::string DcValues() const {
        std::int16_t natural[64];
        for (std::size_t c = 0; c < script_.components.size(); ++c) {
            const ProgressiveComponent& comp = script_.components[c];
            for (std::int32_t row = 0; row < comp.padded_blocks_high; ++row)
                for (std::int32_t column = 0; column < comp.padded_blocks_wide; ++column) {
                    Block(static_cast<int>(c), row, column, natural);
                    if (store_.Dc(static_cast<int>(c), row, column) != natural[0])
                        return "DC of component " + std::to_string(c) + ", block " + std::to_string(row) + ", " +
                               std::to_string(column);
                }
        }
        return "";
    }

    std::vector<std::int32_t> RowsInOrder() const {
        std::vector<std::int32_t> rows(static_cast<std::size_t>(script_.mcus_high));
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::int32_t>(i);
        return rows;
    }

private:
    MemoryScratchFile file_;
    ProgressiveScript script_;
    ProgressiveCoefficients store_;
    Content content_;
    std::uint32_t seed_;
};

// Runs `body` on a thread of its own; a run past the limit is a hang: the
// test program stops with a message rather than waiting for ever.
void WithinTimeLimit(const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "the coefficient store hung\n");
        std::abort();
    }
    runner.join();
    done.get();
}

// Blocks a reader may start at in a row of `wide` blocks: the first ones,
// the last ones, both sides of every index entry, the next row's first.
std::vector<std::int64_t> Starts(std::int64_t wide, std::int64_t blocks) {
    std::vector<std::int64_t> starts{0, 1, wide - 1, wide, wide + 1, blocks - 1};
    for (std::int64_t seek = ProgressiveCoefficients::kSeekBlocks; seek < wide; seek += ProgressiveCoefficients::kSeekBlocks)
        for (const std::int64_t s : {seek - 1, seek, seek + 1, wide + seek}) starts.push_back(s);
    std::erase_if(starts, [&](std::int64_t s) { return s < 0 || s >= blocks; });
    return starts;
}

// Reads every component from each of its Starts to its end (or `span`
// blocks), on `threads` threads at once; rethrows a reader's failure.
std::string ReadAllBack(const Stored& stored, unsigned threads, std::int64_t span) {
    struct Read {
        int component;
        std::int64_t first, count;
    };
    std::vector<Read> reads;
    for (std::size_t c = 0; c < stored.script().components.size(); ++c) {
        const ProgressiveComponent& comp = stored.script().components[c];
        const std::int64_t blocks = std::int64_t{comp.blocks_wide} * comp.blocks_high;
        for (const std::int64_t s : Starts(comp.blocks_wide, blocks))
            reads.push_back({static_cast<int>(c), s, std::min(span, blocks - s)});
    }
    std::vector<std::string> found(reads.size());
    std::vector<std::exception_ptr> errors(threads);
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            try {
                for (std::size_t i = next++; i < reads.size(); i = next++)
                    found[i] = stored.ReadBack(reads[i].component, reads[i].first, reads[i].count);
            } catch (...) {
                errors[t] = std::current_exception();
            }
        });
    for (std::thread& r : readers) r.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    for (const std::string& f : found)
        if (!f.empty()) return f;
    return "";
}

TEST(ProgressiveCoefficients, SmallPicturesOnAnyThreadsInAnyOrderReadBackAsStored) {
    struct Size {
        std::int32_t w, h;
    };
    // One pixel; one MCU; off the MCU both ways; several MCU rows and
    // columns, with padding blocks on the right and at the bottom.
    const Size sizes[] = {{1, 1}, {16, 16}, {9, 7}, {17, 33}, {33, 17}, {47, 61}};
    const Content contents[] = {Content::Any, Content::Sparse, Content::Edges, Content::Zero};
    WithinTimeLimit([&] {
        for (const Size s : sizes) {
            for (const Content content : contents) {
                for (unsigned threads = 1; threads <= 4; ++threads) {
                    for (const bool reversed : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h << ", content "
                                                          << static_cast<int>(content) << ", " << threads
                                                          << " threads" << (reversed ? ", last row first" : ""));
                        Stored stored(s.w, s.h, content, static_cast<std::uint32_t>(s.w * 131 + s.h));
                        std::vector<std::int32_t> order = stored.RowsInOrder();
                        if (reversed) std::reverse(order.begin(), order.end());
                        stored.WriteAll(threads, order);
                        ASSERT_EQ(stored.DcValues(), "");
                        ASSERT_EQ(ReadAllBack(stored, threads, 1 << 30), "");
                    }
                }
            }
        }
    });
}

TEST(ProgressiveCoefficients, WidePicturesInRandomOrdersReadBackFromAnyBlock) {
    // Rows of several index entries (more than kSeekBlocks blocks), MCU
    // rows stored in a random order by several threads, reads starting on
    // both sides of every entry.
    std::mt19937 random(27);
    WithinTimeLimit([&] {
        for (int round = 0; round < 12; ++round) {
            const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 4600);
            const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 70);
            const auto content = static_cast<Content>(random() % 4);
            const unsigned threads = 1 + random() % 4;
            SCOPED_TRACE(::testing::Message() << w << " x " << h << ", content " << static_cast<int>(content)
                                              << ", " << threads << " threads");
            Stored stored(w, h, content, static_cast<std::uint32_t>(random()));
            std::vector<std::int32_t> order = stored.RowsInOrder();
            std::shuffle(order.begin(), order.end(), random);
            stored.WriteAll(threads, order);
            ASSERT_EQ(stored.DcValues(), "");
            ASSERT_EQ(ReadAllBack(stored, threads, 700), "");
        }
    });
}

TEST(ProgressiveCoefficients, BlocksTakeTheirLastNonzeroCoefficientsAndEscapesOnly) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::int16_t>> values;  // zig-zag position, value
        std::size_t bytes;
    };
    const Case cases[] = {
        {"no AC value, whatever the DC", {{0, -2000}}, 1},
        {"the first AC value", {{1, -5}}, 2},
        {"the last AC value", {{63, 1}}, 64},
        {"a value of a low byte 0", {{4, 256}}, 1 + 4 + 8 + 1},
        {"two escapes among plain values", {{2, 127}, {3, -128}, {5, 128}, {9, -129}}, 1 + 9 + 8 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int16_t natural[64] = {};
        for (const auto& [k, v] : c.values) natural[kJpegNaturalOrder[k]] = v;
        std::uint8_t code[kMaxCodedBlockBytes + kCodedBlockReadBytes] = {};
        EXPECT_EQ(EncodeBlock(natural, code), c.bytes);
        EXPECT_EQ(CodedBlockBytes(code), c.bytes);
        std::int16_t zigzag[64];
        EXPECT_EQ(DecodeBlock(code, zigzag), c.bytes);
        EXPECT_EQ(zigzag[0], 0);
        for (int k = 1; k < 64; ++k) EXPECT_EQ(zigzag[k], natural[kJpegNaturalOrder[k]]) << k;
    }
}

TEST(ProgressiveCoefficients, AFailingOrDamagedScratchFileFailsNamingTheOutput) {
    struct Case {
        const char* what;
        std::function<void(MemoryScratchFile&)> before_writing;
        std::function<void(MemoryScratchFile&)> before_reading;
        std::string cause;
    };
    const auto nothing = [](MemoryScratchFile&) {};
    const Case cases[] = {
        {"no room at all", [](MemoryScratchFile& f) { f.FailWritesPast(0); }, nothing,
         "cannot write a scratch file: No space left on device"},
        {"room for two MCU rows", [](MemoryScratchFile& f) { f.FailWritesPast(100); }, nothing,
         "cannot write a scratch file: No space left on device"},
        {"reads failing", nothing, [](MemoryScratchFile& f) { f.FailReads(); },
         "cannot read a scratch file: Input/output error"},
        {"cut short", nothing, [](MemoryScratchFile& f) { f.Cut(f.Size() / 2); },
         "the coefficients kept in a scratch file ended early"},
        // The first block of nothing but zeros made to say it holds 63
        // coefficients and escapes: the row's bytes end before it does.
        {"a block's head damaged", nothing, [](MemoryScratchFile& f) { f.Flip(0); },
         "the coefficients kept in a scratch file do not read back as they were written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stored stored(100, 70, Content::Zero, 1);
        c.before_writing(stored.file());
        try {
            stored.WriteAll(2, stored.RowsInOrder());
            c.before_reading(stored.file());
            EXPECT_EQ(ReadAllBack(stored, 2, 1 << 30), "");
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), kOutput);
            EXPECT_EQ(e.cause(), c.cause);
        }
    }
}

}  // namespace

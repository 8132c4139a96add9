// The scratch space of the rewritten tiles: its files read back what was
// written to them, however their writes cross its chunks, from one scratch
// file for all of them; the chunks of a closed file serve the next, so the
// scratch file grows no larger than the files held at once, however threads
// write, read and close them; a scratch file that fails says so, naming its
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/scratch_space.h"
#include "memory_scratch_file.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint64_t kChunk = ScratchSpace::kChunkBytes;

// A file system whose scratch files are one MemoryScratchFile, which the test
// can look at.
class OneScratch : public FakeFileSystem {
public:
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        made_.push_back(path);
        return std::make_unique<Lent>(file_);
    }
    MemoryScratchFile& file() { return file_; }
    const std::vector<std::string>& made() const { return made_; }

private:
    class Lent : public ScratchFile {
    public:
        explicit Lent(MemoryScratchFile& file) : file_(file) {}
        std::uint64_t Size() const override { return file_.Size(); }
        std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
            return file_.ReadAt(offset, data, size);
        }
        void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
            file_.WriteAt(offset, data, size);
        }

    private:
        MemoryScratchFile& file_;
    };

    MemoryScratchFile file_;
    std::vector<std::string> made_;
};

// A file of the space beside what it should hold.
struct Written {
    std::unique_ptr<ScratchFile> file;
    Bytes bytes;
};

// Appends `size` bytes of `seed` to the file, in pieces of up to `piece`.
void Append(Written& w, std::size_t size, std::size_t piece, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes more(size);
    for (std::uint8_t& b : more) b = static_cast<std::uint8_t>(random());
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(piece, size - done);
        w.file->WriteAt(w.bytes.size() + done, more.data() + done, n);
        done += n;
    }
    w.bytes.insert(w.bytes.end(), more.begin(), more.end());
}

// "" when reads of the file, at random places and lengths, some past its
// end, give what was written.
std::string ReadsBack(Written& w, std::mt19937& random) {
    if (w.file->Size() != w.bytes.size()) return "size " + std::to_string(w.file->Size());
    for (int i = 0; i < 20; ++i) {
        const std::size_t from = random() % (w.bytes.size() + 10);
        const std::size_t size = random() % (2 * kChunk + 100);
        Bytes got(size, 0xEE);
        const std::size_t n = w.file->ReadAt(from, got.data(), size);
        const std::size_t expected = from >= w.bytes.size() ? 0 : std::min(size, w.bytes.size() - from);
        if (n != expected) return "read of " + std::to_string(size) + " at " + std::to_string(from) + " gave " + std::to_string(n);
        if (!std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                        w.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, w.bytes.size()))))
            return "other bytes at " + std::to_string(from);
    }
    return "";
}

TEST(ScratchSpace, ManyFilesInOneScratchFileReadBackWhatWasWritten) {
    // Pieces of one byte, off the chunk's size, of a chunk, of several.
    const std::size_t pieces[] = {1, 1000, kChunk - 1, kChunk, 3 * kChunk + 7};
    OneScratch fs;
    ScratchSpace space(fs, "/out/joined.jpg");
    std::mt19937 random(3);
    std::vector<Written> files;
    for (int k = 0; k < 10; ++k) files.push_back({space.Take(), {}});
    // Written side by side: their chunks interleave in the scratch file.
    for (int round = 0; round < 4; ++round)
        for (std::size_t k = 0; k < files.size(); ++k)
            Append(files[k], random() % (2 * kChunk), pieces[(k + static_cast<std::size_t>(round)) % std::size(pieces)],
                   static_cast<std::uint32_t>(random()));
    for (std::size_t k = 0; k < files.size(); ++k) EXPECT_EQ(ReadsBack(files[k], random), "") << k;
    EXPECT_EQ(fs.made(), std::vector<std::string>{"/out/joined.jpg"});
}

TEST(ScratchSpace, TheChunksOfAClosedFileServeTheNext) {
    OneScratch fs;
    ScratchSpace space(fs, "/out/joined.jpg");
    // A file taken and closed unwritten makes no scratch file.
    space.Take().reset();
    EXPECT_TRUE(fs.made().empty());
    std::mt19937 random(5);
    Written a{space.Take(), {}};
    Append(a, 3 * kChunk - 5, 4096, 1);
    EXPECT_EQ(fs.file().Size(), 3 * kChunk - 5);
    a.file.reset();
    Written b{space.Take(), {}};
    Append(b, 3 * kChunk, 4096, 2);
    EXPECT_EQ(fs.file().Size(), 3 * kChunk);
    Written c{space.Take(), {}};
    Append(c, kChunk + 1, 4096, 3);
    EXPECT_EQ(fs.file().Size(), 4 * kChunk + 1);
    EXPECT_EQ(ReadsBack(b, random), "");
    EXPECT_EQ(ReadsBack(c, random), "");
    EXPECT_EQ(fs.made().size(), 1u);
}

// Threads take files, write them as a rewrite does, read them back and
// close them, at random, a few held at once each.
TEST(ScratchSpace, ThreadsWriteAndReadTheirFilesSideBySide) {
    for (const int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        OneScratch fs;
        ScratchSpace space(fs, "/out/joined.jpg");
        std::atomic<std::uint64_t> held_chunks = 0, most_chunks = 0;
        std::vector<std::string> found(static_cast<std::size_t>(threads));
        auto work = std::async(std::launch::async, [&] {
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    std::mt19937 random(static_cast<unsigned>(t * 7 + threads));
                    std::vector<Written> held;
                    for (int i = 0; i < 60 && found[static_cast<std::size_t>(t)].empty(); ++i) {
                        if (held.size() < 3 && random() % 3 != 0) {
                            // Counted before the file takes its chunks: the
                            // most counted at once bounds the scratch file.
                            const std::size_t size = random() % (3 * kChunk);
                            const std::uint64_t chunks = (size + kChunk - 1) / kChunk;
                            const std::uint64_t now = held_chunks += chunks;
                            for (std::uint64_t seen = most_chunks; now > seen && !most_chunks.compare_exchange_weak(seen, now);) {
                            }
                            held.push_back({space.Take(), {}});
                            Append(held.back(), size, 1 + random() % (kChunk + kChunk / 2), static_cast<std::uint32_t>(random()));
                        } else if (!held.empty()) {
                            const std::size_t k = random() % held.size();
                            found[static_cast<std::size_t>(t)] = ReadsBack(held[k], random);
                            // Uncounted once its chunks are back.
                            const std::uint64_t chunks = (held[k].bytes.size() + kChunk - 1) / kChunk;
                            held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
                            held_chunks -= chunks;
                        }
                    }
                    std::uint64_t chunks = 0;
                    for (Written& w : held) {
                        if (found[static_cast<std::size_t>(t)].empty()) found[static_cast<std::size_t>(t)] = ReadsBack(w, random);
                        chunks += (w.bytes.size() + kChunk - 1) / kChunk;
                    }
                    held.clear();
                    held_chunks -= chunks;
                });
            for (std::thread& w : workers) w.join();
        });
        ASSERT_EQ(work.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the space hung";
        for (const std::string& f : found) EXPECT_EQ(f, "");
        EXPECT_LE(fs.file().Size(), most_chunks.load() * kChunk);
        EXPECT_LE(fs.made().size(), 1u);
    }
}

TEST(ScratchSpace, AScratchFileThatFailsFailsItsFilesNamingTheFolder) {
    struct NoScratch : FakeFileSystem {
        std::unique_ptr<ScratchFile> CreateScratch(const std::string&) override {
            throw JoinError("/out", "cannot make a scratch file: Permission denied");
        }
    } refusing;
    ScratchSpace refused(refusing, "/out/joined.jpg");
    const std::unique_ptr<ScratchFile> file = refused.Take();
    const std::uint8_t byte = 1;
    JoinError e = ExpectJoinError([&] { file->WriteAt(0, &byte, 1); });
    EXPECT_EQ(e.path(), "/out");
    EXPECT_EQ(e.cause(), "cannot make a scratch file: Permission denied");

    OneScratch fs;
    fs.file().FailWritesPast(kChunk + 10);
    ScratchSpace space(fs, "/out/joined.jpg");
    Written w{space.Take(), {}};
    e = ExpectJoinError([&] { Append(w, 2 * kChunk, 1000, 9); });
    EXPECT_EQ(e.path(), "/out");
    EXPECT_EQ(e.cause(), "cannot write a scratch file: No space left on device");
    fs.file().FailReads();
    Bytes got(10);
    e = ExpectJoinError([&] { w.file->ReadAt(0, got.data(), got.size()); });
    EXPECT_EQ(e.path(), "/out");
    EXPECT_EQ(e.cause(), "cannot read a scratch file: Input/output error");
}

}  // namespace

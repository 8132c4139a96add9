// The tiles' files behind a bounded number of open ones: reads go on where
// they were after a file was closed for room, a file that changed meanwhile
// fails naming itself, and no more files are open than allowed while no one
// reads them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "expect_join_error.h"
#include "fake_file_system.h"
#include "join/open_file_pool.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;

namespace {

// The fake file system, counting the files it has open.
class CountingFileSystem : public FakeFileSystem {
public:
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        class Counted : public InputFile {
        public:
            Counted(std::unique_ptr<InputFile> file, const CountingFileSystem& fs) : file_(std::move(file)), fs_(fs) {
                const int now = ++fs_.open;
                int most = fs_.most.load();
                while (now > most && !fs_.most.compare_exchange_weak(most, now)) {
                }
                ++fs_.opened;
            }
            ~Counted() override { --fs_.open; }
            std::uint64_t Size() const override { return file_->Size(); }
            std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
                return file_->ReadAt(offset, data, size);
            }

        private:
            std::unique_ptr<InputFile> file_;
            const CountingFileSystem& fs_;
        };
        return std::make_unique<Counted>(FakeFileSystem::OpenFile(path), *this);
    }
    mutable std::atomic<int> open{0}, most{0}, opened{0};
};

std::vector<std::uint8_t> Numbered(std::size_t size, int seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

TEST(OpenFilePool, ReadsGoOnWhereTheyWereWithFewFilesOpen) {
    CountingFileSystem fs;
    constexpr int kFiles = 12;
    for (int k = 0; k < kFiles; ++k) fs.AddFile("/in/" + std::to_string(k), Numbered(1000, k));
    OpenFilePool pool(fs, 3);
    std::vector<std::unique_ptr<InputFile>> files;
    for (int k = 0; k < kFiles; ++k) files.push_back(pool.Open("/in/" + std::to_string(k)));
    // Round robin, as the tiles of a band row are read: every file is closed
    // for room between two of its reads.
    for (std::uint64_t offset = 0; offset < 1000; offset += 100)
        for (int k = 0; k < kFiles; ++k) {
            std::vector<std::uint8_t> got(100);
            ASSERT_EQ(files[static_cast<std::size_t>(k)]->ReadAt(offset, got.data(), got.size()), 100u);
            const std::vector<std::uint8_t> want = Numbered(1000, k);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin() + static_cast<std::ptrdiff_t>(offset)))
                << "file " << k << " at " << offset;
        }
    EXPECT_LE(fs.most.load(), 3);
    EXPECT_GT(fs.opened.load(), kFiles) << "no file was ever closed for room";
    files.clear();
    EXPECT_EQ(fs.open.load(), 0);
    EXPECT_EQ(pool.open_count(), 0u);
}

TEST(OpenFilePool, AFileChangedWhileClosedFailsNamingIt) {
    FakeFileSystem fs;
    fs.AddFile("/in/a.jpg", Numbered(500, 1));
    fs.AddFile("/in/b.jpg", Numbered(500, 2));
    OpenFilePool pool(fs, 1);
    const auto a = pool.Open("/in/a.jpg");
    const auto b = pool.Open("/in/b.jpg");  // closes a for room
    fs.AddFile("/in/a.jpg", Numbered(400, 1));
    std::vector<std::uint8_t> got(10);
    const JoinError e = ExpectJoinError([&] { a->ReadAt(0, got.data(), got.size()); });
    EXPECT_EQ(e.path(), "/in/a.jpg");
    EXPECT_THAT(e.cause(), HasSubstr("changed during the join"));
}

// Threads reading their own files at once, as the decoders do: the bytes
// stay right and the bound holds but for files being read that moment.
TEST(OpenFilePool, ThreadsReadingTheirFilesAtOnce) {
    CountingFileSystem fs;
    constexpr int kFiles = 16, kThreads = 4;
    for (int k = 0; k < kFiles; ++k) fs.AddFile("/in/" + std::to_string(k), Numbered(4096, k));
    OpenFilePool pool(fs, 2);
    std::vector<std::unique_ptr<InputFile>> files;
    for (int k = 0; k < kFiles; ++k) files.push_back(pool.Open("/in/" + std::to_string(k)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::uint64_t offset = 0; offset < 4096; offset += 64)
                for (int k = t; k < kFiles; k += kThreads) {
                    std::uint8_t got[64];
                    files[static_cast<std::size_t>(k)]->ReadAt(offset, got, sizeof got);
                    const std::vector<std::uint8_t> want = Numbered(4096, k);
                    if (!std::equal(got, got + sizeof got, want.begin() + static_cast<std::ptrdiff_t>(offset))) ++wrong;
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(fs.most.load(), 2 + kThreads);
}

}  // namespace

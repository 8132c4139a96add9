/*
 * Keeps a folder tree in memory and hands out input, output and scratch files over it, so that
 * join tests need no disk. Paths are normalised before they serve as keys. An output gathers its
 * bytes privately and enters the tree at Commit, while scratch bytes stay in their own object.
 * Failures set by a test are kept in the file system and looked up when a file is opened, created
 * or written. The files hold references back to the file system, which must therefore outlive
 * them.
 */
#include "fake_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/memory_input_file.h"
#include "platform/join_error.h"

namespace tavlora::testing {

// An output dropped without Commit leaves the tree as it was, including an older file at the same
// path.
class FakeFileSystem::Output : public OutputFile {
public:
    Output(FakeFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) { ++fs_.open_outputs_; }
    // The count falls here and not in Commit, so a committed output still counts as open until it
    // is destroyed.
    ~Output() override { --fs_.open_outputs_; }

    std::string Name() const override { return path_; }

    void Write(const void* data, std::size_t size) override { WriteAt(bytes_.size(), data, size); }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        // The limit is held against where the write ends, before any byte changes: with a limit of
        // 10, four bytes at offset 6 pass and five throw.
        if (fs_.write_limit_ && offset + size > *fs_.write_limit_) throw JoinError(path_, fs_.write_failure_);
        // A write past the end fills the gap with zeros; one inside the file keeps its size.
        if (bytes_.size() < offset + size) bytes_.resize(offset + size);
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::copy(p, p + size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void Commit() override { fs_.files_[path_] = bytes_; }

private:
    FakeFileSystem& fs_;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
};

class FakeFileSystem::Input : public InputFile {
public:
    Input(const FakeFileSystem& fs, const std::vector<std::uint8_t>& bytes) : fs_(fs), file_(bytes) {}
    std::uint64_t Size() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        const std::size_t n = file_.ReadAt(offset, data, size);
        // Counts what was handed out, not what was asked for, so a read cut short by the end of
        // the file adds only its real bytes.
        fs_.CountRead(n);
        return n;
    }

private:
    const FakeFileSystem& fs_;
    MemoryInputFile file_;
};

class FakeFileSystem::Scratch : public ScratchFile {
public:
    Scratch(FakeFileSystem& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {
        ++fs_.scratches_made_;
        ++fs_.open_scratches_;
    }
    ~Scratch() override { --fs_.open_scratches_; }

    std::uint64_t Size() const override {
        const std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        const std::lock_guard lock(mutex_);
        // Must come first: past the end, the subtraction below would wrap round to a huge size.
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(data));
        return n;
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const std::lock_guard lock(mutex_);
        // Looked up at each write, so a failure set later also reaches scratch files already made.
        if (fs_.scratch_write_failure_) throw JoinError(folder_, "cannot write a scratch file: " + *fs_.scratch_write_failure_);
        if (bytes_.size() < offset + size) bytes_.resize(offset + size);
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::copy(p, p + size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

private:
    FakeFileSystem& fs_;
    std::string folder_;
    // The progressive encoder's helpers write and read one file at once,
    // as the system's files allow.
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
};

// Drops trailing slashes only: "/a/b//" becomes "/a/b", and "/" stays as it is.
std::string FakeFileSystem::Normal(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

void FakeFileSystem::AddFolder(const std::string& path) {
    std::string p = Normal(path);
    // Adds the folder and its parents: "/a/b" inserts "/a/b", then "/a", and stops at "/", which
    // the set holds from the start. The path needs its leading slash for the loop to end.
    while (!p.empty() && p != "/") {
        folders_.insert(p);
        const auto slash = p.find_last_of('/');
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

void FakeFileSystem::AddFile(const std::string& path, std::vector<std::uint8_t> data) {
    const std::string p = Normal(path);
    // For a file in the root, such as "/a.bmp", the parent is an empty string and AddFolder adds
    // nothing.
    AddFolder(p.substr(0, p.find_last_of('/')));
    files_[p] = std::move(data);
}

// Kept apart from the files, so the path need not exist for its read to fail with this cause.
void FakeFileSystem::FailRead(const std::string& path, const std::string& cause) { read_failures_[Normal(path)] = cause; }

void FakeFileSystem::FailCreate(const std::string& cause) { create_failure_ = cause; }

void FakeFileSystem::FailScratchWrites(const std::string& cause) { scratch_write_failure_ = cause; }

void FakeFileSystem::FailWriteAfter(std::size_t bytes, const std::string& cause) {
    write_limit_ = bytes;
    write_failure_ = cause;
}

// True for files alone, not folders; an output's path counts from its Commit on.
bool FakeFileSystem::Exists(const std::string& path) const { return files_.count(Normal(path)) != 0; }

const std::vector<std::uint8_t>& FakeFileSystem::Contents(const std::string& path) const {
    const auto it = files_.find(Normal(path));
    // Not a JoinError, so a test's own wrong path is not mistaken for a failure of the join.
    if (it == files_.end()) throw std::out_of_range("no fake file " + path);
    return it->second;
}

bool FakeFileSystem::IsDirectory(const std::string& path) const { return folders_.count(Normal(path)) != 0; }

std::vector<DirEntry> FakeFileSystem::ListDirectory(const std::string& dir) const {
    const std::string base = Normal(dir);
    if (!folders_.count(base)) throw JoinError(dir, "No such file or directory");
    // The closing slash keeps "/ab" from passing as a child of "/a"; the root already ends in one.
    const std::string prefix = base == "/" ? "/" : base + "/";
    // Gives the name of a direct child, otherwise nothing: under "/a", "/a/b.bmp" gives "b.bmp"
    // and "/a/b/c.bmp" gives none. The name is never empty, which the calls of front() below rely
    // on.
    auto child = [&](const std::string& path) -> std::optional<std::string> {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
        const std::string rest = path.substr(prefix.size());
        if (rest.find('/') != std::string::npos) return std::nullopt;
        return rest;
    };
    // Reverse name order, so that nothing can rely on the listing's order.
    std::vector<DirEntry> entries;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
        if (auto name = child(it->first)) entries.push_back({*name, false, name->front() == '.'});
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
        if (auto name = child(*it)) entries.push_back({*name, true, name->front() == '.'});
    return entries;
}

const std::vector<std::uint8_t>& FakeFileSystem::Read(const std::string& path) const {
    const std::string p = Normal(path);
    {
        // Guards the record alone. The maps are searched outside the lock, so they must not change
        // while other threads open files.
        std::lock_guard lock(reads_mutex_);
        reads_.push_back(p);
    }
    // Comes before the other checks, so a requested failure wins over a folder or a missing file.
    // The attempt is already in the record.
    if (auto it = read_failures_.find(p); it != read_failures_.end()) throw JoinError(path, it->second);
    if (folders_.count(p)) throw JoinError(path, "is a folder, not a picture");
    const auto it = files_.find(p);
    if (it == files_.end()) throw JoinError(path, "No such file or directory");
    return it->second;
}

void FakeFileSystem::CountRead(std::uint64_t bytes) const {
    std::lock_guard lock(reads_mutex_);
    bytes_read_ += bytes;
}

std::vector<std::string> FakeFileSystem::reads() const {
    std::lock_guard lock(reads_mutex_);
    return reads_;
}

std::uint64_t FakeFileSystem::bytes_read() const {
    std::lock_guard lock(reads_mutex_);
    return bytes_read_;
}

std::unique_ptr<InputFile> FakeFileSystem::OpenFile(const std::string& path) const {
    // Read throws before an Input exists, so a failed open shows in reads() but adds nothing to
    // bytes_read().
    return std::make_unique<Input>(*this, Read(path));
}

std::unique_ptr<OutputFile> FakeFileSystem::CreateOutput(const std::string& path) {
    // The folder check precedes the requested failure, so a folder path gets this message even
    // after FailCreate.
    if (folders_.contains(Normal(path))) throw JoinError(path, "is a folder; the joined picture needs a file name");
    if (create_failure_) throw JoinError(path, *create_failure_);
    return std::make_unique<Output>(*this, Normal(path));
}

std::unique_ptr<ScratchFile> FakeFileSystem::CreateScratch(const std::string& path) {
    // Waits before the object is made, so a scratch file held at the gate is not yet in
    // scratches_made().
    if (scratch_gate_) scratch_gate_->Pass();
    const std::string p = Normal(path);
    return std::make_unique<Scratch>(*this, p.substr(0, p.find_last_of('/')));
}

RgbImage Solid(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage image = MakeRgbImage(width, height, 0, "test picture");
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
    }
    return image;
}

std::vector<std::uint8_t> BmpBytes(const RgbImage& image) {
    MemorySink sink;
    WriteBmp(sink, image, "test.bmp");
    return sink.bytes();
}

std::vector<std::uint8_t> JpegBytes(const RgbImage& image, bool progressive, int quality) {
    MemorySink sink;
    // The writer takes quality before progressive, the reverse of this function's own parameters.
    WriteJpeg(sink, image, quality, progressive, "test.jpg");
    return sink.bytes();
}

void RecordingProgress::TileStarted(unsigned percent) {
    std::lock_guard lock(mutex_);
    notices_.push_back(percent);
}

void RecordingProgress::Saving() {
    std::lock_guard lock(mutex_);
    // Percentages arrive unsigned, so -1 cannot be confused with one.
    notices_.push_back(-1);
}

std::vector<long long> RecordingProgress::Summary() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

}  // namespace tavlora::testing

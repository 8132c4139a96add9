// An in-memory folder tree for join tests, with failures on request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "formats/image.h"
#include "gated_output.h"
#include "join/join.h"
#include "jpeg_segments.h"
#include "platform/file_system.h"

namespace tavlora::testing {

class FakeFileSystem : public FileSystem {
public:
    // Paths are absolute with "/" between parts; folders are made as needed.
    void AddFolder(const std::string& path);
    void AddFile(const std::string& path, std::vector<std::uint8_t> data);
    // Reading this file fails with `cause`.
    void FailRead(const std::string& path, const std::string& cause = "Permission denied");
    // Creating any output fails (before the join's first notice).
    void FailCreate(const std::string& cause = "Permission denied");
    // An output fails once more than `bytes` bytes have been written to it.
    void FailWriteAfter(std::size_t bytes, const std::string& cause = "No space left on device");
    // Writing to any scratch file fails.
    void FailScratchWrites(const std::string& cause = "No space left on device");
    // Making a scratch file first passes `gate` (null: no gate).
    void GateScratches(Gate* gate) { scratch_gate_ = gate; }

    bool Exists(const std::string& path) const;
    const std::vector<std::uint8_t>& Contents(const std::string& path) const;
    // Every file read or opened, in order.
    std::vector<std::string> reads() const;
    // Bytes handed out by the files of OpenFile.
    std::uint64_t bytes_read() const;
    // Outputs created and not yet committed or dropped.
    int open_outputs() const { return open_outputs_; }
    // Scratch files made so far, and those not yet closed.
    int scratches_made() const { return scratches_made_; }
    int open_scratches() const { return open_scratches_; }

    bool IsDirectory(const std::string& path) const override;
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override;
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override;
    // A folder is refused as the real disks refuse it.
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override;
    // In memory, beside the output's folder.
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override;

private:
    class Output;
    class Input;
    class Scratch;
    // The file's bytes, after recording the read and applying its failure.
    const std::vector<std::uint8_t>& Read(const std::string& path) const;
    void CountRead(std::uint64_t bytes) const;
    static std::string Normal(const std::string& path);

    std::set<std::string> folders_{"/"};
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<std::string, std::string> read_failures_;
    std::optional<std::string> create_failure_;
    std::optional<std::size_t> write_limit_;
    std::string write_failure_;
    // Decoding threads open files at once.
    mutable std::mutex reads_mutex_;
    mutable std::vector<std::string> reads_;
    mutable std::uint64_t bytes_read_ = 0;
    int open_outputs_ = 0;
    std::optional<std::string> scratch_write_failure_;
    // Decoding threads make scratch files at once.
    std::atomic<int> scratches_made_ = 0;
    Gate* scratch_gate_ = nullptr;
    std::atomic<int> open_scratches_ = 0;
};

// A picture of one colour.
RgbImage Solid(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Tile files made with the program's own encoders.
std::vector<std::uint8_t> BmpBytes(const RgbImage& image);
std::vector<std::uint8_t> JpegBytes(const RgbImage& image, bool progressive = false, int quality = 95);

// Records the progress notices of a join.
class RecordingProgress : public JoinProgress {
public:
    void TileStarted(unsigned percent) override;
    void Saving() override;
    // The percentages of the tile notices, with -1 for each saving notice:
    // {0, 50, -1}.
    std::vector<long long> Summary() const;
    bool Empty() const { return Summary().empty(); }

private:
    mutable std::mutex mutex_;
    std::vector<long long> notices_;
};

}  // namespace tavlora::testing

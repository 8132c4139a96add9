// Where an encoder puts its bytes. Implementations throw JoinError when a
// write fails (disk full, I/O error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavlora {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Appends at the current end.
    virtual void Write(const void* data, std::size_t size) = 0;
    // Writes at an absolute offset (the file grows as needed). Lets a BMP be
    // written top row first although the format stores it last.
    virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
};

// A sink that keeps everything in memory; for tests and small outputs.
class MemorySink : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override;
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace tavlora

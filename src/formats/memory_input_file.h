// An InputFile over bytes in memory: a file read whole, or bytes the caller
// keeps alive.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlora {

class MemoryInputFile : public InputFile {
public:
    // Over `bytes`, which must outlive the file.
    explicit MemoryInputFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Keeps `bytes` itself.
    explicit MemoryInputFile(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_) {}

    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override;

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace tavlora

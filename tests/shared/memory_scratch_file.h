// A scratch file in memory for tests of what keeps data in scratch files:
// several threads may read and write it at once, as the system's files
// allow, and it fails on request as a full or failing disk would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/join_error.h"

namespace tavlora::testing {

class MemoryScratchFile : public ScratchFile {
public:
    // Errors name `folder`, as the system's scratch files name theirs.
    explicit MemoryScratchFile(std::string folder = "/out") : folder_(std::move(folder)) {}

    // A write that would take the file past `bytes` bytes fails with `cause`.
    void FailWritesPast(std::uint64_t bytes, std::string cause = "No space left on device") {
        const std::lock_guard lock(mutex_);
        write_limit_ = bytes;
        write_failure_ = std::move(cause);
    }
    // Every read fails with `cause`.
    void FailReads(std::string cause = "Input/output error") {
        const std::lock_guard lock(mutex_);
        read_failure_ = std::move(cause);
    }
    // Drops all after the first `size` bytes, as if the file had been cut.
    void Cut(std::uint64_t size) {
        const std::lock_guard lock(mutex_);
        bytes_.resize(std::min<std::size_t>(bytes_.size(), static_cast<std::size_t>(size)));
    }
    // Overwrites the byte at `offset` with its complement.
    void Flip(std::uint64_t offset) {
        const std::lock_guard lock(mutex_);
        bytes_.at(static_cast<std::size_t>(offset)) ^= 0xFF;
    }

    std::uint64_t Size() const override {
        const std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        const std::lock_guard lock(mutex_);
        if (read_failure_) throw JoinError(folder_, "cannot read a scratch file: " + *read_failure_);
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(data));
        return n;
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const std::lock_guard lock(mutex_);
        if (write_limit_ && offset + size > *write_limit_)
            throw JoinError(folder_, "cannot write a scratch file: " + write_failure_);
        if (bytes_.size() < offset + size) bytes_.resize(static_cast<std::size_t>(offset + size));
        const auto* p = static_cast<const std::uint8_t*>(data);
        std::copy(p, p + size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }

private:
    const std::string folder_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::optional<std::uint64_t> write_limit_;
    std::string write_failure_;
    std::optional<std::string> read_failure_;
};

}  // namespace tavlora::testing

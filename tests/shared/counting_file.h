// An input file over bytes in memory that counts what is read through it,
// for tests of how much of a file a reader needs; and a way to lend it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace tavlora::testing {

class CountingFile : public InputFile {
public:
    // The bytes must outlive the file.
    explicit CountingFile(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(data));
        read_ += n;
        return n;
    }
    std::uint64_t read() const { return read_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t read_ = 0;
};

// Hands `file` to a reader that takes ownership of its input, so that the
// file (and what it counted) outlives a reader that fails while it is made.
class LentFile : public InputFile {
public:
    explicit LentFile(InputFile& file) : file_(file) {}
    std::uint64_t Size() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        return file_.ReadAt(offset, data, size);
    }

private:
    InputFile& file_;
};

}  // namespace tavlora::testing

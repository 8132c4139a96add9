// An InputFile over the first bytes of a file that someone else holds: a
// scratch file that a tile's sequential rewrite took, which may hold an
// older, longer content after them.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace tavlora {

class LeadingBytesFile : public InputFile {
public:
    // The first `size` bytes of `file`, which must outlive this one.
    LeadingBytesFile(InputFile& file, std::uint64_t size) : file_(file), size_(size) {}

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override;

private:
    InputFile& file_;
    std::uint64_t size_;
};

}  // namespace tavlora

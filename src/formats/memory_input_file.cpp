/*
 * A read copies from the span, cut short at its end; an offset at or past the end gives 0 bytes.
 */
#include "formats/memory_input_file.h"

#include <algorithm>
#include <cstring>

namespace tavlora {

std::size_t MemoryInputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    std::memcpy(data, bytes_.data() + offset, n);
    return n;
}

}  // namespace tavlora

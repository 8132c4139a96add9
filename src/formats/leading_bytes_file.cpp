/*
 * Reads are clamped to the first size_ bytes; one starting at or past them gives 0.
 */
#include "formats/leading_bytes_file.h"

#include <algorithm>

namespace tavlora {

std::size_t LeadingBytesFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
    if (offset >= size_) return 0;
    return file_.ReadAt(offset, data, static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset)));
}

}  // namespace tavlora

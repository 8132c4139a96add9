/*
 * Backs the in-memory sink with one byte vector that both calls can grow.
 */
#include "platform/byte_sink.h"

#include <cstring>

namespace tavlora {

void MemorySink::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void MemorySink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    // A gap is filled with zeros: 4 bytes written at offset 10 of a 6-byte sink leave bytes 6 to 9
    // zero.
    if (bytes_.size() < offset + size) bytes_.resize(static_cast<std::size_t>(offset + size));
    if (size) std::memcpy(bytes_.data() + offset, data, size);
}

}  // namespace tavlora

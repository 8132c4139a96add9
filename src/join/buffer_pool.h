// The working buffers of a join's turned tiles, kept for the next turned
// tile once a tile is done with one. A buffer the process already touched
// costs nothing to fill again, while a new one costs the system a fault and
// a cleared page for every 4 KB of it: here 2 ms a megabyte, about a quarter
// of what turning photos upright added to a join's CPU time. The pool holds
// no more buffers than were held at once, and frees them when it goes.
//
// Thread-safe: decoding threads turn and read their tiles side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavlora {

struct PooledBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;  // uninitialised
    std::size_t size = 0;
};

class BufferPool {
public:
    // A kept buffer of at least `size` bytes, else a new one, for which the
    // smallest kept buffer is let go (std::bad_alloc when the memory is not
    // there): the pool never holds more buffers than were taken at once.
    PooledBuffer Take(std::size_t size);
    // Keeps `buffer` for a later Take.
    void Give(PooledBuffer buffer);

private:
    std::mutex mutex_;
    std::vector<PooledBuffer> kept_;  // guarded by mutex_
};

}  // namespace tavlora

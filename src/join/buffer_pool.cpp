#include "join/buffer_pool.h"

#include <algorithm>
#include <utility>

namespace tavlora {

PooledBuffer BufferPool::Take(std::size_t size) {
    PooledBuffer dropped;
    {
        const std::lock_guard lock(mutex_);
        // The smallest that fits, so that larger ones stay for larger tiles.
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size >= size && (best == kept_.end() || it->size < best->size)) best = it;
        if (best != kept_.end()) {
            PooledBuffer taken = std::move(*best);
            kept_.erase(best);
            return taken;
        }
        if (!kept_.empty()) {
            const auto smallest = std::min_element(
                kept_.begin(), kept_.end(), [](const PooledBuffer& a, const PooledBuffer& b) { return a.size < b.size; });
            dropped = std::move(*smallest);
            kept_.erase(smallest);
        }
    }
    // Freed before the new one is made, outside the lock.
    dropped.bytes.reset();
    return {std::make_unique_for_overwrite<std::uint8_t[]>(size), size};
}

void BufferPool::Give(PooledBuffer buffer) {
    if (!buffer.bytes) return;
    const std::lock_guard lock(mutex_);
    kept_.push_back(std::move(buffer));
}

}  // namespace tavlora

#include "join/scratch_pool.h"

#include <utility>

namespace tavlora {

ScratchPool::ScratchPool(FileSystem& fs, std::string output) : fs_(fs), output_(std::move(output)) {}

std::unique_ptr<ScratchFile> ScratchPool::Take() {
    {
        const std::lock_guard lock(mutex_);
        if (!kept_.empty()) {
            std::unique_ptr<ScratchFile> file = std::move(kept_.back());
            kept_.pop_back();
            return file;
        }
    }
    // Made outside the lock: another thread may give one back meanwhile.
    return fs_.CreateScratch(output_);
}

void ScratchPool::Give(std::unique_ptr<ScratchFile> file) {
    const std::lock_guard lock(mutex_);
    kept_.push_back(std::move(file));
}

}  // namespace tavlora

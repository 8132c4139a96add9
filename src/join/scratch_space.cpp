#include "join/scratch_space.h"

#include <algorithm>
#include <utility>

namespace tavlora {

// A file of the space: byte `offset` lies in chunk offset / kChunkBytes of
// its list. It reads and writes the space's file without the space's lock:
// only chunks it took, so after the file was made.
class ScratchSpace::Piece final : public ScratchFile {
public:
    explicit Piece(ScratchSpace& space) : space_(space) {}
    ~Piece() override { space_.GiveChunks(chunks_); }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        if (offset >= size_) return 0;
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        auto* out = static_cast<std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t at = offset + done;
            const std::size_t piece = Run(at, size - done);
            // A chunk the scratch file holds only in part ends the file there.
            const std::size_t got =
                space_.file_->ReadAt(chunks_[at / kChunkBytes] + at % kChunkBytes, out + done, piece);
            done += got;
            if (got < piece) break;
        }
        return done;
    }

    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const auto* in = static_cast<const std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t at = offset + done;
            while (chunks_.size() <= at / kChunkBytes) chunks_.push_back(space_.TakeChunk());
            const std::size_t piece = Run(at, size - done);
            space_.file_->WriteAt(chunks_[at / kChunkBytes] + at % kChunkBytes, in + done, piece);
            done += piece;
            size_ = std::max(size_, at + piece);
        }
    }

private:
    // Of `size` bytes from `at` on, those inside the chunk of `at`.
    static std::size_t Run(std::uint64_t at, std::size_t size) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkBytes - at % kChunkBytes));
    }

    ScratchSpace& space_;
    std::vector<std::uint64_t> chunks_;
    std::uint64_t size_ = 0;
};

ScratchSpace::ScratchSpace(FileSystem& fs, std::string output) : fs_(fs), output_(std::move(output)) {}

ScratchSpace::~ScratchSpace() = default;

std::unique_ptr<ScratchFile> ScratchSpace::Take() { return std::make_unique<Piece>(*this); }

std::uint64_t ScratchSpace::ListBytes(std::uint64_t bytes) {
    return 2 * (bytes + kChunkBytes - 1) / kChunkBytes * sizeof(std::uint64_t);
}

std::uint64_t ScratchSpace::TakeChunk() {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
        // The chunk given back last: its pages are the likeliest to be held.
        const std::uint64_t chunk = free_.back();
        free_.pop_back();
        return chunk;
    }
    if (!file_) file_ = fs_.CreateScratch(output_);
    const std::uint64_t chunk = end_;
    end_ += kChunkBytes;
    return chunk;
}

void ScratchSpace::GiveChunks(const std::vector<std::uint64_t>& chunks) {
    const std::lock_guard lock(mutex_);
    free_.insert(free_.end(), chunks.rbegin(), chunks.rend());
}

}  // namespace tavlora

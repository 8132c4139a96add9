/*
 * Lets callers hold more input files than are kept open at once. Each handed-out file knows only
 * its entry's id; a read pins the entry, opening the file again if it was closed, and unpins it
 * afterwards. Unpinned open files wait in a list from which the longest idle is closed first. The
 * mutex guards this bookkeeping but not the reads themselves, so reads can overlap. The pool must
 * outlive its files.
 */
#include "join/open_file_pool.h"

#include <algorithm>
#include <utility>

#include "platform/join_error.h"

namespace tavlora {

class OpenFilePool::PooledFile final : public InputFile {
public:
    PooledFile(OpenFilePool& pool, std::size_t id, std::uint64_t size) : pool_(pool), id_(id), size_(size) {}
    ~PooledFile() override { pool_.Forget(id_); }

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        InputFile& file = pool_.Acquire(id_);
        // Unpins also when the read throws; a failed Acquire never gets here and leaves no pin.
        struct Unpin {
            OpenFilePool& pool;
            std::size_t id;
            ~Unpin() { pool.Release(id); }
        } unpin{pool_, id_};
        return file.ReadAt(offset, data, size);
    }

private:
    OpenFilePool& pool_;
    std::size_t id_;
    std::uint64_t size_;
};

OpenFilePool::OpenFilePool(const FileSystem& fs, std::size_t max_open)
    : fs_(fs), max_open_(std::max<std::size_t>(max_open, 1)) {}

OpenFilePool::~OpenFilePool() = default;

std::unique_ptr<InputFile> OpenFilePool::Open(const std::string& path) {
    const std::lock_guard lock(mutex_);
    MakeRoom();
    Entry entry;
    entry.path = path;
    entry.file = fs_.OpenFile(path);
    entry.size = entry.file->Size();
    const std::size_t id = entries_.size();
    entries_.push_back(std::move(entry));
    ++open_;
    Entry& e = entries_.back();
    e.idle_at = idle_.insert(idle_.end(), id);
    e.in_idle = true;
    return std::make_unique<PooledFile>(*this, id, e.size);
}

std::size_t OpenFilePool::open_count() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

InputFile& OpenFilePool::Acquire(std::size_t id) {
    const std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    if (e.in_idle) {
        idle_.erase(e.idle_at);
        e.in_idle = false;
    }
    if (!e.file) {
        MakeRoom();
        std::unique_ptr<InputFile> file = fs_.OpenFile(e.path);
        // A different size means tile headers read earlier may no longer match. The check comes
        // before the file is stored and counted, so a throw leaves the entry closed.
        if (file->Size() != e.size)
            throw JoinError(e.path, "the file changed during the join: now " + std::to_string(file->Size()) +
                                        " bytes, before " + std::to_string(e.size));
        e.file = std::move(file);
        ++open_;
    }
    ++e.readers;
    return *e.file;
}

void OpenFilePool::Release(std::size_t id) {
    const std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    // Several reads can share one file; only the last to finish makes it idle.
    if (--e.readers == 0 && e.file) {
        e.idle_at = idle_.insert(idle_.end(), id);
        e.in_idle = true;
    }
}

void OpenFilePool::Forget(std::size_t id) {
    const std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    if (e.in_idle) {
        idle_.erase(e.idle_at);
        e.in_idle = false;
    }
    if (e.file) {
        e.file.reset();
        --open_;
    }
}

void OpenFilePool::MakeRoom() {
    // Files being read are not in the list, so the limit can be exceeded: with a limit of 2 and
    // both in use, a third still opens, and a later call closes idle files until one is left.
    while (open_ >= max_open_ && !idle_.empty()) {
        Entry& e = entries_[idle_.front()];
        idle_.pop_front();
        e.in_idle = false;
        e.file.reset();
        --open_;
    }
}

}  // namespace tavlora

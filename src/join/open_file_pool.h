// The files of the tiles being decoded, behind a bounded number of open
// ones. A band of a long grid row holds every tile of the row open, which may
// be more files than the system lets a process open. A file of the pool is
// opened when it is made and stays open while the pool has room; past
// `max_open`, the file whose read lies furthest back is closed and opened
// again at its next read. Reads carry their offset, so a reopened file goes
// on where it was; one that has changed size since fails its read.
//
// Thread-safe: decoding threads read their tiles side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlora {

class OpenFilePool {
public:
    OpenFilePool(const FileSystem& fs, std::size_t max_open);
    ~OpenFilePool();
    OpenFilePool(const OpenFilePool&) = delete;
    OpenFilePool& operator=(const OpenFilePool&) = delete;

    // Opens `path` now, so that a file that cannot be opened fails here.
    // The pool must outlive the file.
    std::unique_ptr<InputFile> Open(const std::string& path);

    // How many files are open at the moment.
    std::size_t open_count() const;

private:
    class PooledFile;
    struct Entry {
        std::string path;
        std::uint64_t size = 0;
        std::unique_ptr<InputFile> file;  // null while closed
        int readers = 0;                  // reads under way: not to be closed
        bool in_idle = false;
        std::list<std::size_t>::iterator idle_at;  // in idle_, while open and unread
    };

    // The open file of entry `id`, opened again if it was closed; pinned
    // until Release.
    InputFile& Acquire(std::size_t id);
    void Release(std::size_t id);
    void Forget(std::size_t id);
    // Closes idle files, least recently read first, until there is room.
    void MakeRoom();

    const FileSystem& fs_;
    const std::size_t max_open_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::list<std::size_t> idle_;  // open files no one reads, least recent first
    std::size_t open_ = 0;
};

}  // namespace tavlora

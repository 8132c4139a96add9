// Room in one scratch file for the rewritten files of the progressive tiles
// open at once (TileDecoding): each file of the space is a list of chunks of
// the scratch file, taken as it is written and given back when it closes,
// for the next file to write over (the pages the system already holds cost
// it less than new ones). A band of a long grid row holds every tile of the
// row open: a scratch file for each could be more files than the system lets
// a process open.
//
// Thread-safe: decoding threads rewrite and read their tiles side by side,
// each file of the space on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlora {

class ScratchSpace {
public:
    // Bytes of a chunk: the size of the rewrite's and the decoder's reads
    // and writes, so that each is one system call.
    static constexpr std::uint64_t kChunkBytes = 64u << 10;

    // The scratch file goes into the folder of the output `output`, made at
    // the first write into the space.
    ScratchSpace(FileSystem& fs, std::string output);
    ~ScratchSpace();
    ScratchSpace(const ScratchSpace&) = delete;
    ScratchSpace& operator=(const ScratchSpace&) = delete;

    // A new empty file in the space, which must outlive it. Its reads and
    // writes throw JoinError as CreateScratch and the scratch file's reads
    // and writes do, naming the folder and the cause.
    std::unique_ptr<ScratchFile> Take();

    // What a file of `bytes` bytes holds in memory: its list of chunks, and
    // as much in the space's list of free chunks once it is closed.
    static std::uint64_t ListBytes(std::uint64_t bytes);

private:
    class Piece;
    // A chunk not in use (the scratch file made first if need be): its
    // offset in the file.
    std::uint64_t TakeChunk();
    void GiveChunks(const std::vector<std::uint64_t>& chunks);

    FileSystem& fs_;
    const std::string output_;
    std::mutex mutex_;
    // Guarded by mutex_; `file_` set once, before the first chunk is handed out:
    std::unique_ptr<ScratchFile> file_;
    std::uint64_t end_ = 0;
    std::vector<std::uint64_t> free_;
};

}  // namespace tavlora

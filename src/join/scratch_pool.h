// The scratch files of a join's turned tiles, kept for the next turned tile
// once a tile is done with one. Writing over pages the system already holds
// for a file costs it far less than giving a new file pages and taking them
// back when it closes: about a fifth of the CPU time that turning photos
// adds to a join. The pool holds no more files than tiles were turned at
// once, each as large as the largest tile turned in it, and closes them (so
// the system removes them) when it goes.
//
// Thread-safe: decoding threads turn their tiles side by side.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlora {

class ScratchPool {
public:
    // New files go into the folder of the output `output`.
    ScratchPool(FileSystem& fs, std::string output);

    // A kept file, else a new one (throws JoinError as CreateScratch does).
    std::unique_ptr<ScratchFile> Take();
    // Keeps `file` for a later Take.
    void Give(std::unique_ptr<ScratchFile> file);

private:
    FileSystem& fs_;
    const std::string output_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ScratchFile>> kept_;  // guarded by mutex_
};

}  // namespace tavlora

// File access of the join, behind an interface so that tests can run joins
// against an in-memory tree and inject failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_sink.h"

namespace tavlora {

struct DirEntry {
    std::string name;        // file name only, no folder
    bool is_directory = false;  // after following links; a dangling or looping link is not a folder
    // Hidden from the user's ordinary view: a dot name on POSIX systems, the
    // hidden or system attribute on Windows. Tiles include hidden files; the
    // batch list's folder search leaves hidden folders out.
    bool hidden = false;
};

// The output file of a join, made by FileSystem::CreateOutput before the
// join's first notice. Bytes go to a temporary file in the final name's
// folder, one that the system removes by itself when the process ends where
// it can (an unnamed file on Linux, a file marked for deletion on Windows);
// Commit() moves it onto the final name in one step. Destroying an
// uncommitted OutputFile removes the temporary file, so a failed join leaves
// neither a partial file nor a damaged older file of the same name. An output
// that names a symbolic link replaces the link's target, and the new file
// takes the permission bits (never set-user-ID, set-group-ID or sticky),
// owner and group where the process may (Windows: the hidden and system
// attributes) of the file it replaces.
class OutputFile : public ByteSink {
public:
    // The name under which the output appears: Windows drops trailing dots
    // and spaces of a name.
    virtual std::string Name() const = 0;
    // Throws JoinError naming the output; the older file is then untouched.
    virtual void Commit() = 0;
};

// A file opened for reading pieces of it, so that a join holds no more of a
// tile than it is decoding.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to `size` bytes from `offset`; fewer only where the file
    // ends. Throws JoinError naming the file and the cause.
    virtual std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;
};

// Room on disk for what a join cannot hold in memory: a file no other
// program sees, which the system removes when it is closed or the process
// ends, however it ends (an unnamed file on Linux, one marked for deletion
// on Windows). Both calls throw JoinError naming the folder and the cause.
// Several threads may read and write one file at once, each its own range
// (the system's calls take the offset with each read and write).
class ScratchFile : public InputFile {
public:
    virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Whether path names an existing folder (links followed).
    virtual bool IsDirectory(const std::string& path) const = 0;
    // All entries of a folder, hidden ones included, "." and ".." excluded, in
    // no particular order. Throws JoinError when the folder cannot be read.
    virtual std::vector<DirEntry> ListDirectory(const std::string& dir) const = 0;
    // The file for reading in pieces. Throws JoinError naming the file and
    // the cause.
    virtual std::unique_ptr<InputFile> OpenFile(const std::string& path) const = 0;
    // Why `path` is not a folder to join, in the user's words: "no such
    // folder", or what keeps the system from reaching it (a path too long
    // for it, a folder it may not enter).
    virtual std::string MissingFolderCause(const std::string& path) const;
    // Starts the output file `path`, having checked everything its Commit
    // needs: the folder exists and takes a new file (the temporary file is
    // made there now), what is there may be replaced, the path fits the
    // system. So a join calls it before its first notice, and whatever
    // refuses the output refuses it before any work. Throws JoinError
    // naming `path` and the cause.
    virtual std::unique_ptr<OutputFile> CreateOutput(const std::string& path) = 0;
    // A scratch file in the folder where the output `path` is written,
    // which CreateOutput has found to take new files.
    virtual std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) = 0;
};

// The real disk of this machine (POSIX or Windows).
FileSystem& RealFileSystem();
// POSIX systems only: the real disk writing every output through a named
// temporary file, as on a file system without unnamed ones (O_TMPFILE).
// Windows has no unnamed files to go without.
FileSystem& RealFileSystemWithNamedTemporaries();

// Called once at the start of a program. Where a temporary output can be
// left behind by a process that stops (a named one on POSIX systems), every
// signal that stops a process and can be caught (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF) removes it
// before the process ends by that signal. SIGXFSZ is ignored instead, so that
// a write beyond the file-size limit fails with "File too large", naming the
// output, rather than ending the process without a word.
void RemoveTemporaryOutputsOnStop();

// Called once at the start of a program: lets it hold as many files open as
// the system allows (the soft limit raised to the hard one), since a band
// join holds every tile of a band open.
void RaiseOpenFileLimit();

// How many files a join keeps open at once for its tiles: half of what the
// process may open (the rest for the output, the program and the system's
// libraries); tiles beyond it are closed and opened again in turn.
std::size_t OpenFileBudget();

}  // namespace tavlora

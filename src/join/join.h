// One join: collect a folder's tiles, order them, compose the grid and write
// the JPEG or BMP file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "join/file_system.h"

namespace tavlora {

// Result code of a join, a 32-bit signed value.
enum JoinResult : std::int32_t {
    jrError = 0,       // no such folder, or the join failed (cause in JoinJob::FError)
    jrDone = 1,        // composed and written
    jrNoFiles = 2,     // no JPEG and no BMP file
    jrWrongCount = 3,  // tile count differs from rows x columns
    jrTooLarge = 4,    // width or height not below MaxJoinSide; FWidth/FHeight hold the sums
};

// Private window messages of the main window.
inline constexpr std::uint32_t UM_STARTJOB = 1025;  // WM_USER + 1
inline constexpr std::uint32_t UM_PROGRESS = 1026;  // WM_USER + 2

// Identifies the receiver of progress posts (a window handle on Windows).
using WindowHandle = void*;

// Stands in for PostMessage: asynchronous, never waits; a failed post is ignored.
class MessagePoster {
public:
    virtual ~MessagePoster() = default;
    virtual void PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

// Locale-aware, case-insensitive comparison of two UTF-8 texts (<0, 0, >0).
class Collator {
public:
    virtual ~Collator() = default;
    virtual int Compare(const std::string& a, const std::string& b) const = 0;
};
// The user's locale (LC_ALL / LC_COLLATE / LANG on POSIX systems, the user's
// default locale on Windows), case ignored, hyphens and apostrophes passed
// over at the first level, digits compared as characters.
const Collator& UserCollator();

// The job record: settings in, results out.
struct JoinJob {
    std::int32_t FRes = jrError;
    std::string FInputDir;    // ends with a path delimiter
    std::string FOutputDir;
    std::string FOutputName;  // full path; ".jpg"/".bmp" appended when it has no extension
    std::int32_t FRows = 0;
    std::int32_t FCols = 0;
    std::int32_t FQual = 95;  // clamped to 1..100 by the encoder
    std::int32_t FKind = 0;   // 0 JPEG, 1 BMP
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    bool FInvOrder = false;   // true: column by column
    std::uint32_t UserWinMsg = UM_PROGRESS;
    WindowHandle UserMsgForm = nullptr;
    // Why the last join failed ("file: cause"); empty when it did not.
    std::string FError;
};

struct JoinContext {
    FileSystem& fs;
    MessagePoster& poster;
    const Collator& collator;
    // Bytes of memory the machine can give at the moment; empty: ask the
    // system (AvailableMemory). Tests put a fixed amount here.
    std::function<std::uint64_t()> available_memory = {};
    // false: every join composes the whole canvas first, also where tiles
    // could go band by band to the output (the reference for comparisons).
    bool allow_streaming = true;
};

// What the machine can give now (Linux: MemAvailable); a cautious estimate
// where the system does not say.
std::uint64_t AvailableMemory();
#ifndef _WIN32
// AvailableMemory() as the files below `root` tell it ("" for this machine's
// /proc and /sys): MemAvailable of proc/meminfo, or `free_pages` bytes where
// it is missing, capped by what the memory control group leaves (cgroup v2,
// then v1).
std::uint64_t AvailableMemoryFrom(const std::string& root, std::uint64_t free_pages);
#endif
// What ctx.available_memory says, or else AvailableMemory().
std::uint64_t AvailableMemory(const JoinContext& ctx);

// Runs the join of `job` and returns its result code. A failure inside the
// join (a tile that cannot be read, a canvas that cannot be made, an output
// that cannot be written) throws JoinError and leaves no output file. A
// missing folder returns jrError with the cause in FError.
JoinResult JoinImages(JoinJob& job, const JoinContext& ctx);

// Percentage of the progress notice for list position k of n tiles: the
// nearest integer to 100k/n, halves to the even neighbour.
std::uintptr_t ProgressPercent(std::int64_t k, std::int64_t n);

// The extension rule: text from the last '.' when none of the folder marks
// of join/path_syntax.h follows it.
bool HasExtension(const std::string& name);

}  // namespace tavlora

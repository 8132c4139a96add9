// Where the joined picture's rows go, the top row first: the output file in
// its format. The band-by-band join and the whole-canvas join that the tests
// compare it with write through the same sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "formats/image_format.h"
#include "platform/byte_sink.h"
#include "platform/file_system.h"

namespace tavlora {

class RowSink {
public:
    virtual ~RowSink() = default;
    // Takes `count` RGB rows, one every `stride` bytes, in picture order.
    virtual void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) = 0;
    // Completes the file; every row must have come.
    virtual void Finish() = 0;
};

struct OutputFormat {
    ImageFormat kind = ImageFormat::Jpeg;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int quality = 95;
    bool progressive = false;  // JPEG only
    // The colour profile a JPEG file carries; empty: none. Not owned.
    std::span<const std::uint8_t> icc_profile = {};
    // The rows cost next to nothing to make (BMP tiles, only read and
    // placed): compressing them is then most of the join's work.
    bool cheap_rows = false;
    // From this row down the rows cost next to nothing either (every tile
    // there was decoded whole ahead of its bands): the cores that decoded
    // them may compress those rows. The height or more: no such rows.
    std::int32_t cheap_from_row = std::numeric_limits<std::int32_t>::max();
};

// The sink of the format: baseline JPEG compressed by `threads` threads
// (ParallelJpegEncoder) where one pass on the calling thread would hold the
// join up (three threads or more; two when the rows are cheap), else by
// libjpeg in one pass, or with two threads or more, in one pass down to the
// MCU row of `cheap_from_row` and in bands below; progressive JPEG by
// `threads` threads (ProgressiveJpegEncoder, which keeps the picture's
// coefficients in a scratch file that `fs` makes beside `path`) when there
// are two or more, else by libjpeg in one pass (which holds them in memory: see
// ProgressiveOutputBytes); or BMP.
std::unique_ptr<RowSink> MakeRowSink(ByteSink& out, const OutputFormat& format, unsigned threads,
                                     const std::string& path, FileSystem& fs);

// What the sink that MakeRowSink makes holds in memory at most while rows
// come: the progressive encoder's part of the picture's coefficients, its
// bands in flight and its coded parts, or libjpeg's whole coefficients; or
// the bands in flight of the parallel encoder.
std::uint64_t RowSinkMemory(const OutputFormat& format, unsigned threads);

}  // namespace tavlora

#include "formats/row_sink.h"

#include <algorithm>

#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "formats/jpeg/progressive_jpeg_encoder.h"
#include "platform/join_error.h"

namespace tavlora {

namespace {

// The share of a join's CPU time that the thread feeding the rows takes when
// it also compresses them in one libjpeg pass: about 0.46 when the tiles are
// JPEG photos (their decoding is the larger part, on the helper threads),
// 0.70 when they are BMP files (release build, 2 cores; W16 and
// JPEG-from-BMP of bench/run). With n threads the one pass takes about
// max(share, 1/n) of the join's CPU time as wall time; the bands, which cost
// 5 to 15 % more CPU (the rows copied, each band's first MCU coded again, the
// bits spliced), about 1.1 / n of it. So they are used where share x threads
// passes 1.1: from three threads on, and with two when the rows are cheap.
constexpr double kOnePassShareJpegTiles = 0.46;
constexpr double kOnePassShareCheapRows = 0.70;
constexpr double kParallelFrom = 1.1;

bool ParallelEncoding(const OutputFormat& format, unsigned threads) {
    if (format.kind != ImageFormat::Jpeg || format.progressive || threads < 2) return false;
    const double share = format.cheap_rows ? kOnePassShareCheapRows : kOnePassShareJpegTiles;
    return share * threads > kParallelFrom;
}

// Where one pass on the calling thread, which costs the least CPU while the
// decoders keep every core busy, hands over to bands on every core: the MCU
// row of the first cheap row. A join whose last grid row is photos turned
// ahead of their bands has nothing left to decode there, and one pass would
// compress that last part on one core while the others idle (a quarter of
// W16-orient6's time). 0 where the bands do every row, the height where
// none.
std::int32_t LeadingRows(const OutputFormat& format, unsigned threads) {
    if (format.kind != ImageFormat::Jpeg || format.progressive || threads < 2 || format.height < 1)
        return format.height;
    if (ParallelEncoding(format, threads)) return 0;
    const std::int32_t last_mcu_row = (format.height - 1) / kJpegMcuRows * kJpegMcuRows;
    if (format.cheap_from_row > last_mcu_row) return format.height;
    return std::max(format.cheap_from_row, 0) / kJpegMcuRows * kJpegMcuRows;
}

// A progressive picture is coded after its last row, when the decoders are
// done: libjpeg codes its scans on one core, the ProgressiveJpegEncoder on
// every helper thread, and it quantises the bands on them while the rows
// come.
constexpr unsigned kParallelProgressiveFrom = 2;

// The scratch file of the progressive encoder's coefficients, a failure
// named by the output it is made for.
std::unique_ptr<ScratchFile> ScratchBeside(FileSystem& fs, const std::string& path) {
    try {
        return fs.CreateScratch(path);
    } catch (const JoinError& e) {
        throw JoinError(path, e.cause());
    }
}

}  // namespace

std::unique_ptr<RowSink> MakeRowSink(ByteSink& out, const OutputFormat& format, unsigned threads,
                                     const std::string& path, FileSystem& fs) {
    if (format.kind == ImageFormat::Bmp) return std::make_unique<BmpRowWriter>(out, format.width, format.height, path);
    if (format.progressive && threads >= kParallelProgressiveFrom)
        return std::make_unique<ProgressiveJpegEncoder>(out,
                                                        JpegOutputSettings{format.width, format.height, format.quality},
                                                        threads, path, ScratchBeside(fs, path), format.icc_profile);
    const std::int32_t leading_rows = LeadingRows(format, threads);
    if (leading_rows >= format.height)
        return std::make_unique<JpegEncoder>(out, format.width, format.height, format.quality, format.progressive,
                                             path, format.icc_profile);
    return std::make_unique<ParallelJpegEncoder>(out, JpegOutputSettings{format.width, format.height, format.quality},
                                                 threads, path, format.icc_profile, leading_rows);
}

std::uint64_t RowSinkMemory(const OutputFormat& format, unsigned threads) {
    if (format.kind == ImageFormat::Bmp) return 0;
    if (format.progressive && threads >= kParallelProgressiveFrom)
        return ProgressiveJpegEncoder::MemoryFor(format.width, format.height, threads);
    if (format.progressive) return ProgressiveOutputBytes(format.width, format.height);
    if (LeadingRows(format, threads) >= format.height) return 0;
    // Each band in flight: its rows, and about as much again compressed;
    // each thread's libjpeg compressors: 30 bytes a column for its rows
    // after colour conversion and downsampling, twice while the first or
    // last band has one of its own.
    const std::uint64_t band = static_cast<std::uint64_t>(format.width) * 3u * ParallelJpegEncoder::kBandRows;
    return (threads + 1u) * band * 2u + threads * static_cast<std::uint64_t>(format.width) * 64u;
}

}  // namespace tavlora

#include "formats/row_sink.h"

#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "formats/jpeg/progressive_jpeg_encoder.h"

namespace tavlora {

namespace {

// Compressing bands apart costs more than one libjpeg pass: libjpeg's own
// Huffman coder is vectorised, the bands' is plain C++ and takes about twice
// its time, and the bands' rows are copied and their bits spliced. On
// photo-like pictures the bands cost about 1.8 times the CPU of the one
// pass. With two threads the one pass keeps pace with the decoders, which
// have more work than it, and even a join of BMP tiles, which have next to
// none, is faster with it; from three on it would hold the decoders up.
constexpr unsigned kParallelEncodingFrom = 3;

// A progressive picture is coded after its last row, when the decoders are
// done: libjpeg codes its scans on one core, the ProgressiveJpegEncoder on
// every helper thread, and it quantises the bands on them while the rows
// come.
constexpr unsigned kParallelProgressiveFrom = 2;

}  // namespace

std::unique_ptr<RowSink> MakeRowSink(ByteSink& out, const OutputFormat& format, unsigned threads,
                                     const std::string& path) {
    if (format.kind == ImageFormat::Bmp) return std::make_unique<BmpRowWriter>(out, format.width, format.height, path);
    if (format.progressive && threads >= kParallelProgressiveFrom)
        return std::make_unique<ProgressiveJpegEncoder>(
            out, JpegOutputSettings{format.width, format.height, format.quality}, threads, path, format.icc_profile);
    if (format.progressive || threads < kParallelEncodingFrom)
        return std::make_unique<JpegEncoder>(out, format.width, format.height, format.quality, format.progressive,
                                             path, format.icc_profile);
    return std::make_unique<ParallelJpegEncoder>(out, JpegOutputSettings{format.width, format.height, format.quality},
                                                 threads, path, format.icc_profile);
}

std::uint64_t RowSinkMemory(const OutputFormat& format, unsigned threads) {
    if (format.kind == ImageFormat::Bmp) return 0;
    if (format.progressive && threads >= kParallelProgressiveFrom)
        return ProgressiveJpegEncoder::MemoryFor(format.width, format.height, threads);
    if (format.progressive) return ProgressiveOutputBytes(format.width, format.height);
    if (threads < kParallelEncodingFrom) return 0;
    // Each band in flight: its rows, and about as much again compressed.
    const std::uint64_t band = static_cast<std::uint64_t>(format.width) * 3u * ParallelJpegEncoder::kBandRows;
    return (threads + 1u) * band * 2u;
}

}  // namespace tavlora

#include "join/row_sink.h"

#include "join/bmp_writer.h"
#include "join/jpeg_writer.h"
#include "join/parallel_jpeg_encoder.h"

namespace tavlora {

namespace {

// Compressing bands apart costs more than one libjpeg pass (its own Huffman
// coder is vectorised, the bands' is plain C++: about 2.4 times the CPU of
// the whole one-pass encode on photo-like pictures). With two threads the
// one pass keeps pace with the decoders, which have more work than it; from
// three on it would hold them up.
constexpr unsigned kParallelEncodingFrom = 3;

}  // namespace

std::unique_ptr<RowSink> MakeRowSink(ByteSink& out, const OutputFormat& format, unsigned threads,
                                     const std::string& path) {
    if (format.kind == 1) return std::make_unique<BmpRowWriter>(out, format.width, format.height, path);
    if (format.progressive || threads < kParallelEncodingFrom)
        return std::make_unique<JpegEncoder>(out, format.width, format.height, format.quality, format.progressive,
                                             path);
    return std::make_unique<ParallelJpegEncoder>(out, JpegOutputSettings{format.width, format.height, format.quality},
                                                 threads, path);
}

}  // namespace tavlora

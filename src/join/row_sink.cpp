#include "join/row_sink.h"

#include "join/bmp_writer.h"
#include "join/jpeg_writer.h"
#include "join/parallel_jpeg_encoder.h"

namespace tavlora {

std::unique_ptr<RowSink> MakeRowSink(ByteSink& out, const OutputFormat& format, unsigned threads,
                                     const std::string& path) {
    if (format.kind == 1) return std::make_unique<BmpRowWriter>(out, format.width, format.height, path);
    if (format.progressive)
        return std::make_unique<JpegEncoder>(out, format.width, format.height, format.quality, true, path);
    return std::make_unique<ParallelJpegEncoder>(out, JpegOutputSettings{format.width, format.height, format.quality},
                                                 threads, path);
}

}  // namespace tavlora

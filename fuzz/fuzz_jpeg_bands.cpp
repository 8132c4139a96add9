// The parallel JPEG encoder on any picture: the first bytes give the size
// (up to six MCU rows and columns, odd sizes included), the quality, the
// heights of the bands, the threads, the rows handed over per call and the
// rows of its leading band; the rest are the pixels, repeated to fill the
// picture. The bands spliced by
// hand and ParallelJpegEncoder's file must both be, byte for byte, the file
// that libjpeg writes in one jpeg_write_scanlines + jpeg_finish_compress
// pass with the same settings.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/image.h"
#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/jpeg_band_splicer.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "fuzz_check.h"
#include "libjpeg_reference.h"
#include "platform/byte_sink.h"

namespace {

constexpr std::int32_t kMaxSide = 6 * tavlora::kJpegMcuRows;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavlora;
    if (size > fuzzing::kMaxInputBytes) return 0;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    const std::int32_t width = 1 + next() % kMaxSide;
    const std::int32_t height = 1 + next() % kMaxSide;
    const int quality = 1 + next() % 100;
    const std::uint8_t shape = next();
    const unsigned threads = 1 + shape % 4;
    const std::int32_t rows_per_call = 1 + (shape >> 2) % 40;
    // One to four band heights of one to four MCU rows, taken in turn; the
    // rest of the byte, the whole MCU rows of the leading band.
    const std::uint8_t bands = next();
    std::vector<std::int32_t> band_rows(1 + bands % 4);
    const std::int32_t leading_rows = (bands >> 2) % ((height - 1) / kJpegMcuRows + 1) * kJpegMcuRows;
    for (std::int32_t& rows : band_rows) rows = (1 + next() % 4) * kJpegMcuRows;

    RgbImage image = MakeRgbImage(width, height, 0, "fuzz");
    if (at < size)
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = data[at + i % (size - at)];
    const std::vector<std::uint8_t> reference = testing::LibjpegEncode(image, quality, false);
    const auto stride = static_cast<std::ptrdiff_t>(image.stride());
    const JpegOutputSettings settings{width, height, quality};

    // By hand: the bands dealt in turn to `threads` encoders.
    MemorySink spliced;
    JpegBandSplicer splicer(spliced, "fuzz.jpg");
    std::vector<std::unique_ptr<JpegBandEncoder>> encoders;
    for (unsigned i = 0; i < threads; ++i) encoders.push_back(std::make_unique<JpegBandEncoder>(settings, "fuzz.jpg"));
    std::size_t band = 0;
    for (std::int32_t top = 0; top < height; ++band) {
        const std::int32_t count = std::min(band_rows[band % band_rows.size()], height - top);
        splicer.Append(encoders[band % threads]->Encode(top, image.row(top), stride, count));
        top += count;
    }
    splicer.Finish();
    FUZZ_CHECK(spliced.bytes() == reference);

    MemorySink parallel;
    ParallelJpegEncoder encoder(parallel, settings, threads, "fuzz.jpg", {}, leading_rows);
    for (std::int32_t y = 0; y < height; y += rows_per_call)
        encoder.WriteRows(image.row(y), stride, std::min(rows_per_call, height - y));
    encoder.Finish();
    FUZZ_CHECK(parallel.bytes() == reference);
    return 0;
}

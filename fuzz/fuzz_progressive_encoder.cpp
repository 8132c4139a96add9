// The progressive encoder against libjpeg's own one pass (JpegEncoder:
// jpeg_write_scanlines, jpeg_simple_progression, jpeg_finish_compress):
// the first bytes give the picture's size, the quality, the thread count,
// the rows per call, the blocks per part of a scan and whether a colour
// profile goes along; the rest are
// its pixels, repeated to fill it. The two files must be equal byte for
// byte.
#include <algorithm>
#include <vector>

#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/progressive_jpeg_encoder.h"
#include "fuzz_check.h"
#include "memory_scratch_file.h"
#include "platform/byte_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    // Up to five MCU columns and rows and odd sizes in between.
    const std::int32_t width = 1 + next() % 80;
    const std::int32_t height = 1 + next() % 80;
    const int quality = 1 + next() % 100;
    const std::uint8_t shape = next();
    const unsigned threads = 1 + shape % 4;
    const std::int32_t rows_per_call = 1 + (shape >> 2) % 40;
    const bool with_profile = shape & 0x80;
    // Parts of a few blocks: part boundaries everywhere in small pictures.
    const std::int64_t blocks_per_part = 1 + next() % 64;
    tavlora::RgbImage image = tavlora::MakeRgbImage(width, height, 0, "fuzz");
    const std::size_t left = size - at;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = left ? data[at + i % left] : 0;
    // Not a valid profile: the encoders carry any bytes alike.
    const std::vector<std::uint8_t> profile = with_profile ? std::vector<std::uint8_t>(data, data + at)
                                                           : std::vector<std::uint8_t>();

    tavlora::MemorySink reference;
    tavlora::WriteJpeg(reference, image, quality, true, "fuzz.jpg", profile);
    tavlora::MemorySink ours;
    tavlora::ProgressiveJpegEncoder encoder(ours, {width, height, quality}, threads, "fuzz.jpg",
                                            std::make_unique<tavlora::testing::MemoryScratchFile>(), profile,
                                            blocks_per_part);
    for (std::int32_t y = 0; y < height; y += rows_per_call)
        encoder.WriteRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()), std::min(rows_per_call, height - y));
    encoder.Finish();
    FUZZ_CHECK(ours.bytes() == reference.bytes());
    return 0;
}

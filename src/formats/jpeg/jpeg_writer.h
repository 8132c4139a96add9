// JPEG output through libjpeg (API 62): jpeg_set_defaults, float DCT,
// jpeg_set_quality(quality, force_baseline TRUE), jpeg_simple_progression when
// progressive; RGB input, rows from the top down; a colour profile, when
// given, in APP2 segments right after the JFIF segment (IccProfileSegments).
// The bytes are exactly those that libjpeg writes for these settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "formats/image.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"

namespace tavlora {

class JpegEncoder : public RowSink {
public:
    // quality is clamped to 1..100. `path` names the output in errors.
    // `icc_profile`, when not empty, is the colour profile the file carries.
    JpegEncoder(ByteSink& sink, std::int32_t width, std::int32_t height, int quality, bool progressive,
                const std::string& path, std::span<const std::uint8_t> icc_profile = {});
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Feeds `count` RGB rows, one every `stride` bytes.
    void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override;
    // Completes the stream; every row must have been written.
    void Finish() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

void WriteJpeg(ByteSink& sink, const RgbImage& canvas, int quality, bool progressive, const std::string& path,
               std::span<const std::uint8_t> icc_profile = {});

// What libjpeg holds to write a progressive picture of width x height pixels
// (4:2:0): the coefficients of every block, 2 bytes each.
std::uint64_t ProgressiveOutputBytes(std::int32_t width, std::int32_t height);

}  // namespace tavlora

// Joins separately compressed bands into one baseline JPEG stream: codes each
// band's first DC values against the previous band's last ones, puts the
// bands' bits one after the other whatever their bit position, stuffs a zero
// byte after every 0xFF as the format asks, and ends the file. A colour
// profile goes into APP2 segments right after the first band's JFIF segment,
// where libjpeg's one pass puts them (IccProfileSegments).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/jpeg_bit_stuffer.h"
#include "platform/byte_sink.h"

namespace tavlora {

class JpegBandSplicer {
public:
    // `path` names the output in errors; `icc_profile`, when not empty, is
    // the colour profile the file carries.
    JpegBandSplicer(ByteSink& sink, const std::string& path, std::span<const std::uint8_t> icc_profile = {});

    // Appends the next band, the picture's first band first.
    void Append(const EncodedJpegBand& band);
    // Takes over from a leading band (JpegBandEncoder::StartLeadingBand),
    // which wrote the file's start itself: the next band follows it.
    void ContinueFrom(const LeadingBandEnd& end);
    // Pads the last byte with one bits and writes the end-of-image marker.
    void Finish();

private:
    void WriteHeader(const std::vector<std::uint8_t>& header);

    ByteSink& sink_;
    std::string path_;
    std::vector<std::vector<std::uint8_t>> app2_segments_;
    bool started_ = false;
    std::array<int, kMaxScanComponents> last_dc_{};
    JpegBitStuffer bits_;
};

}  // namespace tavlora

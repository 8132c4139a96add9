/*
 * The start of the file is written once, either from the first band's header in Append or by a
 * leading band that ContinueFrom takes over. After that, last_dc_ and the unfinished byte in bits_
 * carry over from one band to the next. Finish must come last. Markers go straight to sink_ while
 * coded data is buffered in bits_, so their order matters.
 */
#include "formats/jpeg/jpeg_band_splicer.h"

#include <algorithm>
#include <bit>

#include "formats/jpeg/icc_profile_chunks.h"
#include "platform/join_error.h"

namespace tavlora {

JpegBandSplicer::JpegBandSplicer(ByteSink& sink, const std::string& path, std::span<const std::uint8_t> icc_profile)
    : sink_(sink), path_(path), app2_segments_(IccProfileSegments(icc_profile)), bits_(sink) {}

void JpegBandSplicer::WriteHeader(const std::vector<std::uint8_t>& header) {
    if (app2_segments_.empty()) {
        sink_.Write(header.data(), header.size());
        return;
    }
    // Start of image, then the JFIF segment, whose length follows its marker.
    if (header.size() < 6 || header[0] != 0xFF || header[1] != 0xD8 || header[2] != 0xFF || header[3] != 0xE0)
        throw JoinError(path_, "JPEG encoder: the first band does not start with a JFIF segment");
    // The length counts its own two bytes but not the marker, hence 4 for the two markers: a
    // length of 16 ends the segment at byte 20.
    const std::size_t jfif_end = 4 + ((static_cast<std::size_t>(header[4]) << 8) | header[5]);
    if (jfif_end > header.size()) throw JoinError(path_, "JPEG encoder: the first band's JFIF segment is cut short");
    sink_.Write(header.data(), jfif_end);
    for (const std::vector<std::uint8_t>& segment : app2_segments_) {
        const std::size_t length = segment.size() + 2;
        const std::uint8_t marker[4] = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length)};
        sink_.Write(marker, sizeof marker);
        sink_.Write(segment.data(), segment.size());
    }
    sink_.Write(header.data() + jfif_end, header.size() - jfif_end);
}

void JpegBandSplicer::Append(const EncodedJpegBand& band) {
    // Headers of later bands are ignored.
    if (!started_) {
        if (band.header.empty()) throw JoinError(path_, "JPEG encoder: the first band carries no markers");
        WriteHeader(band.header);
        started_ = true;
    }
    for (int c = 0; c < band.components; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const int diff = band.first_dc[i] - last_dc_[i];
        const unsigned absolute = static_cast<unsigned>(diff < 0 ? -diff : diff);
        const int size = static_cast<int>(std::bit_width(absolute));
        const HuffmanCode code = band.dc_codes[i][static_cast<std::size_t>(size)];
        if (code.length == 0)
            throw JoinError(path_, "JPEG encoder: a DC difference of size " + std::to_string(size) +
                                       " has no Huffman code");
        // A negative difference is stored as the low bits of diff - 1: -5 has size 3 and gives -6
        // & 7 = 2 (010), while 5 gives 101. Zero has size 0 and adds no bits after its code.
        const auto low = static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1u);
        bits_.Put((static_cast<std::uint32_t>(code.bits) << size) | low, code.length + size);
        bits_.Append(band.pieces[i]);
        // The next band's difference for this component is taken from here.
        last_dc_[i] = band.last_dc[i];
    }
    bits_.Append(band.rest);
}

void JpegBandSplicer::ContinueFrom(const LeadingBandEnd& end) {
    if (started_) throw JoinError(path_, "JPEG encoder: a leading band after the file's start");
    started_ = true;
    last_dc_ = end.last_dc;
    bits_.Append(end.bits);
}

void JpegBandSplicer::Finish() {
    if (!started_) throw JoinError(path_, "JPEG encoder: finished without any band");
    // Flushed first, or the marker would overtake bytes still buffered in bits_.
    bits_.Flush();
    const std::uint8_t end[2] = {0xFF, 0xD9};
    sink_.Write(end, sizeof end);
}

}  // namespace tavlora

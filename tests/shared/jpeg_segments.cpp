/*
 * Walks a JPEG file marker by marker and builds altered files from the offsets found. JpegSegments
 * does the parsing, and the other functions pick segments from its list or cut, patch and repeat
 * bytes at their offsets. Offsets belong to the bytes that were parsed, so a file whose length
 * changes has to be parsed again before they are used further.
 */
#include "jpeg_segments.h"

#include <stdexcept>
#include <string>

#include "libjpeg_reference.h"

namespace tavlora::testing {
namespace {

constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kQuantisationTable = 0xDB;

// Inside entropy-coded data 0xFF is followed by a stuffed 0 or a restart
// marker; anything else begins the next segment.
bool EndsEntropyData(std::uint8_t after_ff) { return after_ff != 0 && !(after_ff >= 0xD0 && after_ff <= 0xD7); }

}  // namespace

std::vector<JpegSegment> JpegSegments(std::span<const std::uint8_t> file) {
    if (file.size() < 2 || file[0] != 0xFF || file[1] != kStartOfImage)
        throw std::logic_error("no JPEG file: it does not start with a start-of-image marker");
    std::vector<JpegSegment> segments;
    std::size_t i = 2;
    while (i + 2 <= file.size()) {
        if (file[i] != 0xFF) throw std::logic_error("no marker at offset " + std::to_string(i));
        const std::uint8_t marker = file[i + 1];
        // Steps one byte only, since the second 0xFF may itself begin the marker.
        if (marker == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        if (marker == kEndOfImage) {
            segments.push_back({marker, i, i + 2, i + 2});
            break;
        }
        // A file cut inside a segment's marker or length ends the list without an error.
        if (i + 4 > file.size()) break;
        // The length is big-endian and counts its own two bytes but not the marker: a segment at
        // 20 with length 67 has its data offset at 20 + 2 + 67 = 89.
        const std::size_t data = i + 2 + ((std::size_t{file[i + 2]} << 8) | file[i + 3]);
        std::size_t end = data;
        if (marker == kStartOfScan) {
            while (end + 1 < file.size() && !(file[end] == 0xFF && EndsEntropyData(file[end + 1]))) ++end;
            // With no further marker the scan takes the rest of the file, including a last byte
            // that the loop could not pair.
            if (end + 1 >= file.size()) end = file.size();
        }
        segments.push_back({marker, i, data, end});
        i = end;
    }
    return segments;
}

JpegSegment FindSegment(std::span<const std::uint8_t> file, std::uint8_t marker, std::size_t nth) {
    // nth falls only on a matching marker: with nth 1 the first match lowers it to 0 and the
    // second is returned.
    for (const JpegSegment& s : JpegSegments(file))
        if (s.marker == marker && nth-- == 0) return s;
    throw std::logic_error("the JPEG file has too few segments with marker " + std::to_string(marker));
}

std::vector<std::vector<std::uint8_t>> QuantisationTables(std::span<const std::uint8_t> file) {
    std::vector<std::vector<std::uint8_t>> tables;
    for (const JpegSegment& s : JpegSegments(file))
        if (s.marker == kQuantisationTable) tables.emplace_back(file.begin() + s.start + 4, file.begin() + s.data);
    return tables;
}

std::vector<std::uint8_t> JpegHeaderOnly(std::int32_t width, std::int32_t height, bool progressive) {
    // Eight rows are enough to make a valid file; only the header is kept
    // after the frame size is patched to the one wanted.
    std::vector<std::uint8_t> bytes = LibjpegEncode(MakeRgbImage(8, 8, 128, "header"), 95, progressive);
    const JpegSegment frame = FindSegment(bytes, progressive ? 0xC2 : 0xC0);
    // Frame header: length, precision, height, width.
    bytes[frame.start + 5] = static_cast<std::uint8_t>(height >> 8);
    // Each size is stored high byte first in 16 bits: a height of 40000 (0x9C40) gives 0x9C, then
    // 0x40. Larger values than 65535 lose their upper bits.
    bytes[frame.start + 6] = static_cast<std::uint8_t>(height);
    bytes[frame.start + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[frame.start + 8] = static_cast<std::uint8_t>(width);
    // The patch changed no lengths, so the scan is still found; the cut falls where its
    // entropy-coded data would begin.
    bytes.resize(FindSegment(bytes, 0xDA).data);
    return bytes;
}

std::vector<std::uint8_t> WithLastScanRepeated(std::span<const std::uint8_t> file, int copies) {
    const std::vector<JpegSegment> segments = JpegSegments(file);
    auto last = segments.end();
    for (auto s = segments.begin(); s != segments.end(); ++s)
        if (s->marker == kStartOfScan) last = s;
    if (last == segments.end()) throw std::logic_error("the JPEG file has no scan");
    // Copies go in straight after the last scan, so what follows it keeps its place at the end.
    // With copies 0 the result equals the input.
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(last->end));
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(last->start),
                   file.begin() + static_cast<std::ptrdiff_t>(last->end));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(last->end), file.end());
    return out;
}

std::vector<std::uint8_t> FailingAtItsEnd(std::vector<std::uint8_t> file) {
    const JpegSegment scan = FindSegment(file, kStartOfScan);
    const std::vector<std::uint8_t> header(file.begin() + static_cast<std::ptrdiff_t>(scan.start),
                                           file.begin() + static_cast<std::ptrdiff_t>(scan.data));
    // Assumes the file ends with its two-byte end-of-image marker: the repeated header goes just
    // before it. The header was copied out first because inserting may move the vector's storage.
    file.insert(file.end() - 2, header.begin(), header.end());
    return file;
}

}  // namespace tavlora::testing

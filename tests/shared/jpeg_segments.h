// The marker segments of a JPEG file, for tests that look into files or
// damage them on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavlora::testing {

struct JpegSegment {
    std::uint8_t marker = 0;   // the byte after 0xFF: 0xC0 baseline frame, 0xDA scan, ...
    std::size_t start = 0;     // offset of its 0xFF
    std::size_t data = 0;      // offset after its length-counted bytes (after the marker for SOI/EOI)
    std::size_t end = 0;       // offset of the next marker: for a scan, after its entropy-coded data
};

// Every segment after the start-of-image marker up to the end-of-image marker
// or the end of the data. Throws std::logic_error when the data is no JPEG
// file.
std::vector<JpegSegment> JpegSegments(std::span<const std::uint8_t> file);

// The `nth` (0: first) segment with `marker`; throws std::logic_error when
// there is none.
JpegSegment FindSegment(std::span<const std::uint8_t> file, std::uint8_t marker, std::size_t nth = 0);

// The payloads of the quantisation-table segments (DQT) in file order.
std::vector<std::vector<std::uint8_t>> QuantisationTables(std::span<const std::uint8_t> file);

// A JPEG file cut right after its first scan header: valid for reading the
// size, without any picture data. Cheap for very large declared sizes.
std::vector<std::uint8_t> JpegHeaderOnly(std::int32_t width, std::int32_t height, bool progressive = false);

// `file` with its last scan (header and data) repeated `copies` more times
// before the end-of-image marker: a file of many scans, each a pass of the
// decoder over the whole picture. Throws std::logic_error when the file has
// no scan.
std::vector<std::uint8_t> WithLastScanRepeated(std::span<const std::uint8_t> file, int copies);

// `file` (a baseline JPEG file) with its scan's header again where its end
// should be: libjpeg decodes all its pixels and fails only when it reads the
// end, after the last row.
std::vector<std::uint8_t> FailingAtItsEnd(std::vector<std::uint8_t> file);

}  // namespace tavlora::testing

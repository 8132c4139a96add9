// One band of whole MCU rows of the JPEG output, compressed on its own.
//
// Baseline output without restart markers is one entropy-coded stream, yet
// most of it does not depend on what came before: the colour conversion, the
// 4:2:0 downsampling, the DCT and the quantisation work inside one MCU row
// (16 picture rows), and the Huffman codes of a block depend on the block
// alone, except its DC value, which is coded as the difference to the DC of
// the component's previous block. So a band is compressed by libjpeg, its
// own Huffman coder included, with the output's settings, apart from the
// bands before it. Only the band's first MCU comes out differently from the
// one pass: libjpeg codes the first DC of each component against another
// block's than the one pass does. So that MCU is coded again here, in
// pieces without those first DC codes, and JpegBandSplicer codes them
// against the previous band's last DC values, then puts the rest of the
// band's bits, exactly as libjpeg wrote them: the result is the file that
// one libjpeg pass over the whole picture writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_sink.h"

namespace tavlora {

// Picture rows in one MCU row of the output (4:2:0 sampling): bands start
// at multiples of this.
inline constexpr std::int32_t kJpegMcuRows = 16;

struct JpegOutputSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int quality = 95;  // clamped to 1..100
};

// A Huffman code of up to 16 bits.
struct HuffmanCode {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;  // 0: the table has no code for the symbol
};

// A string of bit_count bits that starts at bit first_bit of `bytes`, where
// bit 0 is the top bit of bytes[0]. Not stuffed: 0xFF is a byte like any other.
struct BitString {
    std::vector<std::uint8_t> bytes;
    std::uint64_t first_bit = 0;
    std::uint64_t bit_count = 0;
};

inline constexpr int kMaxScanComponents = 4;

struct EncodedJpegBand {
    // The first band only: the file's markers from SOI to the scan header.
    std::vector<std::uint8_t> header;
    int components = 0;  // in the scan, in the order of the MCU
    // pieces[c]: the bits of the band's first MCU that follow the first DC
    // code of component c, up to the next component's first DC code or the
    // end of that MCU.
    std::array<BitString, kMaxScanComponents> pieces;
    // Every MCU after the first, as libjpeg coded them.
    BitString rest;
    std::array<int, kMaxScanComponents> first_dc{};  // quantised DC of the component's first block
    std::array<int, kMaxScanComponents> last_dc{};   // and of its last block
    // The DC code of each component by size category (0..11).
    std::array<std::array<HuffmanCode, 12>, kMaxScanComponents> dc_codes{};
};

// Where a JpegBandSplicer takes over from a leading band: the bits that
// libjpeg had not written out whole when the band stopped, and the DC values
// of its last blocks, which the next band's first ones are coded against.
struct LeadingBandEnd {
    BitString bits;
    int components = 0;
    std::array<int, kMaxScanComponents> last_dc{};
};

// Compresses bands of one picture, one at a time, on the thread that owns
// it. The bands between the first and the last go through one libjpeg
// compressor, as rows of one picture of the output's height, so that its
// buffers are made once, not for each band: each band's bits are flushed
// after its closing MCU, and the next band's first MCU is coded again
// against DC values of its own in any case.
class JpegBandEncoder {
public:
    // `path` names the output in errors. Calls no libjpeg function yet.
    JpegBandEncoder(const JpegOutputSettings& settings, const std::string& path);
    ~JpegBandEncoder();
    JpegBandEncoder(const JpegBandEncoder&) = delete;
    JpegBandEncoder& operator=(const JpegBandEncoder&) = delete;

    // Compresses `count` RGB rows, one every `stride` bytes, which are the
    // picture's rows from `top` on, in any order of bands. `top` must be a
    // multiple of kJpegMcuRows and `count` too, unless the band ends the
    // picture. `buffer` (any size) is reused for the band's bits, which come
    // back in `rest`. Throws JoinError naming the path.
    EncodedJpegBand Encode(std::int32_t top, const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                           std::vector<std::uint8_t> buffer = {});

    // The leading band: the picture's rows from the top, compressed by
    // libjpeg in one pass as they come, its bytes written to `sink` as
    // libjpeg makes them, markers first (`app2_segments` right after the
    // JFIF segment): the start of the file of JpegEncoder's one pass. It
    // ends at the top of a later MCU row; JpegBandSplicer::ContinueFrom
    // then takes over with the bands below. Throws JoinError naming the
    // path; a failure of the sink is rethrown as it came.
    void StartLeadingBand(ByteSink& sink, const std::vector<std::vector<std::uint8_t>>& app2_segments);
    // The leading band's next `count` rows, RGB, one every `stride` bytes.
    void LeadRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count);
    // Ends the leading band, whose rows must end an MCU row before the
    // picture's last one: writes what libjpeg has written out whole and
    // gives the rest.
    LeadingBandEnd EndLeadingBand();

private:
    struct Stream;
    struct Leading;

    EncodedJpegBand Encode(Stream& stream, std::int32_t picture_height, bool keep_header, const std::uint8_t* rows,
                           std::ptrdiff_t stride, std::int32_t count, std::vector<std::uint8_t> buffer);

    JpegOutputSettings settings_;
    std::string path_;
    // The compressor of the middle bands, made by the first of them.
    std::unique_ptr<Stream> middle_;
    // The leading band while it runs.
    std::unique_ptr<Leading> leading_;
};

}  // namespace tavlora

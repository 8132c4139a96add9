// libjpeg compresses the band, its vectorised Huffman coder included, into a
// growing buffer; its entropy coder's method table (jpegint.h, unchanged
// since IJG release 6) is wrapped, not replaced: the wrapper codes the
// band's first MCU once more with our own coder, notes each component's
// last DC value, and passes every MCU on to libjpeg's coder.
//
// Why a band compressed apart gives the same blocks: the conversion and the
// 2 x 2 averaging use no row of another MCU row, and the right edge is
// padded the same way in every row. The first band is compressed as the top
// of a picture of the whole height, so that its markers are the output's;
// the last, as a picture of its remaining rows, is padded at its bottom as
// the whole picture's last MCU row is; the others follow each other down
// one picture of the whole height, which they never fill, since the first
// and the last band are not among them.
//
// Where the band's bits end: libjpeg completes its last byte with one bits,
// so the exact end is lost. So after the band's last MCU the wrapper has
// libjpeg code one more, every block of it repeating its component's last
// DC value with no AC coefficient, and flush its bits: a known number of
// bits ending in the end-of-block code of the last component, which ends in
// a zero bit with the standard tables. The last zero bit of the band's
// bytes is then that MCU's end, and its length before it the band's end.
// The DC values libjpeg predicts from are then the band's last ones, and
// its bits start at a byte again: the next band can follow in the same
// compressor.
#include "formats/jpeg/jpeg_band_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"
#include "formats/jpeg/zigzag_order.h"

#include <jerror.h>
#include <jpegint.h>

namespace tavlora {
namespace {

using CodeTable = std::array<HuffmanCode, 256>;

// The codes of a table as the standard's Annex C assigns them.
CodeTable DeriveCodes(const JHUFF_TBL& table) {
    CodeTable codes{};
    std::uint32_t code = 0;
    std::size_t p = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.bits[length]; ++i, ++p) {
            codes[table.huffval[p]] = {static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(length)};
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

// Appends bits to a BitString, without the 0xFF stuffing of the file.
class BitWriter {
public:
    void Start(BitString* out) {
        out_ = out;
        out_->bytes.clear();
        out_->first_bit = 0;
        out_->bit_count = 0;
        acc_ = 0;
        pending_ = 0;
    }

    // Up to 32 bits.
    void Put(std::uint32_t bits, int length) {
        acc_ = (acc_ << length) | bits;
        pending_ += length;
        out_->bit_count += static_cast<std::uint64_t>(length);
        while (pending_ >= 8) {
            pending_ -= 8;
            out_->bytes.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
        }
    }

    // Writes the bits still held; the last byte is completed with zeros.
    void Flush() {
        if (!out_) return;
        if (pending_ > 0) out_->bytes.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
        pending_ = 0;
        out_ = nullptr;
    }

private:
    BitString* out_ = nullptr;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

// Size category of a coefficient or difference and its low bits as coded.
struct Magnitude {
    int size;
    std::uint32_t bits;
};

Magnitude MagnitudeOf(int value) {
    const auto absolute = static_cast<unsigned>(value < 0 ? -value : value);
    const int size = std::bit_width(absolute);
    // Negative values are coded as value - 1 in `size` bits.
    const auto bits = static_cast<std::uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1u);
    return {size, bits};
}

// The length of the DC code of `diff`; throws where the table has none.
int DcCodeBits(const std::array<HuffmanCode, 12>& codes, int diff, const std::string& path) {
    const Magnitude m = MagnitudeOf(diff);
    if (m.size >= static_cast<int>(codes.size()) || codes[static_cast<std::size_t>(m.size)].length == 0)
        throw JoinError(path, "JPEG encoder: a DC difference of size " + std::to_string(m.size) +
                                  " has no Huffman code");
    return codes[static_cast<std::size_t>(m.size)].length + m.size;
}

// What the wrapper around libjpeg's entropy coder keeps of one band.
class BandCoder {
public:
    BandCoder(EncodedJpegBand& band, const std::string& path) : band_(band), path_(path) {}

    // Reads the scan's components and tables; after jpeg_start_compress.
    void Prepare(const jpeg_compress_struct& cinfo) {
        band_.components = cinfo.comps_in_scan;
        for (int c = 0; c < cinfo.comps_in_scan; ++c) {
            const jpeg_component_info* comp = cinfo.cur_comp_info[c];
            const CodeTable dc = DeriveCodes(*cinfo.dc_huff_tbl_ptrs[comp->dc_tbl_no]);
            std::copy_n(dc.begin(), band_.dc_codes[static_cast<std::size_t>(c)].size(),
                        band_.dc_codes[static_cast<std::size_t>(c)].begin());
            ac_[static_cast<std::size_t>(c)] = DeriveCodes(*cinfo.ac_huff_tbl_ptrs[comp->ac_tbl_no]);
        }
        // The closing MCU: each block a DC difference of zero and an end of
        // block. Its last bit must be a zero, for the padding's ones to end.
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b) {
            const auto c = static_cast<std::size_t>(cinfo.MCU_membership[b]);
            const HuffmanCode dc = band_.dc_codes[c][0];
            const HuffmanCode eob = ac_[c][0x00];
            if (dc.length == 0 || eob.length == 0)
                throw JoinError(path_, "JPEG encoder: the Huffman tables have no code for an empty block");
            closing_bits_ += static_cast<std::uint64_t>(dc.length + eob.length);
            if (b == cinfo.blocks_in_MCU - 1 && (eob.bits & 1u) != 0)
                throw JoinError(path_, "JPEG encoder: the end-of-block code ends in a one bit, which would hide "
                                       "where a band ends");
        }
    }

    // Called for every MCU before libjpeg codes it.
    void Note(const jpeg_compress_struct& cinfo, JBLOCKROW* mcu) {
        if (!first_done_) {
            CodeFirstMcu(cinfo, mcu);
            first_done_ = true;
        }
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b)
            band_.last_dc[static_cast<std::size_t>(cinfo.MCU_membership[b])] = mcu[b][0][0];
    }

    // The bits libjpeg wrote for the first MCU, whose first DC values it
    // coded against `predicted`.
    std::uint64_t FirstMcuBits(const std::array<int, kMaxScanComponents>& predicted) const {
        std::uint64_t bits = 0;
        for (int c = 0; c < band_.components; ++c) {
            const auto i = static_cast<std::size_t>(c);
            bits += band_.pieces[i].bit_count +
                    static_cast<std::uint64_t>(DcCodeBits(band_.dc_codes[i], band_.first_dc[i] - predicted[i], path_));
        }
        return bits;
    }

    std::uint64_t ClosingBits() const { return closing_bits_; }

private:
    void CodeFirstMcu(const jpeg_compress_struct& cinfo, JBLOCKROW* mcu) {
        std::array<bool, kMaxScanComponents> seen{};
        BitWriter writer;
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b) {
            const auto c = static_cast<std::size_t>(cinfo.MCU_membership[b]);
            const JCOEF* block = mcu[b][0];
            if (!seen[c]) {
                // The component's first block: its DC code is left to the
                // splicer; what follows goes into the component's piece.
                seen[c] = true;
                writer.Flush();
                writer.Start(&band_.pieces[c]);
                band_.first_dc[c] = block[0];
            } else {
                const Magnitude dc = MagnitudeOf(block[0] - band_.last_dc[c]);
                Put(writer, band_.dc_codes[c][static_cast<std::size_t>(dc.size)], dc);
            }
            band_.last_dc[c] = block[0];
            CodeAc(writer, block, ac_[c]);
        }
        writer.Flush();
    }

    void Put(BitWriter& writer, HuffmanCode code, Magnitude m) const {
        if (code.length == 0)
            throw JoinError(path_, "JPEG encoder: a coefficient of size " + std::to_string(m.size) +
                                       " has no Huffman code");
        writer.Put((static_cast<std::uint32_t>(code.bits) << m.size) | m.bits, code.length + m.size);
    }

    void CodeAc(BitWriter& writer, const JCOEF* block, const CodeTable& ac) const {
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            const int value = block[kJpegNaturalOrder[k]];
            if (value == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16) Put(writer, ac[0xF0], {0, 0});
            const Magnitude m = MagnitudeOf(value);
            Put(writer, ac[static_cast<std::size_t>((run << 4) + m.size)], m);
            run = 0;
        }
        if (run > 0) Put(writer, ac[0x00], {0, 0});
    }

    EncodedJpegBand& band_;
    const std::string& path_;
    std::array<CodeTable, kMaxScanComponents> ac_{};
    bool first_done_ = false;
    std::uint64_t closing_bits_ = 0;
};

// Everything libjpeg touches, at one address for the compressor's life.
struct BandContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    jpeg_destination_mgr destination;
    bool created = false;
    // What libjpeg writes for the band being compressed: the markers of a
    // new compressor, then the entropy-coded bytes from scan_start on.
    std::vector<JOCTET> out;
    std::size_t scan_start = 0;
    bool scan_started = false;
    // The DC values libjpeg codes the band's first MCU against.
    std::array<int, kMaxScanComponents> predicted{};
    BandCoder* coder = nullptr;
    // libjpeg's own methods, which the wrapper calls.
    boolean (*libjpeg_encode_mcu)(j_compress_ptr, JBLOCKROW*) = nullptr;
    void (*libjpeg_finish_pass)(j_compress_ptr) = nullptr;
    // A failure inside the wrapper, carried past libjpeg's C frames.
    std::exception_ptr coder_error;
    // A leading band's: where a full buffer goes instead of growing, and a
    // failure of it, carried past libjpeg's C frames.
    ByteSink* sink = nullptr;
    std::exception_ptr sink_error;
};

BandContext* ContextOf(j_compress_ptr cinfo) { return static_cast<BandContext*>(cinfo->client_data); }

std::size_t Written(const BandContext* c) {
    return static_cast<std::size_t>(c->destination.next_output_byte - c->out.data());
}

void InitDestination(j_compress_ptr cinfo) {
    BandContext* c = ContextOf(cinfo);
    cinfo->dest->next_output_byte = c->out.data();
    cinfo->dest->free_in_buffer = c->out.size();
}

// The buffer is full: a leading band's goes to its sink (libjpeg asks for
// the whole buffer to be taken); a band's gets twice the room, the bytes
// kept.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    BandContext* c = ContextOf(cinfo);
    if (c->sink) {
        bool failed = false;
        try {
            c->sink->Write(c->out.data(), c->out.size());
        } catch (...) {
            c->sink_error = std::current_exception();
            failed = true;
        }
        if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
        cinfo->dest->next_output_byte = c->out.data();
        cinfo->dest->free_in_buffer = c->out.size();
        return TRUE;
    }
    const std::size_t used = c->out.size();
    bool grown = false;
    try {
        c->out.resize(used * 2);
        grown = true;
    } catch (...) {
        // An exception must not unwind through libjpeg: its own error says
        // what failed, and its error path jumps back to the boundary.
    }
    if (!grown) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    cinfo->dest->next_output_byte = c->out.data() + used;
    cinfo->dest->free_in_buffer = c->out.size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr) {}

boolean EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
    BandContext* c = ContextOf(cinfo);
    if (!c->scan_started) {
        // Every marker is out before the first MCU.
        c->scan_start = Written(c);
        c->scan_started = true;
    }
    bool failed = false;
    try {
        c->coder->Note(*cinfo, mcu);
    } catch (...) {
        c->coder_error = std::current_exception();
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
    return c->libjpeg_encode_mcu(cinfo, mcu);
}

// --- C-style calls into libjpeg; see jpeg_glue.h.

bool Start(BandContext* c, JDIMENSION width, JDIMENSION height, int quality) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    if (setjmp(c->glue.jump)) return false;
    c->destination.init_destination = InitDestination;
    c->destination.empty_output_buffer = EmptyOutputBuffer;
    c->destination.term_destination = TermDestination;
    CreateJpegCompressor(&c->cinfo, &c->destination, c);
    c->created = true;
    SetOutputSettings(&c->cinfo, width, height, quality);
    jpeg_start_compress(&c->cinfo, TRUE);
    // The entropy coder's start_pass has chosen its methods; ours wraps them.
    c->libjpeg_encode_mcu = c->cinfo.entropy->encode_mcu;
    c->libjpeg_finish_pass = c->cinfo.entropy->finish_pass;
    c->cinfo.entropy->encode_mcu = EncodeMcu;
    return true;
}

// The APP2 segments of a leading band, between the JFIF segment that
// jpeg_start_compress wrote and the frame that the first row writes.
bool WriteApp2Segments(BandContext* c, const std::vector<std::vector<std::uint8_t>>* segments) {
    if (setjmp(c->glue.jump)) return false;
    for (const std::vector<std::uint8_t>& segment : *segments)
        jpeg_write_marker(&c->cinfo, JPEG_APP0 + 2, segment.data(), static_cast<unsigned>(segment.size()));
    return true;
}

// Codes the closing MCU after the band's last (each block repeating its
// component's last DC value, no AC coefficient) and flushes libjpeg's bits.
bool CloseBand(BandContext* c, const std::array<int, kMaxScanComponents>* last_dc) {
    if (setjmp(c->glue.jump)) return false;
    JBLOCK blocks[C_MAX_BLOCKS_IN_MCU];
    JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
    std::memset(blocks, 0, sizeof blocks);
    for (int b = 0; b < c->cinfo.blocks_in_MCU; ++b) {
        blocks[b][0] = static_cast<JCOEF>((*last_dc)[static_cast<std::size_t>(c->cinfo.MCU_membership[b])]);
        mcu[b] = &blocks[b];
    }
    // Our destination never suspends.
    if (!c->libjpeg_encode_mcu(&c->cinfo, mcu)) ERREXIT(&c->cinfo, JERR_CANT_SUSPEND);
    c->libjpeg_finish_pass(&c->cinfo);
    return true;
}

void Destroy(BandContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    c->created = false;
}

// Moves the entropy-coded bytes at [from, end) of `data` to its front,
// dropping the zero byte stuffed after each 0xFF; returns their new end.
std::size_t Unstuff(std::uint8_t* data, std::size_t from, std::size_t end) {
    std::size_t to = 0;
    while (from < end) {
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(data + from, 0xFF, end - from));
        const std::size_t stop = ff ? static_cast<std::size_t>(ff - data) + 1 : end;
        std::memmove(data + to, data + from, stop - from);
        to += stop - from;
        from = ff ? stop + 1 : end;
    }
    return to;
}

}  // namespace

struct JpegBandEncoder::Stream {
    JpegContextHolder<BandContext, Destroy> holder;
    std::int64_t rows = 0;  // given to the compressor so far
};

struct JpegBandEncoder::Leading {
    explicit Leading(const std::string& path) : coder(band, path) {}
    Stream stream;
    EncodedJpegBand band;  // what the wrapper notes: the last DC values
    BandCoder coder;
    ByteSink* sink = nullptr;
    std::int32_t rows = 0;
};

JpegBandEncoder::JpegBandEncoder(const JpegOutputSettings& settings, const std::string& path)
    : settings_(settings), path_(path) {}

JpegBandEncoder::~JpegBandEncoder() = default;

EncodedJpegBand JpegBandEncoder::Encode(std::int32_t top, const std::uint8_t* rows, std::ptrdiff_t stride,
                                        std::int32_t count, std::vector<std::uint8_t> buffer) {
    const std::int32_t height = settings_.height;
    const bool last = top + static_cast<std::int64_t>(count) == height;
    if (settings_.width < 1 || height < 1 || top < 0 || count < 1 || top % kJpegMcuRows != 0 ||
        top + static_cast<std::int64_t>(count) > height || (!last && count % kJpegMcuRows != 0))
        throw JoinError(path_, "JPEG encoder: rows " + std::to_string(top) + " to " + std::to_string(top + count) +
                                   " are no band of whole MCU rows of a picture " + std::to_string(height) +
                                   " rows high");
    // The first and the last band each have a compressor of their own.
    std::unique_ptr<Stream> own;
    Stream* stream = nullptr;
    if (top == 0 || last) {
        own = std::make_unique<Stream>();
        stream = own.get();
    } else {
        // The middle bands of one picture never reach its last MCU row, which
        // libjpeg would pad; a band given again may, and gets a new one.
        const std::int64_t last_mcu_row = (height - 1) / kJpegMcuRows * kJpegMcuRows;
        if (middle_ && middle_->rows + count > last_mcu_row) middle_.reset();
        if (!middle_) middle_ = std::make_unique<Stream>();
        stream = middle_.get();
    }
    try {
        return Encode(*stream, top == 0 ? height : last ? count : height, top == 0, rows, stride, count,
                      std::move(buffer));
    } catch (...) {
        // Its state is unknown: the next middle band starts a compressor.
        if (stream == middle_.get()) middle_.reset();
        throw;
    }
}

void JpegBandEncoder::StartLeadingBand(ByteSink& sink, const std::vector<std::vector<std::uint8_t>>& app2_segments) {
    if (settings_.width < 1 || settings_.height < 1)
        throw JoinError(path_, "JPEG encoder: no band of a picture of " + std::to_string(settings_.width) + " x " +
                                   std::to_string(settings_.height) + " pixels");
    auto leading = std::make_unique<Leading>(path_);
    BandContext& c = leading->stream.holder.c;
    c.coder = &leading->coder;
    c.sink = &sink;
    leading->sink = &sink;
    // Written out a chunk at a time, as JpegEncoder does.
    c.out.resize(64 * 1024);
    const auto check = [&](bool ok) {
        if (ok) return;
        if (c.sink_error) std::rethrow_exception(c.sink_error);
        throw JoinError(path_, std::string("JPEG encoder: ") + c.glue.message);
    };
    check(Start(&c, static_cast<JDIMENSION>(settings_.width), static_cast<JDIMENSION>(settings_.height),
                std::clamp(settings_.quality, 1, 100)));
    check(WriteApp2Segments(&c, &app2_segments));
    leading->coder.Prepare(c.cinfo);
    leading_ = std::move(leading);
}

void JpegBandEncoder::LeadRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    if (!leading_) throw JoinError(path_, "JPEG encoder: rows for a leading band that is not running");
    BandContext& c = leading_->stream.holder.c;
    if (count < 0 || count > settings_.height - leading_->rows) throw JoinError(path_, "JPEG encoder: rows past the picture's end");
    if (WriteJpegRows(&c.glue, &c.cinfo, rows, stride, count)) {
        leading_->rows += count;
        return;
    }
    // A compressor that failed is not used again.
    const std::unique_ptr<Leading> failed = std::move(leading_);
    if (c.coder_error) std::rethrow_exception(c.coder_error);
    if (c.sink_error) std::rethrow_exception(c.sink_error);
    throw JoinError(path_, std::string("JPEG encoder: ") + c.glue.message);
}

LeadingBandEnd JpegBandEncoder::EndLeadingBand() {
    if (!leading_) throw JoinError(path_, "JPEG encoder: no leading band to end");
    const std::unique_ptr<Leading> leading = std::move(leading_);
    BandContext& c = leading->stream.holder.c;
    const std::int32_t last_mcu_row = (settings_.height - 1) / kJpegMcuRows * kJpegMcuRows;
    if (leading->rows < 1 || leading->rows % kJpegMcuRows != 0 || leading->rows > last_mcu_row)
        throw JoinError(path_, "JPEG encoder: a leading band of " + std::to_string(leading->rows) +
                                   " rows does not end an MCU row above the last of a picture " +
                                   std::to_string(settings_.height) + " rows high");
    // What libjpeg has written is whole: it puts out its bits a byte at a
    // time, each 0xFF with its stuffed zero, and its last MCU is done. The
    // bits it holds come out with the closing MCU, into memory.
    leading->sink->Write(c.out.data(), Written(&c));
    c.sink = nullptr;
    c.destination.next_output_byte = c.out.data();
    c.destination.free_in_buffer = c.out.size();
    LeadingBandEnd end;
    end.components = leading->band.components;
    end.last_dc = leading->band.last_dc;
    if (!CloseBand(&c, &end.last_dc)) {
        if (c.coder_error) std::rethrow_exception(c.coder_error);
        throw JoinError(path_, std::string("JPEG encoder: ") + c.glue.message);
    }
    const std::size_t size = Unstuff(c.out.data(), 0, Written(&c));
    const std::uint64_t padding = size == 0 ? 0 : static_cast<std::uint64_t>(std::countr_one(c.out[size - 1]));
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8 - padding;
    if (padding > 7 || bits < leading->coder.ClosingBits())
        throw JoinError(path_, "JPEG encoder: libjpeg wrote " + std::to_string(bits) +
                                   " bits to close a band that needs " + std::to_string(leading->coder.ClosingBits()));
    end.bits.bytes.assign(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(size));
    end.bits.bit_count = bits - leading->coder.ClosingBits();
    return end;
}

EncodedJpegBand JpegBandEncoder::Encode(Stream& stream, std::int32_t picture_height, bool keep_header,
                                        const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                                        std::vector<std::uint8_t> buffer) {
    EncodedJpegBand band;
    BandCoder coder(band, path_);
    BandContext& c = stream.holder.c;
    c.coder = &coder;
    // Half a byte a pixel, about what a photo takes at high qualities; the
    // buffer doubles when that is not enough.
    c.out = std::move(buffer);
    c.out.resize(std::max<std::size_t>(
        {c.out.capacity(), 4096, static_cast<std::size_t>(settings_.width) * static_cast<std::size_t>(count) / 2}));
    c.scan_start = 0;
    c.scan_started = false;
    const auto check = [&](bool ok) {
        if (ok) return;
        if (c.coder_error) std::rethrow_exception(c.coder_error);
        throw JoinError(path_, std::string("JPEG encoder: ") + c.glue.message);
    };
    if (c.created) {
        c.destination.next_output_byte = c.out.data();
        c.destination.free_in_buffer = c.out.size();
    } else {
        check(Start(&c, static_cast<JDIMENSION>(settings_.width), static_cast<JDIMENSION>(picture_height),
                    std::clamp(settings_.quality, 1, 100)));
    }
    coder.Prepare(c.cinfo);
    check(WriteJpegRows(&c.glue, &c.cinfo, rows, stride, count));
    check(CloseBand(&c, &band.last_dc));

    if (keep_header) band.header.assign(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.scan_start));
    const std::size_t size = Unstuff(c.out.data(), c.scan_start, Written(&c));
    c.out.resize(size);
    // The padding: the ones after the closing MCU's last zero bit.
    const std::uint64_t padding = size == 0 ? 0 : static_cast<std::uint64_t>(std::countr_one(c.out.back()));
    const std::uint64_t end = static_cast<std::uint64_t>(size) * 8 - padding;
    const std::uint64_t first = coder.FirstMcuBits(c.predicted);
    if (padding > 7 || end < first + coder.ClosingBits())
        throw JoinError(path_, "JPEG encoder: libjpeg wrote " + std::to_string(end) + " bits for a band that needs " +
                                   std::to_string(first + coder.ClosingBits()) + " at least");
    band.rest.bytes = std::move(c.out);
    band.rest.first_bit = first;
    band.rest.bit_count = end - coder.ClosingBits() - first;
    // The closing MCU repeated the band's last DC values.
    c.predicted = band.last_dc;
    stream.rows += count;
    c.coder = nullptr;
    return band;
}

}  // namespace tavlora

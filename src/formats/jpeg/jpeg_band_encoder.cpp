// libjpeg does the colour conversion, downsampling, DCT and quantisation of
// the band exactly as in a pass over the whole picture; only its entropy
// coder is replaced (the method table of jpegint.h, unchanged since IJG
// release 6), by one that writes the same Huffman codes into pieces of bits
// and keeps each component's first DC value apart.
//
// Why a band compressed as a picture of its own gives the same blocks: the
// conversion and the 2 x 2 averaging use no row of another MCU row, the
// right edge is padded the same way in every row, and the last band, made
// as a picture of its remaining rows, is padded at its bottom as the whole
// picture's last MCU row is. The first band is compressed as the top of a
// picture of the whole height, so that its markers are the output's.
#include "formats/jpeg/jpeg_band_encoder.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <functional>
#include <memory>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

#include <jerror.h>
#include <jpegint.h>

namespace tavlora {
namespace {

// Zig-zag order: the k-th coefficient of the coding order is block[kNatural[k]].
constexpr int kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The markers before the scan take some 600 bytes.
constexpr std::size_t kHeaderCapacity = 4096;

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

// Where the bits of a block go: the bit buffer and the write position, held
// in locals while a block is coded, since through the byte stores the
// compiler would have to reload members after each one.
struct BitCursor {
    std::uint64_t acc;
    int pending;  // bits in acc not yet stored, fewer than 32
    std::uint8_t* next;

    // Up to 32 bits.
    void Put(std::uint32_t bits, int length) {
        acc = (acc << length) | bits;
        pending += length;
        if (pending >= 32) {
            pending -= 32;
            const auto word = static_cast<std::uint32_t>(acc >> pending);
            next[0] = static_cast<std::uint8_t>(word >> 24);
            next[1] = static_cast<std::uint8_t>(word >> 16);
            next[2] = static_cast<std::uint8_t>(word >> 8);
            next[3] = static_cast<std::uint8_t>(word);
            next += 4;
        }
    }
};

// Appends bits to a BitString, without the 0xFF stuffing of the file, a
// block at a time: Begin reserves room for one and hands out the cursor,
// End takes it back.
class BitWriter {
public:
    void Start(BitString* out) {
        out_ = out;
        out_->bytes.clear();
        used_ = 0;
        acc_ = 0;
        pending_ = 0;
    }

    BitCursor Begin(std::size_t bytes) {
        if (out_->bytes.size() - used_ < bytes) out_->bytes.resize(std::max(out_->bytes.size() * 2, used_ + bytes + 4096));
        return {acc_, pending_, out_->bytes.data() + used_};
    }

    void End(const BitCursor& cursor) {
        acc_ = cursor.acc;
        pending_ = cursor.pending;
        used_ = static_cast<std::size_t>(cursor.next - out_->bytes.data());
    }

    // Writes the bits still held; the last byte is completed with zeros.
    void Flush() {
        if (!out_) return;
        End(Begin(8));
        out_->bit_count = used_ * 8 + static_cast<std::uint64_t>(pending_);
        while (pending_ >= 8) {
            pending_ -= 8;
            out_->bytes[used_++] = static_cast<std::uint8_t>(acc_ >> pending_);
        }
        if (pending_ > 0) out_->bytes[used_++] = static_cast<std::uint8_t>(acc_ << (8 - pending_));
        out_->bytes.resize(used_);
        pending_ = 0;
        out_ = nullptr;
    }

private:
    BitString* out_ = nullptr;
    std::size_t used_ = 0;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

// Size category of a coefficient or difference and its low bits as coded.
struct Magnitude {
    int size;
    std::uint32_t bits;
};

// Without branches: the signs of coefficients follow no pattern a branch
// predictor could learn.
Magnitude MagnitudeOf(int value) {
    const int sign = value >> 31;  // -1 for a negative value, else 0
    const auto absolute = static_cast<unsigned>((value ^ sign) - sign);
    const int size = std::bit_width(absolute);
    // Negative values are coded as value - 1 in `size` bits.
    const auto bits = static_cast<std::uint32_t>(value + sign) & ((1u << size) - 1u);
    return {size, bits};
}

// The most a block can take: 64 codes of 16 bits, each with 11 value bits.
constexpr std::size_t kMaxBlockBytes = 64 * 27 / 8 + 8;

// What replaces libjpeg's Huffman encoder: takes each MCU's quantised blocks.
class McuTaker {
public:
    virtual ~McuTaker() = default;
    virtual void EncodeMcu(const jpeg_compress_struct& cinfo, JBLOCKROW* mcu) = 0;
};

// The replacement of libjpeg's Huffman encoder for one band.
class BandCoder : public McuTaker {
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
    }

    void EncodeMcu(const jpeg_compress_struct& cinfo, JBLOCKROW* mcu) override {
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b) {
            const auto c = static_cast<std::size_t>(cinfo.MCU_membership[b]);
            const JCOEF* block = mcu[b][0];
            if (!seen_[c]) {
                // The first block of the component: its DC code is left to
                // the splicer; what follows goes into the component's piece.
                seen_[c] = true;
                writer_.Flush();
                writer_.Start(&band_.pieces[c]);
                band_.first_dc[c] = block[0];
                writer_.End(EncodeAc(block, ac_[c], writer_.Begin(kMaxBlockBytes)));
            } else {
                BitCursor bits = writer_.Begin(kMaxBlockBytes);
                const Magnitude dc = MagnitudeOf(block[0] - band_.last_dc[c]);
                Put(band_.dc_codes[c][static_cast<std::size_t>(dc.size)], dc, bits);
                writer_.End(EncodeAc(block, ac_[c], bits));
            }
            band_.last_dc[c] = block[0];
        }
    }

    void Finish() { writer_.Flush(); }

private:
    void Put(HuffmanCode code, Magnitude m, BitCursor& bits) const {
        if (code.length == 0)
            throw JoinError(path_, "JPEG encoder: a coefficient of size " + std::to_string(m.size) +
                                       " has no Huffman code");
        bits.Put((static_cast<std::uint32_t>(code.bits) << m.size) | m.bits, code.length + m.size);
    }

    // The cursor goes by value, so that it stays in registers.
    BitCursor EncodeAc(const JCOEF* block, const CodeTable& ac, BitCursor bits) const {
        // The coefficients in coding order, and which of them are not zero:
        // the runs of zeros come from the gaps between set bits.
        int values[64];
        std::uint64_t nonzero = 0;
        for (int k = 1; k < 64; ++k) {
            values[k] = block[kNatural[k]];
            nonzero |= static_cast<std::uint64_t>(values[k] != 0) << k;
        }
        int last = 0;
        while (nonzero != 0) {
            const int k = std::countr_zero(nonzero);
            nonzero &= nonzero - 1;
            int run = k - last - 1;
            for (; run > 15; run -= 16) Put(ac[0xF0], {0, 0}, bits);
            const Magnitude m = MagnitudeOf(values[k]);
            Put(ac[static_cast<std::size_t>((run << 4) + m.size)], m, bits);
            last = k;
        }
        if (last != 63) Put(ac[0x00], {0, 0}, bits);
        return bits;
    }

    EncodedJpegBand& band_;
    const std::string& path_;
    std::array<CodeTable, kMaxScanComponents> ac_{};
    std::array<bool, kMaxScanComponents> seen_{};
    BitWriter writer_;
};

// Everything libjpeg touches, at one address for the compressor's life.
struct BandContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    jpeg_destination_mgr destination;
    bool created = false;
    bool keep_markers = false;  // the first band: its markers are the file's
    JOCTET buffer[kHeaderCapacity];
    McuTaker* coder = nullptr;
    // A failure inside the coder, carried past libjpeg's C frames.
    std::exception_ptr coder_error;
};

BandContext* ContextOf(j_compress_ptr cinfo) { return static_cast<BandContext*>(cinfo->client_data); }

void InitDestination(j_compress_ptr cinfo) {
    BandContext* c = ContextOf(cinfo);
    cinfo->dest->next_output_byte = c->buffer;
    cinfo->dest->free_in_buffer = sizeof c->buffer;
}

// Only markers reach the destination; the bits go to the BandCoder.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    if (ContextOf(cinfo)->keep_markers) ERREXIT(cinfo, JERR_BUFFER_SIZE);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr) {}

boolean EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
    BandContext* c = ContextOf(cinfo);
    bool failed = false;
    try {
        c->coder->EncodeMcu(*cinfo, mcu);
    } catch (...) {
        c->coder_error = std::current_exception();
        failed = true;
    }
    // An exception must not unwind through libjpeg: its error path jumps
    // back to the boundary, where the kept exception is thrown again.
    if (failed) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
    return TRUE;
}

void FinishPass(j_compress_ptr) {}

// --- C-style calls into libjpeg; see jpeg_glue.h.

bool Start(BandContext* c, JDIMENSION width, JDIMENSION height, int quality) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_compress(&c->cinfo);
    c->created = true;
    c->cinfo.client_data = c;
    c->destination.init_destination = InitDestination;
    c->destination.empty_output_buffer = EmptyOutputBuffer;
    c->destination.term_destination = TermDestination;
    c->cinfo.dest = &c->destination;
    SetOutputSettings(&c->cinfo, width, height, quality);
    jpeg_start_compress(&c->cinfo, TRUE);
    // The entropy coder's start_pass has chosen its methods; ours replace them.
    c->cinfo.entropy->encode_mcu = EncodeMcu;
    c->cinfo.entropy->finish_pass = FinishPass;
    return true;
}

void Destroy(BandContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    c->created = false;
}

// Hands each MCU's blocks to a JpegMcuReceiver with its place in the picture.
class McuForwarder : public McuTaker {
public:
    McuForwarder(const JpegMcuReceiver& receive, std::int32_t first_mcu_row)
        : receive_(receive), mcu_row_(first_mcu_row) {}

    void EncodeMcu(const jpeg_compress_struct& cinfo, JBLOCKROW* mcu) override {
        const JCOEF* blocks[C_MAX_BLOCKS_IN_MCU];
        for (int b = 0; b < cinfo.blocks_in_MCU; ++b) blocks[b] = mcu[b][0];
        receive_(mcu_row_, mcu_column_, blocks);
        if (++mcu_column_ == static_cast<std::int32_t>(cinfo.MCUs_per_row)) {
            mcu_column_ = 0;
            ++mcu_row_;
        }
    }

private:
    const JpegMcuReceiver& receive_;
    std::int32_t mcu_row_;
    std::int32_t mcu_column_ = 0;
};

void CheckBand(const JpegOutputSettings& settings, std::int32_t top, std::int32_t count, const std::string& path) {
    const bool last = top + static_cast<std::int64_t>(count) == settings.height;
    if (settings.width < 1 || settings.height < 1 || top < 0 || count < 1 || top % kJpegMcuRows != 0 ||
        top + static_cast<std::int64_t>(count) > settings.height || (!last && count % kJpegMcuRows != 0))
        throw JoinError(path, "JPEG encoder: rows " + std::to_string(top) + " to " + std::to_string(top + count) +
                                  " are no band of whole MCU rows of a picture " + std::to_string(settings.height) +
                                  " rows high");
}

// Runs libjpeg over the band with `taker` in place of its Huffman encoder;
// returns the markers before the scan for the picture's first band, else
// nothing.
std::vector<std::uint8_t> RunBand(const JpegOutputSettings& settings, std::int32_t top, const std::uint8_t* rows,
                                  std::ptrdiff_t stride, std::int32_t count, const std::string& path,
                                  McuTaker& taker, const std::function<void(const jpeg_compress_struct&)>& prepare) {
    const auto holder = std::make_unique<JpegContextHolder<BandContext, Destroy>>();
    BandContext& c = holder->c;
    c.coder = &taker;
    c.keep_markers = top == 0;
    const auto check = [&](bool ok) {
        if (ok) return;
        if (c.coder_error) std::rethrow_exception(c.coder_error);
        throw JoinError(path, std::string("JPEG encoder: ") + c.glue.message);
    };
    const JDIMENSION height = static_cast<JDIMENSION>(top == 0 ? settings.height : count);
    check(Start(&c, static_cast<JDIMENSION>(settings.width), height, std::clamp(settings.quality, 1, 100)));
    prepare(c.cinfo);
    check(WriteJpegRows(&c.glue, &c.cinfo, rows, stride, count));
    if (!c.keep_markers) return {};
    return {c.buffer, c.buffer + (sizeof c.buffer - c.destination.free_in_buffer)};
}

}  // namespace

std::vector<std::uint8_t> QuantiseJpegBand(const JpegOutputSettings& settings, std::int32_t top,
                                           const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                                           const std::string& path, const JpegMcuReceiver& receive) {
    CheckBand(settings, top, count, path);
    McuForwarder forwarder(receive, top / kJpegMcuRows);
    return RunBand(settings, top, rows, stride, count, path, forwarder, [](const jpeg_compress_struct&) {});
}

EncodedJpegBand EncodeJpegBand(const JpegOutputSettings& settings, std::int32_t top, const std::uint8_t* rows,
                               std::ptrdiff_t stride, std::int32_t count, const std::string& path) {
    CheckBand(settings, top, count, path);
    EncodedJpegBand band;
    BandCoder coder(band, path);
    band.header = RunBand(settings, top, rows, stride, count, path, coder,
                          [&](const jpeg_compress_struct& cinfo) { coder.Prepare(cinfo); });
    coder.Finish();
    return band;
}

}  // namespace tavlora

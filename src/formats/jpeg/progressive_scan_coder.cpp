// The coding follows jcphuff.c step by step, since the bytes must be
// libjpeg's: the same symbols in the same order give the same statistics,
// the same tables and the same bits. The scan is coded twice, as libjpeg
// does: once counting the symbols, once writing them with the tables made
// from the counts.
#include "formats/jpeg/progressive_scan_coder.h"

#include <array>
#include <bit>
#include <cstring>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

// libjpeg's own table builder (jchuff.c): exported by every build of the
// library, declared only in a header it does not install.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace tavlora {
namespace {

// jcphuff.c's limits: the correction bits it holds back, the longest run of
// end-of-band it counts, the largest coefficient (MAX_COEF_BITS).
constexpr unsigned kMaxCorrectionBits = 1000;
constexpr unsigned kMaxEobRun = 0x7FFF;
constexpr int kMaxCoefficientBits = 10;
constexpr int kTables = NUM_HUFF_TBLS;

struct Code {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;  // 0: no code
};

struct Table {
    JHUFF_TBL table{};
    std::array<Code, 256> codes{};
};

// The codes of a table as the standard's Annex C assigns them.
void DeriveCodes(Table& t) {
    std::uint32_t code = 0;
    std::size_t p = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < t.table.bits[length]; ++i, ++p) {
            t.codes[t.table.huffval[p]] = {static_cast<std::uint16_t>(code), static_cast<std::uint8_t>(length)};
            ++code;
        }
        code <<= 1;
    }
}

struct TableContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
};

// --- A C-style call into libjpeg; see jpeg_glue.h. Only the error manager
// of cinfo is used by jpeg_gen_optimal_table.
bool GenerateTable(TableContext* c, JHUFF_TBL* table, long* counts) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_gen_optimal_table(&c->cinfo, table, counts);
    return true;
}

// Appends bits to the scan's bytes, stuffing a zero after each 0xFF.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out), used_(out.size()) {}
    ~ByteWriter() { out_.resize(used_); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // Up to 32 bits.
    void Put(std::uint32_t bits, int length) {
        acc_ = (acc_ << length) | (bits & static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1u));
        pending_ += length;
        if (pending_ < 8) return;
        // At most five bytes, each maybe followed by a stuffed zero.
        if (out_.size() - used_ < 10) out_.resize(std::max<std::size_t>(out_.size() * 2, 4096));
        std::uint8_t* next = out_.data() + used_;
        do {
            pending_ -= 8;
            const auto byte = static_cast<std::uint8_t>(acc_ >> pending_);
            *next++ = byte;
            if (byte == 0xFF) *next++ = 0;
        } while (pending_ >= 8);
        used_ = static_cast<std::size_t>(next - out_.data());
    }

    // Completes the last byte with one bits.
    void Flush() {
        if (pending_ > 0) Put(0x7F, 8 - pending_);
        pending_ = 0;
        acc_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t used_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

// Bit k of the result is whether p[k] (0 or 1) is set, for 8 bytes.
std::uint64_t BitsOf8(const std::uint8_t* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return (x * 0x0102040810204080ull) >> 56;
}

std::uint64_t BitsOf64(const std::uint8_t* p) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 8; ++i) mask |= BitsOf8(p + 8 * i) << (8 * i);
    return mask;
}

// The coefficients of a block after the point transform, as jcphuff.c
// prepares them: magnitudes shifted right by al (towards zero), and which
// of them are not zero. Plain loops over all 64 that the compiler
// vectorises; the band [ss, se] is cut out of the masks.
struct Prepared {
    alignas(16) std::uint16_t magnitude[64];
    alignas(16) std::uint16_t bits[64];  // as coded: a negative value's complement
    alignas(16) std::uint8_t nonzero[64];
    alignas(16) std::uint8_t one[64];
    alignas(16) std::uint8_t positive[64];
};

void Prepare(const std::int16_t* block, int al, Prepared& p) {
    for (int k = 0; k < 64; ++k) {
        const int v = block[k];
        const int sign = v >> 31;
        const int m = ((v ^ sign) - sign) >> al;
        p.magnitude[k] = static_cast<std::uint16_t>(m);
        p.bits[k] = static_cast<std::uint16_t>(m ^ sign);
        p.nonzero[k] = static_cast<std::uint8_t>(m != 0);
        p.one[k] = static_cast<std::uint8_t>(m == 1);
        p.positive[k] = static_cast<std::uint8_t>(sign + 1);
    }
}

// One run over the scan's blocks: counting symbols (`kCount`) or writing
// them. The state is jcphuff.c's: DC predictions, the run of end-of-band
// and the correction bits that wait for it.
template <bool kCount>
class ScanPass {
public:
    ScanPass(const ProgressiveScan& scan, const std::string& path, std::array<std::array<long, 257>, kTables>* counts,
             const std::array<Table, kTables>* tables, ByteWriter* writer)
        : scan_(scan), path_(path), counts_(counts), tables_(tables), writer_(writer) {}

    void DcFirst(int scan_component, int table, const std::int16_t* block) {
        // An arithmetic shift: the point transform of DC values rounds down.
        const int value = block[0] >> scan_.al;
        const int diff = value - last_dc_[static_cast<std::size_t>(scan_component)];
        last_dc_[static_cast<std::size_t>(scan_component)] = value;
        const unsigned absolute = static_cast<unsigned>(diff < 0 ? -diff : diff);
        const int nbits = std::bit_width(absolute);
        if (nbits > kMaxCoefficientBits + 1) OutOfRange();
        Symbol(table, nbits, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), nbits);
    }

    void DcRefine(const std::int16_t* block) { Bits(static_cast<std::uint32_t>(block[0] >> scan_.al), 1); }

    void AcFirst(int table, const std::int16_t* block) {
        table_ = table;
        const int length = scan_.se - scan_.ss + 1;
        Prepare(block, scan_.al, prepared_);
        std::uint64_t nonzero = (BitsOf64(prepared_.nonzero) >> scan_.ss) & band_mask_;
        if (nonzero && eob_run_ > 0) EmitEobRun();
        int next = 0;  // the position after the last coded coefficient
        while (nonzero) {
            const int k = std::countr_zero(nonzero);
            nonzero &= nonzero - 1;
            int run = k - next;
            for (; run > 15; run -= 16) Symbol(table, 0xF0, 0, 0);
            const int nbits = std::bit_width(static_cast<unsigned>(prepared_.magnitude[scan_.ss + k]));
            if (nbits > kMaxCoefficientBits) OutOfRange();
            Symbol(table, (run << 4) + nbits, prepared_.bits[scan_.ss + k], nbits);
            next = k + 1;
        }
        if (next < length && ++eob_run_ == kMaxEobRun) EmitEobRun();
    }

    void AcRefine(int table, const std::int16_t* block) {
        table_ = table;
        const int length = scan_.se - scan_.ss + 1;
        Prepare(block, scan_.al, prepared_);
        std::uint64_t nonzero = (BitsOf64(prepared_.nonzero) >> scan_.ss) & band_mask_;
        const std::uint64_t ones = (BitsOf64(prepared_.one) >> scan_.ss) & band_mask_;
        const std::uint64_t positive = BitsOf64(prepared_.positive) >> scan_.ss;
        const std::uint16_t* absolutes = prepared_.magnitude + scan_.ss;
        // The last coefficient that becomes nonzero in this scan (0: none).
        const int eob = ones ? 63 - std::countl_zero(ones) : 0;
        int run = 0;                  // zeros since the last code, skipping older coefficients
        unsigned held = 0;            // correction bits of this block not yet written
        unsigned held_at = held_bits_;  // where they start in the buffer
        int next = 0;
        while (nonzero) {
            const int k = std::countr_zero(nonzero);
            nonzero &= nonzero - 1;
            run += k - next;
            next = k + 1;
            // Runs of 16 zeros, unless the end-of-band that follows takes them.
            while (run > 15 && k <= eob) {
                EmitEobRun();
                Symbol(table, 0xF0, 0, 0);
                run -= 16;
                EmitHeldBits(held_at, held);
                held_at = 0;
                held = 0;
            }
            const unsigned absolute = absolutes[k];
            if (absolute > 1) {
                // Nonzero before: only its next bit, the correction bit.
                correction_[held_at + held++] = static_cast<std::uint8_t>(absolute & 1u);
                continue;
            }
            EmitEobRun();
            Symbol(table, (run << 4) + 1, static_cast<std::uint32_t>((positive >> k) & 1u), 1);
            EmitHeldBits(held_at, held);
            held_at = 0;
            held = 0;
            run = 0;
        }
        run |= length - next;
        if (run > 0 || held > 0) {
            ++eob_run_;
            held_bits_ += held;
            // Out before the count overflows or the next block could overflow the buffer.
            if (eob_run_ == kMaxEobRun || held_bits_ > kMaxCorrectionBits - 64 + 1) EmitEobRun();
        }
    }

    void Finish() { EmitEobRun(); }

private:
    [[noreturn]] void OutOfRange() const {
        throw JoinError(path_, "JPEG encoder: a DCT coefficient is out of range");
    }

    // A Huffman symbol and the `length` bits of value that follow it.
    void Symbol(int table, int symbol, std::uint32_t value, int length) {
        if constexpr (kCount) {
            ++(*counts_)[static_cast<std::size_t>(table)][static_cast<std::size_t>(symbol)];
        } else {
            const Code code = (*tables_)[static_cast<std::size_t>(table)].codes[static_cast<std::size_t>(symbol)];
            if (code.length == 0) throw JoinError(path_, "JPEG encoder: a symbol has no Huffman code");
            const std::uint32_t low = value & ((1u << length) - 1u);
            writer_->Put((static_cast<std::uint32_t>(code.bits) << length) | low, code.length + length);
        }
    }

    void Bits(std::uint32_t bits, int length) {
        if constexpr (!kCount) writer_->Put(bits, length);
    }

    void EmitHeldBits(unsigned from, unsigned count) {
        if constexpr (!kCount) {
            // Up to 24 at a time.
            const std::uint8_t* bit = correction_ + from;
            while (count > 0) {
                const unsigned take = std::min(count, 24u);
                std::uint32_t word = 0;
                for (unsigned i = 0; i < take; ++i) word = (word << 1) | bit[i];
                writer_->Put(word, static_cast<int>(take));
                bit += take;
                count -= take;
            }
        }
    }

    void EmitEobRun() {
        if (eob_run_ == 0) return;
        const int nbits = std::bit_width(eob_run_) - 1;
        Symbol(table_, nbits << 4, eob_run_, nbits);
        eob_run_ = 0;
        EmitHeldBits(0, held_bits_);
        held_bits_ = 0;
    }

    const ProgressiveScan& scan_;
    const std::string& path_;
    std::array<std::array<long, 257>, kTables>* counts_;
    const std::array<Table, kTables>* tables_;
    ByteWriter* writer_;
    std::array<int, MAX_COMPS_IN_SCAN> last_dc_{};
    int table_ = 0;
    unsigned eob_run_ = 0;
    unsigned held_bits_ = 0;  // correction bits waiting for the end-of-band run
    std::uint8_t correction_[kMaxCorrectionBits];
    // The coefficients of the band [ss, se], counted from ss.
    std::uint64_t band_mask_ = scan_.se - scan_.ss == 63 ? ~std::uint64_t{0}
                                                         : (std::uint64_t{1} << (scan_.se - scan_.ss + 1)) - 1u;
    Prepared prepared_;
};

// Runs `pass` over the scan's blocks in libjpeg's order: MCU by MCU (each
// component's blocks of the MCU, padding included) when the scan holds
// several components, else the component's blocks inside the picture, row
// by row.
// Calls code(scan_component, block) for the scan's blocks in libjpeg's
// order: MCU by MCU (each component's blocks of the MCU, padding included)
// when the scan holds several components, else the component's blocks
// inside the picture, row by row.
template <typename Code>
void ForEachBlock(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
                  const ProgressiveScan& scan, Code code) {
    if (scan.components.size() == 1) {
        const int component = scan.components.front();
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        for (std::int32_t row = 0; row < c.blocks_high; ++row) {
            const std::int16_t* block = coefficients.Block(component, row, 0);
            for (std::int32_t column = 0; column < c.blocks_wide; ++column, block += 64) code(0, block);
        }
        return;
    }
    for (std::int32_t mcu_row = 0; mcu_row < script.mcus_high; ++mcu_row) {
        for (std::int32_t mcu_column = 0; mcu_column < script.mcus_wide; ++mcu_column) {
            for (std::size_t i = 0; i < scan.components.size(); ++i) {
                const int component = scan.components[i];
                const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
                for (int v = 0; v < c.v_samp; ++v)
                    for (int h = 0; h < c.h_samp; ++h)
                        code(static_cast<int>(i),
                             coefficients.Block(component, mcu_row * c.v_samp + v, mcu_column * c.h_samp + h));
            }
        }
    }
}

// Runs `pass` over the scan, with the coding step of the scan's kind.
template <bool kCount>
void RunPass(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
             const ProgressiveScan& scan, ScanPass<kCount>& pass) {
    const ProgressiveComponent& first = script.components[static_cast<std::size_t>(scan.components.front())];
    if (scan.ss == 0 && scan.ah == 0) {
        std::array<int, MAX_COMPS_IN_SCAN> tables{};
        for (std::size_t i = 0; i < scan.components.size(); ++i)
            tables[i] = script.components[static_cast<std::size_t>(scan.components[i])].dc_table;
        ForEachBlock(script, coefficients, scan, [&](int i, const std::int16_t* block) {
            pass.DcFirst(i, tables[static_cast<std::size_t>(i)], block);
        });
    } else if (scan.ss == 0) {
        ForEachBlock(script, coefficients, scan, [&](int, const std::int16_t* block) { pass.DcRefine(block); });
    } else if (scan.ah == 0) {
        // Only DC scans may hold several components.
        ForEachBlock(script, coefficients, scan,
                     [&](int, const std::int16_t* block) { pass.AcFirst(first.ac_table, block); });
    } else {
        ForEachBlock(script, coefficients, scan,
                     [&](int, const std::int16_t* block) { pass.AcRefine(first.ac_table, block); });
    }
    pass.Finish();
}

void PutMarker(std::vector<std::uint8_t>& out, std::uint8_t marker, std::size_t length) {
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
}

// A DHT segment of one table, as jcmarker.c's emit_dht writes it.
void PutTable(std::vector<std::uint8_t>& out, const JHUFF_TBL& table, int index) {
    std::size_t symbols = 0;
    for (int i = 1; i <= 16; ++i) symbols += table.bits[i];
    PutMarker(out, 0xC4, symbols + 2 + 1 + 16);
    out.push_back(static_cast<std::uint8_t>(index));
    for (int i = 1; i <= 16; ++i) out.push_back(table.bits[i]);
    for (std::size_t i = 0; i < symbols; ++i) out.push_back(table.huffval[i]);
}

}  // namespace

std::vector<std::uint8_t> CodeProgressiveScan(const ProgressiveScript& script,
                                              const ProgressiveCoefficients& coefficients,
                                              const ProgressiveScan& scan, const std::string& path) {
    const bool dc = scan.ss == 0;
    // A DC refinement codes raw bits: it has no table.
    const bool has_tables = !(dc && scan.ah != 0);
    const auto table_of = [&](int component) {
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        return dc ? c.dc_table : c.ac_table;
    };

    std::array<Table, kTables> tables{};
    if (has_tables) {
        std::array<std::array<long, 257>, kTables> counts{};
        ScanPass<true> counting(scan, path, &counts, nullptr, nullptr);
        RunPass(script, coefficients, scan, counting);
        TableContext context{};
        context.cinfo.err = InitJpegErrorGlue(&context.glue);
        std::array<bool, kTables> made{};
        for (const int component : scan.components) {
            const auto t = static_cast<std::size_t>(table_of(component));
            if (made[t]) continue;
            made[t] = true;
            if (!GenerateTable(&context, &tables[t].table, counts[t].data()))
                throw JoinError(path, std::string("JPEG encoder: ") + context.glue.message);
            DeriveCodes(tables[t]);
        }
    }

    std::vector<std::uint8_t> out;
    // The tables the scan uses, each once, in the order of its components.
    if (has_tables) {
        std::array<bool, kTables> sent{};
        for (const int component : scan.components) {
            const int t = table_of(component);
            if (sent[static_cast<std::size_t>(t)]) continue;
            sent[static_cast<std::size_t>(t)] = true;
            PutTable(out, tables[static_cast<std::size_t>(t)].table, dc ? t : t + 0x10);
        }
    }
    PutMarker(out, 0xDA, 2 * scan.components.size() + 2 + 1 + 3);
    out.push_back(static_cast<std::uint8_t>(scan.components.size()));
    for (const int component : scan.components) {
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        out.push_back(static_cast<std::uint8_t>(c.id));
        const int td = dc && scan.ah == 0 ? c.dc_table : 0;
        const int ta = scan.se != 0 ? c.ac_table : 0;
        out.push_back(static_cast<std::uint8_t>((td << 4) + ta));
    }
    out.push_back(static_cast<std::uint8_t>(scan.ss));
    out.push_back(static_cast<std::uint8_t>(scan.se));
    out.push_back(static_cast<std::uint8_t>((scan.ah << 4) + scan.al));

    ByteWriter writer(out);
    ScanPass<false> writing(scan, path, nullptr, &tables, &writer);
    RunPass(script, coefficients, scan, writing);
    writer.Flush();
    return out;
}

std::uint64_t ProgressiveScanCost(const ProgressiveScript& script, const ProgressiveScan& scan) {
    std::uint64_t blocks = 0;
    for (const int component : scan.components) {
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        blocks += static_cast<std::uint64_t>(c.blocks_wide) * static_cast<std::uint64_t>(c.blocks_high);
    }
    if (scan.ss == 0) return blocks * 4u;
    const auto band = static_cast<std::uint64_t>(scan.se - scan.ss + 1);
    return blocks * (8u + band) * (scan.ah != 0 ? 3u : 1u);
}

}  // namespace tavlora

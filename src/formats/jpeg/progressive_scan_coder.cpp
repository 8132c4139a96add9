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
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Up to 16 bits.
    void Put(std::uint32_t bits, int length) {
        acc_ = (acc_ << length) | (bits & ((1u << length) - 1u));
        pending_ += length;
        while (pending_ >= 8) {
            pending_ -= 8;
            const auto byte = static_cast<std::uint8_t>(acc_ >> pending_);
            out_.push_back(byte);
            if (byte == 0xFF) out_.push_back(0);
        }
    }

    // Completes the last byte with one bits.
    void Flush() {
        if (pending_ > 0) Put(0x7F, 8 - pending_);
        pending_ = 0;
        acc_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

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
        Symbol(table, nbits);
        if (nbits) Bits(static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), nbits);
    }

    void DcRefine(const std::int16_t* block) { Bits(static_cast<std::uint32_t>(block[0] >> scan_.al), 1); }

    void AcFirst(int table, const std::int16_t* block) {
        table_ = table;
        const int length = scan_.se - scan_.ss + 1;
        std::uint64_t nonzero = 0;
        std::uint16_t values[64];
        std::uint16_t bits[64];
        for (int k = 0; k < length; ++k) {
            const int coefficient = block[scan_.ss + k];
            if (coefficient == 0) continue;
            const int sign = coefficient >> 31;
            const int absolute = ((coefficient ^ sign) - sign) >> scan_.al;
            if (absolute == 0) continue;
            values[k] = static_cast<std::uint16_t>(absolute);
            // A negative value is coded as the complement of its magnitude.
            bits[k] = static_cast<std::uint16_t>(absolute ^ sign);
            nonzero |= std::uint64_t{1} << k;
        }
        if (nonzero && eob_run_ > 0) EmitEobRun();
        int next = 0;  // the position after the last coded coefficient
        while (nonzero) {
            const int k = std::countr_zero(nonzero);
            nonzero &= nonzero - 1;
            int run = k - next;
            for (; run > 15; run -= 16) Symbol(table, 0xF0);
            const int nbits = std::bit_width(static_cast<unsigned>(values[k]));
            if (nbits > kMaxCoefficientBits) OutOfRange();
            Symbol(table, (run << 4) + nbits);
            Bits(bits[k], nbits);
            next = k + 1;
        }
        if (next < length && ++eob_run_ == kMaxEobRun) EmitEobRun();
    }

    void AcRefine(int table, const std::int16_t* block) {
        table_ = table;
        const int length = scan_.se - scan_.ss + 1;
        std::uint64_t nonzero = 0;
        std::uint64_t positive = 0;
        std::uint16_t absolutes[64];
        int eob = 0;  // the last coefficient that becomes nonzero in this scan
        for (int k = 0; k < length; ++k) {
            const int coefficient = block[scan_.ss + k];
            const int sign = coefficient >> 31;
            const int absolute = ((coefficient ^ sign) - sign) >> scan_.al;
            if (absolute != 0) {
                nonzero |= std::uint64_t{1} << k;
                positive |= static_cast<std::uint64_t>(sign + 1) << k;
            }
            absolutes[k] = static_cast<std::uint16_t>(absolute);
            if (absolute == 1) eob = k;
        }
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
                Symbol(table, 0xF0);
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
            Symbol(table, (run << 4) + 1);
            Bits(static_cast<std::uint32_t>((positive >> k) & 1u), 1);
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

    void Symbol(int table, int symbol) {
        if constexpr (kCount) {
            ++(*counts_)[static_cast<std::size_t>(table)][static_cast<std::size_t>(symbol)];
        } else {
            const Code code = (*tables_)[static_cast<std::size_t>(table)].codes[static_cast<std::size_t>(symbol)];
            if (code.length == 0) throw JoinError(path_, "JPEG encoder: a symbol has no Huffman code");
            writer_->Put(code.bits, code.length);
        }
    }

    void Bits(std::uint32_t bits, int length) {
        if constexpr (!kCount) writer_->Put(bits, length);
    }

    void EmitHeldBits(unsigned from, unsigned count) {
        if constexpr (!kCount)
            for (unsigned i = 0; i < count; ++i) writer_->Put(correction_[from + i], 1);
    }

    void EmitEobRun() {
        if (eob_run_ == 0) return;
        const int nbits = std::bit_width(eob_run_) - 1;
        Symbol(table_, nbits << 4);
        if (nbits) Bits(eob_run_, nbits);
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
};

// Runs `pass` over the scan's blocks in libjpeg's order: MCU by MCU (each
// component's blocks of the MCU, padding included) when the scan holds
// several components, else the component's blocks inside the picture, row
// by row.
template <bool kCount>
void RunPass(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
             const ProgressiveScan& scan, ScanPass<kCount>& pass) {
    const auto code = [&](int scan_component, int component, const std::int16_t* block) {
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        if (scan.ss == 0) {
            if (scan.ah == 0)
                pass.DcFirst(scan_component, c.dc_table, block);
            else
                pass.DcRefine(block);
        } else if (scan.ah == 0) {
            pass.AcFirst(c.ac_table, block);
        } else {
            pass.AcRefine(c.ac_table, block);
        }
    };
    if (scan.components.size() == 1) {
        const int component = scan.components.front();
        const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
        for (std::int32_t row = 0; row < c.blocks_high; ++row)
            for (std::int32_t column = 0; column < c.blocks_wide; ++column)
                code(0, component, coefficients.Block(component, row, column));
    } else {
        for (std::int32_t mcu_row = 0; mcu_row < script.mcus_high; ++mcu_row) {
            for (std::int32_t mcu_column = 0; mcu_column < script.mcus_wide; ++mcu_column) {
                for (std::size_t i = 0; i < scan.components.size(); ++i) {
                    const int component = scan.components[i];
                    const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
                    for (int v = 0; v < c.v_samp; ++v)
                        for (int h = 0; h < c.h_samp; ++h)
                            code(static_cast<int>(i), component,
                                 coefficients.Block(component, mcu_row * c.v_samp + v, mcu_column * c.h_samp + h));
                }
            }
        }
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

}  // namespace tavlora

// The coding follows jcphuff.c step by step, since the bytes must be
// libjpeg's: the same symbols in the same order give the same statistics,
// the same tables and the same bits. The scan is coded twice, as libjpeg
// does: once counting the symbols, once writing them with the tables made
// from the counts.
#include "formats/jpeg/progressive_scan_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "formats/jpeg/jpeg_glue.h"
#include "formats/jpeg/progressive_block_reader.h"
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

// Appends bits to a BitString, without the 0xFF stuffing of the file,
// which comes when the parts are joined.
class BitStringWriter {
public:
    explicit BitStringWriter(BitString& out) : out_(out) {}
    BitStringWriter(const BitStringWriter&) = delete;
    BitStringWriter& operator=(const BitStringWriter&) = delete;

    // Up to 32 bits.
    void Put(std::uint32_t bits, int length) {
        acc_ = (acc_ << length) | (bits & static_cast<std::uint32_t>((std::uint64_t{1} << length) - 1u));
        pending_ += length;
        if (pending_ < 32) return;
        if (out_.bytes.size() - used_ < 4) out_.bytes.resize(std::max<std::size_t>(out_.bytes.size() * 2, 4096));
        pending_ -= 32;
        const auto word = static_cast<std::uint32_t>(acc_ >> pending_);
        std::uint8_t* next = out_.bytes.data() + used_;
        next[0] = static_cast<std::uint8_t>(word >> 24);
        next[1] = static_cast<std::uint8_t>(word >> 16);
        next[2] = static_cast<std::uint8_t>(word >> 8);
        next[3] = static_cast<std::uint8_t>(word);
        used_ += 4;
    }

    // Writes the bits still held; the last byte is completed with zeros.
    void Finish() {
        out_.bit_count = used_ * 8 + static_cast<std::uint64_t>(pending_);
        out_.bytes.resize(used_ + 8);
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.bytes[used_++] = static_cast<std::uint8_t>(acc_ >> pending_);
        }
        if (pending_ > 0) out_.bytes[used_++] = static_cast<std::uint8_t>(acc_ << (8 - pending_));
        out_.bytes.resize(used_);
        out_.bytes.shrink_to_fit();
        pending_ = 0;
    }

private:
    BitString& out_;
    std::size_t used_ = 0;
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

// What coding carries from one block to the next: the DC predictions, the
// run of end-of-band and the correction bits that wait for it.
struct ScanState {
    std::array<int, MAX_COMPS_IN_SCAN> last_dc{};
    unsigned eob_run = 0;
    std::vector<std::uint8_t> held_bits;  // one per byte
};

// End-of-band blocks at the start of a part, counted from an unknown state.
// Of their correction bits only the last ones are kept: the buffer holds
// fewer than kMaxCorrectionBits, so any earlier bit has gone out with a run
// of end-of-band before the part's end, whatever the run before it.
struct LeadBlocks {
    std::vector<std::uint8_t> bits_per_block;  // correction bits of each
    std::vector<std::uint8_t> bits;            // the last of them, one per byte
    std::size_t dropped = 0;                   // bits before those

    void Add(std::uint8_t bit) {
        if (bits.size() == 2 * kMaxCorrectionBits) {
            bits.erase(bits.begin(), bits.begin() + kMaxCorrectionBits);
            dropped += kMaxCorrectionBits;
        }
        bits.push_back(bit);
    }
};

// One run over the scan's blocks: counting symbols (`kCount`) or writing
// them. The state is jcphuff.c's: DC predictions, the run of end-of-band
// and the correction bits that wait for it.
template <bool kCount>
class ScanPass {
public:
    ScanPass(const ProgressiveScan& scan, const std::string& path, std::array<std::array<long, 257>, kTables>* counts,
             const std::array<Table, kTables>* tables, BitStringWriter* writer, const ScanState& start)
        : scan_(scan), path_(path), counts_(counts), tables_(tables), writer_(writer), last_dc_(start.last_dc),
          eob_run_(start.eob_run), held_bits_(static_cast<unsigned>(start.held_bits.size())) {
        std::copy(start.held_bits.begin(), start.held_bits.end(), correction_);
    }

    // Counting from an unknown state: the end-of-band blocks before the
    // first block that codes a symbol are kept in `lead` instead (what they
    // add depends on the run before), and the count starts empty after them.
    void DivertLeadTo(LeadBlocks* lead) { lead_ = lead; }

    // The run and correction bits at the end of the blocks passed so far.
    ScanState State() const {
        ScanState state;
        state.last_dc = last_dc_;
        state.eob_run = eob_run_;
        state.held_bits.assign(correction_, correction_ + held_bits_);
        return state;
    }

    void DcFirst(int scan_component, int table, std::int16_t dc) {
        // An arithmetic shift: the point transform of DC values rounds down.
        const int value = dc >> scan_.al;
        const int diff = value - last_dc_[static_cast<std::size_t>(scan_component)];
        last_dc_[static_cast<std::size_t>(scan_component)] = value;
        const unsigned absolute = static_cast<unsigned>(diff < 0 ? -diff : diff);
        const int nbits = std::bit_width(absolute);
        if (nbits > kMaxCoefficientBits + 1) OutOfRange();
        Symbol(table, nbits, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), nbits);
    }

    void DcRefine(std::int16_t dc) { Bits(static_cast<std::uint32_t>(dc >> scan_.al), 1); }

    void AcFirst(int table, const std::int16_t* block) {
        table_ = table;
        const int length = scan_.se - scan_.ss + 1;
        Prepare(block, scan_.al, prepared_);
        std::uint64_t nonzero = (BitsOf64(prepared_.nonzero) >> scan_.ss) & band_mask_;
        if (lead_) {
            if (!nonzero) {
                lead_->bits_per_block.push_back(0);
                return;
            }
            lead_ = nullptr;
        }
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
        if (lead_) {
            // A block codes a symbol exactly when a coefficient becomes
            // nonzero in it; else it is an end-of-band with the correction
            // bits of its older coefficients.
            if (!ones) {
                std::uint8_t count = 0;
                for (std::uint64_t m = nonzero; m; m &= m - 1, ++count)
                    lead_->Add(static_cast<std::uint8_t>(absolutes[std::countr_zero(m)] & 1u));
                lead_->bits_per_block.push_back(count);
                return;
            }
            lead_ = nullptr;
        }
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
    BitStringWriter* writer_;
    std::array<int, MAX_COMPS_IN_SCAN> last_dc_;
    int table_ = 0;
    unsigned eob_run_;
    unsigned held_bits_;  // correction bits waiting for the end-of-band run
    LeadBlocks* lead_ = nullptr;
    std::uint8_t correction_[kMaxCorrectionBits];
    // The coefficients of the band [ss, se], counted from ss.
    std::uint64_t band_mask_ = scan_.se - scan_.ss == 63 ? ~std::uint64_t{0}
                                                         : (std::uint64_t{1} << (scan_.se - scan_.ss + 1)) - 1u;
    Prepared prepared_;
};

// The units a scan is cut at: MCUs when it holds several components, else
// the component's blocks inside the picture.
std::int64_t ScanUnits(const ProgressiveScript& script, const ProgressiveScan& scan) {
    if (scan.components.size() > 1) return static_cast<std::int64_t>(script.mcus_wide) * script.mcus_high;
    const ProgressiveComponent& c = script.components[static_cast<std::size_t>(scan.components.front())];
    return static_cast<std::int64_t>(c.blocks_wide) * c.blocks_high;
}

// Calls code(scan_component, block) for the blocks of units [from, to) of
// a scan of AC coefficients, which holds one component: its blocks inside
// the picture, row by row.
template <typename Code>
void ForEachBlock(const ProgressiveCoefficients& coefficients, const ProgressiveScan& scan, std::int64_t from,
                  std::int64_t to, Code code) {
    ProgressiveBlockReader reader(coefficients, scan.components.front(), from);
    alignas(16) std::int16_t block[64];
    for (std::int64_t unit = from; unit < to; ++unit) {
        reader.Next(block);
        code(0, block);
    }
}

// Calls code(scan_component, dc) for the DC values of units [from, to) in
// libjpeg's order: MCU by MCU (each component's blocks of the MCU, padding
// included) when the scan holds several components, else the component's
// blocks inside the picture, row by row.
template <typename Code>
void ForEachDc(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
               const ProgressiveScan& scan, std::int64_t from, std::int64_t to, Code code) {
    if (scan.components.size() == 1) {
        const int component = scan.components.front();
        const std::int64_t wide = script.components[static_cast<std::size_t>(component)].blocks_wide;
        for (std::int64_t unit = from; unit < to; ++unit)
            code(0, coefficients.Dc(component, static_cast<std::int32_t>(unit / wide),
                                    static_cast<std::int32_t>(unit % wide)));
        return;
    }
    for (std::int64_t unit = from; unit < to; ++unit) {
        const auto mcu_row = static_cast<std::int32_t>(unit / script.mcus_wide);
        const auto mcu_column = static_cast<std::int32_t>(unit % script.mcus_wide);
        for (std::size_t i = 0; i < scan.components.size(); ++i) {
            const int component = scan.components[i];
            const ProgressiveComponent& c = script.components[static_cast<std::size_t>(component)];
            for (int v = 0; v < c.v_samp; ++v)
                for (int h = 0; h < c.h_samp; ++h)
                    code(static_cast<int>(i),
                         coefficients.Dc(component, mcu_row * c.v_samp + v, mcu_column * c.h_samp + h));
        }
    }
}

// Runs `pass` over units [from, to) of the scan, with the coding step of the
// scan's kind.
template <bool kCount>
void RunPass(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
             const ProgressiveScan& scan, std::int64_t from, std::int64_t to, ScanPass<kCount>& pass) {
    const ProgressiveComponent& first = script.components[static_cast<std::size_t>(scan.components.front())];
    if (scan.ss == 0 && scan.ah == 0) {
        std::array<int, MAX_COMPS_IN_SCAN> tables{};
        for (std::size_t i = 0; i < scan.components.size(); ++i)
            tables[i] = script.components[static_cast<std::size_t>(scan.components[i])].dc_table;
        ForEachDc(script, coefficients, scan, from, to, [&](int i, std::int16_t dc) {
            pass.DcFirst(i, tables[static_cast<std::size_t>(i)], dc);
        });
    } else if (scan.ss == 0) {
        ForEachDc(script, coefficients, scan, from, to, [&](int, std::int16_t dc) { pass.DcRefine(dc); });
    } else if (scan.ah == 0) {
        // Only DC scans may hold several components.
        ForEachBlock(coefficients, scan, from, to,
                     [&](int, const std::int16_t* block) { pass.AcFirst(first.ac_table, block); });
    } else {
        ForEachBlock(coefficients, scan, from, to,
                     [&](int, const std::int16_t* block) { pass.AcRefine(first.ac_table, block); });
    }
}

// The DC predictions at the start of unit `from`: each component's last
// block before it, point transformed.
std::array<int, MAX_COMPS_IN_SCAN> DcBefore(const ProgressiveScript& script,
                                             const ProgressiveCoefficients& coefficients,
                                             const ProgressiveScan& scan, std::int64_t from) {
    std::array<int, MAX_COMPS_IN_SCAN> last{};
    if (from == 0) return last;
    ForEachDc(script, coefficients, scan, from - 1, from,
              [&](int i, std::int16_t dc) { last[static_cast<std::size_t>(i)] = dc >> scan.al; });
    return last;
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

using Counts = std::array<std::array<long, 257>, kTables>;

}  // namespace

struct ProgressiveScanCoder::Tables {
    std::array<Table, kTables> tables{};
};

struct ProgressiveScanCoder::Part {
    std::int64_t from = 0;
    std::int64_t to = 0;
    // From counting, until Settle:
    std::unique_ptr<Counts> counts;
    LeadBlocks lead;
    bool coded = false;  // some block codes a symbol; then `end` holds
    ScanState end;
    // From Settle: the state coding starts from.
    ScanState start;
};

ProgressiveScanCoder::ProgressiveScanCoder(const ProgressiveScript& script,
                                           const ProgressiveCoefficients& coefficients,
                                           const ProgressiveScan& scan, std::int64_t blocks_per_part,
                                           const std::string& path)
    : script_(script), coefficients_(coefficients), scan_(scan), path_(path), tables_(std::make_unique<Tables>()) {
    std::int64_t blocks_per_unit = 0;
    for (const int c : scan.components) {
        const ProgressiveComponent& comp = script.components[static_cast<std::size_t>(c)];
        blocks_per_unit += scan.components.size() > 1 ? comp.h_samp * comp.v_samp : 1;
    }
    const std::int64_t units = ScanUnits(script, scan);
    const std::int64_t per_part = std::max<std::int64_t>(1, blocks_per_part / blocks_per_unit);
    const std::int64_t count = (units + per_part - 1) / per_part;
    parts_.resize(static_cast<std::size_t>(count));
    for (std::int64_t p = 0; p < count; ++p) {
        parts_[static_cast<std::size_t>(p)].from = units * p / count;
        parts_[static_cast<std::size_t>(p)].to = units * (p + 1) / count;
    }
}

ProgressiveScanCoder::~ProgressiveScanCoder() = default;

std::size_t ProgressiveScanCoder::parts() const { return parts_.size(); }

std::uint64_t ProgressiveScanCoder::CountingBytes(std::int64_t blocks, std::int64_t blocks_per_part) {
    const auto parts = static_cast<std::uint64_t>(blocks / std::max<std::int64_t>(blocks_per_part, 1) + 1);
    // A byte of lead for each block at most, and the correction bits kept.
    return parts * (sizeof(Counts) + sizeof(Part) + 2 * kMaxCorrectionBits) + static_cast<std::uint64_t>(blocks);
}

bool ProgressiveScanCoder::HasTables() const { return !(scan_.ss == 0 && scan_.ah != 0); }

void ProgressiveScanCoder::CountPart(std::size_t index) {
    // A DC refinement codes raw bits: nothing to count.
    if (!HasTables()) return;
    Part& part = parts_[index];
    ScanState start;
    start.last_dc = DcBefore(script_, coefficients_, scan_, part.from);
    part.counts = std::make_unique<Counts>();
    ScanPass<true> counting(scan_, path_, part.counts.get(), nullptr, nullptr, start);
    if (scan_.ss != 0) counting.DivertLeadTo(&part.lead);
    RunPass(script_, coefficients_, scan_, part.from, part.to, counting);
    part.end = counting.State();
    // Every block went to the lead: none coded a symbol.
    part.coded = part.lead.bits_per_block.size() != static_cast<std::size_t>(part.to - part.from);
}

std::vector<std::uint8_t> ProgressiveScanCoder::Settle() {
    const bool dc = scan_.ss == 0;
    const auto table_of = [&](int component) {
        const ProgressiveComponent& c = script_.components[static_cast<std::size_t>(component)];
        return dc ? c.dc_table : c.ac_table;
    };
    const int ac_table = table_of(scan_.components.front());
    Counts counts{};
    // The runs of end-of-band across the parts, as one pass would run them.
    ScanState state;
    const auto emit_run = [&] {
        if (state.eob_run == 0) return;
        ++counts[static_cast<std::size_t>(ac_table)][static_cast<std::size_t>((std::bit_width(state.eob_run) - 1) << 4)];
        state.eob_run = 0;
        state.held_bits.clear();
    };
    for (Part& part : parts_) {
        part.start = state;
        part.start.last_dc = DcBefore(script_, coefficients_, scan_, part.from);
        if (!HasTables()) continue;
        for (std::size_t t = 0; t < counts.size(); ++t)
            for (std::size_t i = 0; i < counts[t].size(); ++i) counts[t][i] += (*part.counts)[t][i];
        part.counts.reset();
        if (dc) continue;
        std::size_t bit = 0;  // of the lead's bits, dropped ones included
        for (const std::uint8_t n : part.lead.bits_per_block) {
            ++state.eob_run;
            for (std::size_t end = bit + n; bit < end; ++bit)
                // A dropped bit goes out with a run before the part ends:
                // only its place counts.
                state.held_bits.push_back(bit < part.lead.dropped ? 0 : part.lead.bits[bit - part.lead.dropped]);
            if (state.eob_run == kMaxEobRun || state.held_bits.size() > kMaxCorrectionBits - 64 + 1) emit_run();
        }
        if (part.coded) {
            emit_run();
            state = part.end;
        }
        // Not needed any more.
        part.lead = LeadBlocks{};
        part.end = ScanState{};
    }
    if (!dc) emit_run();

    if (HasTables()) {
        TableContext context{};
        context.cinfo.err = InitJpegErrorGlue(&context.glue);
        std::array<bool, kTables> made{};
        for (const int component : scan_.components) {
            const auto t = static_cast<std::size_t>(table_of(component));
            if (made[t]) continue;
            made[t] = true;
            if (!GenerateTable(&context, &tables_->tables[t].table, counts[t].data()))
                throw JoinError(path_, std::string("JPEG encoder: ") + context.glue.message);
            DeriveCodes(tables_->tables[t]);
        }
    }

    std::vector<std::uint8_t> out;
    // The tables the scan uses, each once, in the order of its components.
    if (HasTables()) {
        std::array<bool, kTables> sent{};
        for (const int component : scan_.components) {
            const int t = table_of(component);
            if (sent[static_cast<std::size_t>(t)]) continue;
            sent[static_cast<std::size_t>(t)] = true;
            PutTable(out, tables_->tables[static_cast<std::size_t>(t)].table, dc ? t : t + 0x10);
        }
    }
    PutMarker(out, 0xDA, 2 * scan_.components.size() + 2 + 1 + 3);
    out.push_back(static_cast<std::uint8_t>(scan_.components.size()));
    for (const int component : scan_.components) {
        const ProgressiveComponent& c = script_.components[static_cast<std::size_t>(component)];
        out.push_back(static_cast<std::uint8_t>(c.id));
        const int td = dc && scan_.ah == 0 ? c.dc_table : 0;
        const int ta = scan_.se != 0 ? c.ac_table : 0;
        out.push_back(static_cast<std::uint8_t>((td << 4) + ta));
    }
    out.push_back(static_cast<std::uint8_t>(scan_.ss));
    out.push_back(static_cast<std::uint8_t>(scan_.se));
    out.push_back(static_cast<std::uint8_t>((scan_.ah << 4) + scan_.al));
    return out;
}

BitString ProgressiveScanCoder::CodePart(std::size_t index) const {
    const Part& part = parts_[index];
    BitString bits;
    BitStringWriter writer(bits);
    ScanPass<false> writing(scan_, path_, nullptr, &tables_->tables, &writer, part.start);
    RunPass(script_, coefficients_, scan_, part.from, part.to, writing);
    // The last part ends the scan: its run of end-of-band goes out.
    if (index + 1 == parts_.size()) writing.Finish();
    writer.Finish();
    return bits;
}

}  // namespace tavlora

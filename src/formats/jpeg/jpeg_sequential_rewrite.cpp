#include "formats/jpeg/jpeg_sequential_rewrite.h"

#include <cstdlib>

#include "formats/jpeg/jpeg_glue.h"

namespace tavlora {
namespace {

// Both libjpeg objects in one block that stays at one address while libjpeg
// points into it. Only the C-style function below calls into libjpeg.
struct RewriteContext {
    JpegErrorGlue read_glue;
    JpegErrorGlue write_glue;
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    JpegScanLimit scan_limit;
    bool in_created = false;
    bool out_created = false;
    unsigned char* bytes = nullptr;  // the sequential file, from jpeg_mem_dest (malloc)
    unsigned long size = 0;
};

void Release(RewriteContext* c) {
    if (c->out_created) jpeg_destroy_compress(&c->out);
    if (c->in_created) jpeg_destroy_decompress(&c->in);
    std::free(c->bytes);
}

// A warning means a file that ends early or has damaged data, where libjpeg
// made up what was missing: such a file keeps the decoder's own way with it.
void CountWarning(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

// Every coefficient of every component sent to its last bit: then libjpeg
// does not smooth the blocks of a progressive picture. A sequential file of
// several scans (one per component) is never smoothed.
bool NoBlockSmoothing(const jpeg_decompress_struct& in) {
    if (!in.progressive_mode) return true;
    if (in.coef_bits == nullptr) return false;
    for (int c = 0; c < in.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (in.coef_bits[c][k] != 0) return false;
    return true;
}

// Every coefficient within what a sequential scan codes: AC values of at
// most 10 bits, DC values whose differences fit in 11 bits. A damaged
// progressive file can hold more (its DC values add up unchecked), and
// libjpeg-turbo's vectorised Huffman coder writes such values wrongly
// instead of refusing them. Calls into libjpeg: the caller has set the jump
// target.
bool CoefficientsInRange(RewriteContext* c, jvirt_barray_ptr* coefficients) {
    constexpr int kLargestAc = (1 << 10) - 1;
    // -1024 .. 1023 (all a block of 8-bit samples can give): no two differ
    // by more than 2047.
    constexpr int kLowestDc = -(1 << 10), kHighestDc = (1 << 10) - 1;
    for (int ci = 0; ci < c->in.num_components; ++ci) {
        const jpeg_component_info& component = c->in.comp_info[ci];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*c->in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c->in),
                                                                  coefficients[ci], row, 1, FALSE);
            for (JDIMENSION x = 0; x < component.width_in_blocks; ++x) {
                const JCOEF* block = blocks[0][x];
                if (block[0] > kHighestDc || block[0] < kLowestDc) return false;
                for (int k = 1; k < DCTSIZE2; ++k)
                    if (block[k] > kLargestAc || block[k] < -kLargestAc) return false;
            }
        }
    }
    return true;
}

// False when libjpeg failed or the file is not to be rewritten. Holds no C++
// object, so that libjpeg's error jump skips nothing.
bool Rewrite(RewriteContext* c, const std::uint8_t* file, std::size_t size) {
    c->in.err = InitJpegErrorGlue(&c->read_glue);
    c->read_glue.pub.emit_message = CountWarning;
    c->out.err = InitJpegErrorGlue(&c->write_glue);
    if (setjmp(c->read_glue.jump)) return false;
    if (setjmp(c->write_glue.jump)) return false;
    jpeg_create_decompress(&c->in);
    c->in_created = true;
    // Reading the coefficients goes through every scan: a file of too many
    // stops here, and the decoder that takes it as it is names the cause.
    LimitJpegScans(&c->in, &c->scan_limit);
    jpeg_mem_src(&c->in, file, static_cast<unsigned long>(size));
    jpeg_read_header(&c->in, TRUE);
    // A file of one scan is decoded row by row as it is.
    if (!jpeg_has_multiple_scans(&c->in)) return false;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c->in);
    if (c->in.err->num_warnings != 0 || !NoBlockSmoothing(c->in) || !CoefficientsInRange(c, coefficients))
        return false;

    jpeg_create_compress(&c->out);
    c->out_created = true;
    jpeg_mem_dest(&c->out, &c->bytes, &c->size);
    // The same frame, components, sampling and quantisation tables, in the
    // default sequential scan. The standard Huffman tables, not ones made
    // for these coefficients: on photos the stream is some 3 % larger, and
    // the rewrite saves the pass that gathers the statistics, over a quarter
    // of its time.
    jpeg_copy_critical_parameters(&c->in, &c->out);
    jpeg_write_coefficients(&c->out, coefficients);
    jpeg_finish_compress(&c->out);
    jpeg_finish_decompress(&c->in);
    return c->in.err->num_warnings == 0;
}

std::vector<std::uint8_t> ReadWhole(InputFile& file) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    std::size_t got = 0;
    for (;;) {
        // Some files (under /proc) say less than they hold.
        if (got == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
        const std::size_t n = file.ReadAt(got, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> RewriteAsSequential(InputFile& file) {
    const std::vector<std::uint8_t> progressive = ReadWhole(file);
    JpegContextHolder<RewriteContext, Release> holder;
    if (!Rewrite(&holder.c, progressive.data(), progressive.size())) return std::nullopt;
    return std::vector<std::uint8_t>(holder.c.bytes, holder.c.bytes + holder.c.size);
}

}  // namespace tavlora

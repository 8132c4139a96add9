#include "formats/jpeg/jpeg_sequential_rewrite.h"

#include <exception>
#include <memory>

#include <jerror.h>

#include "formats/jpeg/jpeg_glue.h"

namespace tavlora {
namespace {

// Bytes of either file read or written at a time.
constexpr std::size_t kBufferBytes = 64u << 10;

// libjpeg's own state on either side: its pools, Huffman tables and row
// pointers, a few tens of kilobytes whatever the picture's size.
constexpr std::uint64_t kLibjpegState = 64u << 10;

// Both libjpeg objects and the files' managers in one block that stays at
// one address while libjpeg points into it. Only the C-style functions below
// call into libjpeg.
struct RewriteContext {
    JpegErrorGlue read_glue;
    JpegErrorGlue write_glue;
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    JpegScanLimit scan_limit;
    jpeg_source_mgr source;
    jpeg_destination_mgr destination;
    bool in_created = false;
    bool out_created = false;
    InputFile* file = nullptr;  // the progressive file, read from `read_at` on
    std::uint64_t read_at = 0;
    ScratchFile* sequential = nullptr;  // the sequential file, `written` bytes so far
    std::uint64_t written = 0;
    JOCTET* input = nullptr;   // kBufferBytes each
    JOCTET* output = nullptr;
    // A failure of either file, carried past libjpeg's C frames.
    std::exception_ptr file_error;
};

void Release(RewriteContext* c) {
    if (c->out_created) jpeg_destroy_compress(&c->out);
    if (c->in_created) jpeg_destroy_decompress(&c->in);
}

RewriteContext* ContextOf(j_common_ptr cinfo) { return static_cast<RewriteContext*>(cinfo->client_data); }

void InitSource(j_decompress_ptr) {}

// The file's end yields an end-of-image marker and a warning, as libjpeg's
// memory source gives them: a file cut short is not rewritten.
boolean FillInput(j_decompress_ptr cinfo) {
    RewriteContext* c = ContextOf(reinterpret_cast<j_common_ptr>(cinfo));
    static const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
    std::size_t got = 0;
    bool failed = false;
    try {
        got = c->file->ReadAt(c->read_at, c->input, kBufferBytes);
    } catch (...) {
        c->file_error = std::current_exception();
        failed = true;
    }
    // An exception must not unwind through libjpeg: its error path jumps
    // back to the boundary, where the kept exception is thrown again.
    if (failed) ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        cinfo->src->next_input_byte = kFakeEoi;
        cinfo->src->bytes_in_buffer = sizeof kFakeEoi;
        return TRUE;
    }
    c->read_at += got;
    cinfo->src->next_input_byte = c->input;
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        // Past what is buffered: the next fill reads from there.
        ContextOf(reinterpret_cast<j_common_ptr>(cinfo))->read_at +=
            static_cast<std::uint64_t>(count) - src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Writes the buffer's first `size` bytes to the sequential file, or jumps
// to the boundary with the failure kept.
void WriteOutput(j_compress_ptr cinfo, std::size_t size) {
    RewriteContext* c = ContextOf(reinterpret_cast<j_common_ptr>(cinfo));
    bool failed = false;
    try {
        c->sequential->WriteAt(c->written, c->output, size);
    } catch (...) {
        c->file_error = std::current_exception();
        failed = true;
    }
    if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
    c->written += size;
    cinfo->dest->next_output_byte = c->output;
    cinfo->dest->free_in_buffer = kBufferBytes;
}

void InitDestination(j_compress_ptr cinfo) {
    cinfo->dest->next_output_byte = ContextOf(reinterpret_cast<j_common_ptr>(cinfo))->output;
    cinfo->dest->free_in_buffer = kBufferBytes;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    WriteOutput(cinfo, kBufferBytes);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) { WriteOutput(cinfo, kBufferBytes - cinfo->dest->free_in_buffer); }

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
bool Rewrite(RewriteContext* c) {
    c->in.err = InitJpegErrorGlue(&c->read_glue);
    c->read_glue.pub.emit_message = CountWarning;
    c->out.err = InitJpegErrorGlue(&c->write_glue);
    if (setjmp(c->read_glue.jump)) return false;
    if (setjmp(c->write_glue.jump)) return false;
    jpeg_create_decompress(&c->in);
    c->in_created = true;
    c->in.client_data = c;
    // Reading the coefficients goes through every scan: a file of too many
    // stops here, and the decoder that takes it as it is names the cause.
    LimitJpegScans(&c->in, &c->scan_limit);
    c->source.init_source = InitSource;
    c->source.fill_input_buffer = FillInput;
    c->source.skip_input_data = SkipInput;
    c->source.resync_to_restart = jpeg_resync_to_restart;
    c->source.term_source = TermSource;
    c->source.next_input_byte = nullptr;
    c->source.bytes_in_buffer = 0;
    c->in.src = &c->source;
    jpeg_read_header(&c->in, TRUE);
    // A file of one scan is decoded row by row as it is.
    if (!jpeg_has_multiple_scans(&c->in)) return false;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c->in);
    if (c->in.err->num_warnings != 0 || !NoBlockSmoothing(c->in) || !CoefficientsInRange(c, coefficients))
        return false;

    c->destination.init_destination = InitDestination;
    c->destination.empty_output_buffer = EmptyOutput;
    c->destination.term_destination = TermDestination;
    CreateJpegCompressor(&c->out, &c->destination, c);
    c->out_created = true;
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

}  // namespace

std::optional<std::uint64_t> RewriteAsSequential(InputFile& file, ScratchFile& sequential) {
    const auto input = std::make_unique_for_overwrite<JOCTET[]>(kBufferBytes);
    const auto output = std::make_unique_for_overwrite<JOCTET[]>(kBufferBytes);
    JpegContextHolder<RewriteContext, Release> holder;
    RewriteContext& c = holder.c;
    c.file = &file;
    c.sequential = &sequential;
    c.input = input.get();
    c.output = output.get();
    if (Rewrite(&c)) return c.written;
    if (c.file_error) std::rethrow_exception(c.file_error);
    return std::nullopt;
}

std::uint64_t SequentialRewriteBytes(const JpegInfo& info) {
    return CoefficientBytes(info) + 2 * kBufferBytes + 2 * kLibjpegState;
}

}  // namespace tavlora

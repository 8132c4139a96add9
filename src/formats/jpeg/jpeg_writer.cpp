/*
 * Compresses picture rows with libjpeg and passes the bytes to a ByteSink one chunk at a time. The
 * JpegEncoder constructor checks the size, creates the compressor and starts the file with its
 * colour profile; WriteRows then takes the rows in order, and Finish completes the file once all
 * have come. libjpeg reports errors by jumping, so each group of its calls sits in a small
 * function that returns false, which State::Check turns into an exception. After such a failure
 * the encoder refuses further use.
 */
#include "formats/jpeg/jpeg_writer.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <jerror.h>

#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// The largest side libjpeg can write (JPEG_MAX_DIMENSION).
constexpr std::int32_t kMaxJpegSide = 65500;

// The destination callbacks get back to this struct through cinfo's client_data, and libjpeg keeps
// pointers into it, so it must stay at one address while the compressor lives.
struct EncodeContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    jpeg_destination_mgr destination;
    bool created = false;
    ByteSink* sink = nullptr;
    // A failure of the sink, carried past libjpeg's C frames and rethrown at
    // the boundary.
    std::exception_ptr sink_error;
    // libjpeg writes straight into this buffer, so it is sized once, before the compressor is
    // created, and must not be resized afterwards.
    std::vector<JOCTET> chunk;
};

EncodeContext* ContextOf(j_compress_ptr cinfo) { return static_cast<EncodeContext*>(cinfo->client_data); }

// Hands `size` bytes of the chunk to the sink. An exception must not unwind
// through libjpeg, so it is kept and libjpeg's own error path jumps back to
// the boundary instead.
void Deliver(j_compress_ptr cinfo, std::size_t size) {
    EncodeContext* c = ContextOf(cinfo);
    bool failed = false;
    try {
        c->sink->Write(c->chunk.data(), size);
    } catch (...) {
        c->sink_error = std::current_exception();
        failed = true;
    }
    // Raised only after the catch block has ended, since a jump out of the handler would skip the
    // release of the caught exception.
    if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
    EncodeContext* c = ContextOf(cinfo);
    cinfo->dest->next_output_byte = c->chunk.data();
    cinfo->dest->free_in_buffer = c->chunk.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    EncodeContext* c = ContextOf(cinfo);
    // libjpeg asks for the whole chunk to be taken, whatever free_in_buffer says.
    Deliver(cinfo, c->chunk.size());
    cinfo->dest->next_output_byte = c->chunk.data();
    cinfo->dest->free_in_buffer = c->chunk.size();
    return TRUE;
}

// Runs from jpeg_finish_compress and delivers the partly filled last chunk: with 65000 of 65536
// bytes free, 536 go to the sink. Destroying the compressor does not call it, so an unfinished
// picture never gets these bytes.
void TermDestination(j_compress_ptr cinfo) {
    EncodeContext* c = ContextOf(cinfo);
    const std::size_t used = c->chunk.size() - cinfo->dest->free_in_buffer;
    if (used) Deliver(cinfo, used);
}

// --- C-style calls into libjpeg; see jpeg_glue.h.

bool Create(EncodeContext* c) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    // Set anew in each of these functions, because a jump target is valid only while the function
    // that set it is still running.
    if (setjmp(c->glue.jump)) return false;
    c->destination.init_destination = InitDestination;
    c->destination.empty_output_buffer = EmptyOutputBuffer;
    c->destination.term_destination = TermDestination;
    CreateJpegCompressor(&c->cinfo, &c->destination, c);
    // Set only after creation has succeeded, so Destroy leaves alone a compressor that was never
    // fully made.
    c->created = true;
    return true;
}

// libjpeg writes the JFIF segment at the start and the frame at the first
// row: the APP2 segments in between land right after the JFIF segment.
bool Start(EncodeContext* c, JDIMENSION width, JDIMENSION height, int quality, bool progressive,
           const std::vector<std::vector<std::uint8_t>>* app2_segments) {
    // The segments come in by pointer from the caller, so this function owns no C++ object whose
    // destructor an error jump would skip.
    if (setjmp(c->glue.jump)) return false;
    SetOutputSettings(&c->cinfo, width, height, quality);
    // The scan script depends on the components and colour space, so it is made after the
    // settings, and before the start, which fixes them.
    if (progressive) jpeg_simple_progression(&c->cinfo);
    jpeg_start_compress(&c->cinfo, TRUE);
    for (const std::vector<std::uint8_t>& segment : *app2_segments)
        jpeg_write_marker(&c->cinfo, JPEG_APP0 + 2, segment.data(), static_cast<unsigned>(segment.size()));
    return true;
}

bool FinishCompress(EncodeContext* c) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_finish_compress(&c->cinfo);
    return true;
}

void Destroy(EncodeContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    c->created = false;
}

}  // namespace

struct JpegEncoder::State {
    explicit State(std::string p) : path(std::move(p)) {}

    // Turns a false result into an exception and marks the encoder as failed first. The sink's own
    // exception goes before libjpeg's message, which in that case only says that a write failed.
    void Check(bool ok) {
        if (ok) return;
        failed = true;
        if (c.sink_error) std::rethrow_exception(c.sink_error);
        throw JoinError(path, std::string("JPEG encoder: ") + c.glue.message);
    }
    void CheckUsable() const {
        if (failed) throw JoinError(path, "JPEG encoder: stopped after an earlier error");
    }

    JpegContextHolder<EncodeContext, Destroy> holder;
    // Refers into holder, which is therefore declared before it.
    EncodeContext& c = holder.c;
    std::string path;
    std::int32_t height = 0;
    std::int32_t rows_written = 0;
    bool failed = false;
};

JpegEncoder::JpegEncoder(ByteSink& sink, std::int32_t width, std::int32_t height, int quality, bool progressive,
                         const std::string& path, std::span<const std::uint8_t> icc_profile)
    : state_(std::make_unique<State>(path)) {
    // Refused before libjpeg is set up, so the sink has received nothing.
    if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide)
        throw JoinError(path, "a JPEG picture must be 1 to " + std::to_string(kMaxJpegSide) +
                                  " pixels wide and high, not " + std::to_string(width) + " x " +
                                  std::to_string(height));
    EncodeContext& c = state_->c;
    // The sink and the chunk must be in place before Start, where libjpeg calls InitDestination
    // and may already deliver data.
    c.sink = &sink;
    c.chunk.resize(kChunkBytes);
    state_->height = height;
    const std::vector<std::vector<std::uint8_t>> app2_segments = IccProfileSegments(icc_profile);
    state_->Check(Create(&c));
    // A quality outside the range is moved to its nearest end, 0 to 1 and 150 to 100, rather than
    // refused.
    state_->Check(Start(&c, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height),
                        std::clamp(quality, 1, 100), progressive, &app2_segments));
}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    state_->CheckUsable();
    // Compares with the rows still missing: of 100 rows with 90 written, 10 are accepted and 11
    // refused. A refusal here does not mark the encoder as failed, so the right number can still
    // be given.
    if (count < 0 || count > state_->height - state_->rows_written)
        throw JoinError(state_->path, "JPEG encoder: " + std::to_string(count) + " rows given, " +
                                          std::to_string(state_->height - state_->rows_written) + " expected");
    state_->Check(WriteJpegRows(&state_->c.glue, &state_->c.cinfo, rows, stride, count));
    // Counted only once libjpeg has taken the rows; a failure throws in the line before.
    state_->rows_written += count;
}

void JpegEncoder::Finish() {
    state_->CheckUsable();
    if (state_->rows_written != state_->height)
        throw JoinError(state_->path, "JPEG encoder: finished after " + std::to_string(state_->rows_written) +
                                          " of " + std::to_string(state_->height) + " rows");
    // For a progressive file libjpeg has held back the coefficients until now and writes its scans
    // here, so sink errors can still arise at this point.
    state_->Check(FinishCompress(&state_->c));
}

// Writes a whole picture through one encoder. Chunks reach the sink as they fill, so an exception
// can leave it with part of a file.
void WriteJpeg(ByteSink& sink, const RgbImage& canvas, int quality, bool progressive, const std::string& path,
               std::span<const std::uint8_t> icc_profile) {
    JpegEncoder encoder(sink, canvas.width, canvas.height, quality, progressive, path, icc_profile);
    encoder.WriteRows(canvas.pixels.data(), static_cast<std::ptrdiff_t>(canvas.stride()), canvas.height);
    encoder.Finish();
}

// Gives the size of the coefficients libjpeg buffers for a progressive picture, not the length of
// the file written.
std::uint64_t ProgressiveOutputBytes(std::int32_t width, std::int32_t height) {
    // Whole MCUs of 16 x 16 pixels: four luminance blocks and two chroma blocks.
    const auto mcus = [](std::int32_t side) { return (static_cast<std::uint64_t>(side < 0 ? 0 : side) + 15) / 16; };
    // Six blocks of 64 coefficients at 2 bytes each make 768 bytes per MCU: 100 x 50 pixels take 7
    // x 4 MCUs, or 21504 bytes. The product is formed in 64 bits, as the largest picture needs
    // more than 32.
    return mcus(width) * mcus(height) * 6u * 64u * 2u;
}

}  // namespace tavlora

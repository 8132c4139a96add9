#include "formats/jpeg/jpeg_band_quantiser.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

#include <jerror.h>
#include <jpegint.h>

namespace tavlora {
namespace {

// The markers before the scan take some 600 bytes.
constexpr std::size_t kHeaderCapacity = 4096;

// Everything libjpeg touches, at one address for the compressor's life.
struct BandContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    jpeg_destination_mgr destination;
    bool created = false;
    bool keep_markers = false;  // the first band: its markers are the file's
    JOCTET buffer[kHeaderCapacity];
    const JpegMcuReceiver* receive = nullptr;
    std::int32_t mcu_row = 0;  // of the next MCU, from the picture's top
    std::int32_t mcu_column = 0;
    // A failure inside the receiver, carried past libjpeg's C frames.
    std::exception_ptr coder_error;
};

BandContext* ContextOf(j_compress_ptr cinfo) { return static_cast<BandContext*>(cinfo->client_data); }

void InitDestination(j_compress_ptr cinfo) {
    BandContext* c = ContextOf(cinfo);
    cinfo->dest->next_output_byte = c->buffer;
    cinfo->dest->free_in_buffer = sizeof c->buffer;
}

// Only markers reach the destination; the blocks go to the receiver.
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
        const JCOEF* blocks[C_MAX_BLOCKS_IN_MCU];
        for (int b = 0; b < cinfo->blocks_in_MCU; ++b) blocks[b] = mcu[b][0];
        (*c->receive)(c->mcu_row, c->mcu_column, blocks);
        if (++c->mcu_column == static_cast<std::int32_t>(cinfo->MCUs_per_row)) {
            c->mcu_column = 0;
            ++c->mcu_row;
        }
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
    c->destination.init_destination = InitDestination;
    c->destination.empty_output_buffer = EmptyOutputBuffer;
    c->destination.term_destination = TermDestination;
    CreateJpegCompressor(&c->cinfo, &c->destination, c);
    c->created = true;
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

void CheckBand(const JpegOutputSettings& settings, std::int32_t top, std::int32_t count, const std::string& path) {
    const bool last = top + static_cast<std::int64_t>(count) == settings.height;
    if (settings.width < 1 || settings.height < 1 || top < 0 || count < 1 || top % kJpegMcuRows != 0 ||
        top + static_cast<std::int64_t>(count) > settings.height || (!last && count % kJpegMcuRows != 0))
        throw JoinError(path, "JPEG encoder: rows " + std::to_string(top) + " to " + std::to_string(top + count) +
                                  " are no band of whole MCU rows of a picture " + std::to_string(settings.height) +
                                  " rows high");
}

}  // namespace

std::vector<std::uint8_t> QuantiseJpegBand(const JpegOutputSettings& settings, std::int32_t top,
                                           const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count,
                                           const std::string& path, const JpegMcuReceiver& receive) {
    CheckBand(settings, top, count, path);
    const auto holder = std::make_unique<JpegContextHolder<BandContext, Destroy>>();
    BandContext& c = holder->c;
    c.receive = &receive;
    c.mcu_row = top / kJpegMcuRows;
    c.keep_markers = top == 0;
    const auto check = [&](bool ok) {
        if (ok) return;
        if (c.coder_error) std::rethrow_exception(c.coder_error);
        throw JoinError(path, std::string("JPEG encoder: ") + c.glue.message);
    };
    const JDIMENSION height = static_cast<JDIMENSION>(top == 0 ? settings.height : count);
    check(Start(&c, static_cast<JDIMENSION>(settings.width), height, std::clamp(settings.quality, 1, 100)));
    check(WriteJpegRows(&c.glue, &c.cinfo, rows, stride, count));
    if (!c.keep_markers) return {};
    return {c.buffer, c.buffer + (sizeof c.buffer - c.destination.free_in_buffer)};
}

}  // namespace tavlora

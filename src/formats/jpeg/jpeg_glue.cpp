#include "formats/jpeg/jpeg_glue.h"

#include <algorithm>
#include <cstdio>

namespace tavlora {
namespace {

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* glue = reinterpret_cast<JpegErrorGlue*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, glue->message);
    std::longjmp(glue->jump, 1);
}

// Called by libjpeg before each step of its input (a marker, a row of
// blocks), so that a scan beyond the limit is refused before its data is
// decoded.
void CountScans(j_common_ptr common) {
    const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const auto* limit = reinterpret_cast<const JpegScanLimit*>(cinfo->progress);
    if (cinfo->input_scan_number <= limit->max_scans) return;
    auto* glue = reinterpret_cast<JpegErrorGlue*>(cinfo->err);
    std::snprintf(glue->message, sizeof glue->message,
                  "the picture has more than %d scans (encoders write about 10), refused as too costly to decode",
                  limit->max_scans);
    std::longjmp(glue->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}

void OutputMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InitJpegErrorGlue(JpegErrorGlue* glue) {
    jpeg_error_mgr* err = jpeg_std_error(&glue->pub);
    err->error_exit = ErrorExit;
    err->emit_message = EmitMessage;
    err->output_message = OutputMessage;
    glue->message[0] = '\0';
    return err;
}

void LimitJpegScans(j_decompress_ptr cinfo, JpegScanLimit* limit, int max_scans) {
    limit->pub = {};
    limit->pub.progress_monitor = CountScans;
    limit->max_scans = max_scans;
    cinfo->progress = &limit->pub;
}

void CreateJpegCompressor(j_compress_ptr cinfo, jpeg_destination_mgr* destination, void* client_data) {
    jpeg_create_compress(cinfo);
    cinfo->client_data = client_data;
    cinfo->dest = destination;
}

void SetOutputSettings(j_compress_ptr cinfo, JDIMENSION width, JDIMENSION height, int quality) {
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
}

bool WriteJpegRows(JpegErrorGlue* glue, j_compress_ptr cinfo, const std::uint8_t* rows, std::ptrdiff_t stride,
                   std::int32_t count) {
    // Row pointers a batch at a time: libjpeg takes an array of them.
    constexpr std::int32_t kRowBatch = 16;
    JSAMPROW pointers[kRowBatch];
    if (setjmp(glue->jump)) return false;
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t batch = std::min(count - done, kRowBatch);
        for (std::int32_t i = 0; i < batch; ++i)
            // libjpeg only reads the rows; its interface just lacks the const.
            pointers[i] = const_cast<JSAMPROW>(rows + stride * (done + i));
        JDIMENSION taken = 0;
        while (taken < static_cast<JDIMENSION>(batch)) {
            // Our destinations never suspend: libjpeg takes no row only
            // past the picture's last, and would take none ever after.
            const JDIMENSION now = jpeg_write_scanlines(cinfo, pointers + taken, static_cast<JDIMENSION>(batch) - taken);
            if (now == 0) {
                std::snprintf(glue->message, sizeof glue->message, "more rows given than the picture's %u",
                              static_cast<unsigned>(cinfo->image_height));
                return false;
            }
            taken += now;
        }
        done += batch;
    }
    return true;
}

}  // namespace tavlora

/*
 * Connects libjpeg's error handling to a jump back into the caller, and sets up and feeds RGB
 * compression.
 */
#include "join/jpeg_glue.h"

namespace tavlora {
namespace {

// libjpeg requires that this never returns. The cast holds because err points at pub, at the very
// start of the glue; the caller must have set glue->jump beforehand.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    auto* glue = reinterpret_cast<JpegErrorGlue*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, glue->message);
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

void SetOutputSettings(j_compress_ptr cinfo, JDIMENSION width, JDIMENSION height, int quality) {
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs in_color_space already set, and resets the DCT method and quality, so those follow.
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
}

void WriteAllScanlines(j_compress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count) {
    JDIMENSION done = 0;
    while (done < count) done += jpeg_write_scanlines(cinfo, rows + done, count - done);
}

}  // namespace tavlora

/*
 * Asks libjpeg itself for the scan sequence and sampling factors of a progressive output, and
 * copies them into a ProgressiveScript. A compress object is created, configured and given its
 * progression, but no image data is passed to it. The frame's block and MCU counts are then worked
 * out from the image size and sampling factors.
 */
#include "formats/jpeg/progressive_script.h"

#include <algorithm>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

struct ScriptContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    bool created = false;
};

void Destroy(ScriptContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    c->created = false;
}

// --- C-style calls into libjpeg; see jpeg_glue.h.

bool Settle(ScriptContext* c, JDIMENSION width, JDIMENSION height, int quality) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    // An error jump to glue.jump lands here and becomes a false return, with the message still
    // held in the context for the caller.
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_compress(&c->cinfo);
    // Set only once creation has returned, so Destroy never passes libjpeg an object whose
    // creation failed.
    c->created = true;
    // Must precede jpeg_simple_progression, which picks its script from the component count and
    // colour space.
    SetOutputSettings(&c->cinfo, width, height, quality);
    jpeg_simple_progression(&c->cinfo);
    return true;
}

// Expects a non-negative a and a positive b; the sum is made in 64 bits before narrowing.
std::int32_t DivideRoundingUp(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>((a + b - 1) / b); }

}  // namespace

ProgressiveScript OutputProgressiveScript(std::int32_t width, std::int32_t height, int quality,
                                          const std::string& path) {
    JpegContextHolder<ScriptContext, Destroy> holder;
    ScriptContext& c = holder.c;
    if (!Settle(&c, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height), std::clamp(quality, 1, 100)))
        throw JoinError(path, std::string("JPEG encoder: ") + c.glue.message);
    const jpeg_compress_struct& cinfo = c.cinfo;
    ProgressiveScript script;
    for (int i = 0; i < cinfo.num_components; ++i) {
        script.max_h_samp = std::max(script.max_h_samp, cinfo.comp_info[i].h_samp_factor);
        script.max_v_samp = std::max(script.max_v_samp, cinfo.comp_info[i].v_samp_factor);
    }
    // As jcmaster.c lays out the frame (no scaling: DCT blocks of 8).
    script.mcus_wide = DivideRoundingUp(width, 8 * script.max_h_samp);
    script.mcus_high = DivideRoundingUp(height, 8 * script.max_v_samp);
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& info = cinfo.comp_info[i];
        ProgressiveComponent comp;
        comp.id = info.component_id;
        comp.h_samp = info.h_samp_factor;
        comp.v_samp = info.v_samp_factor;
        comp.dc_table = info.dc_tbl_no;
        comp.ac_table = info.ac_tbl_no;
        // Blocks that hold image samples, without MCU padding. At width 17 with max_h_samp 2, a
        // component with h_samp 2 gets ceil(34 / 16) = 3 blocks, while mcus_wide = 2 pads it to 4.
        comp.blocks_wide = DivideRoundingUp(static_cast<std::int64_t>(width) * comp.h_samp, 8 * script.max_h_samp);
        comp.blocks_high = DivideRoundingUp(static_cast<std::int64_t>(height) * comp.v_samp, 8 * script.max_v_samp);
        comp.padded_blocks_wide = script.mcus_wide * comp.h_samp;
        comp.padded_blocks_high = script.mcus_high * comp.v_samp;
        script.components.push_back(comp);
    }
    for (int s = 0; s < cinfo.num_scans; ++s) {
        const jpeg_scan_info& info = cinfo.scan_info[s];
        ProgressiveScan scan;
        // Only the first comps_in_scan entries of the fixed-size index array are meaningful.
        scan.components.assign(info.component_index, info.component_index + info.comps_in_scan);
        scan.ss = info.Ss;
        scan.se = info.Se;
        scan.ah = info.Ah;
        scan.al = info.Al;
        script.scans.push_back(std::move(scan));
    }
    return script;
}

}  // namespace tavlora

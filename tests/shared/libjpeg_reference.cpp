/*
 * Runs libjpeg on pictures in memory and returns plain C++ containers, so that tests have
 * something to compare with. The public functions pass a result struct and an ErrorJump to the
 * setjmp functions in the unnamed namespace. Those functions return false after a fatal error, and
 * the public ones then throw with the stored message. Buffers from malloc are owned by the public
 * functions, which copy or convert their contents and free them. The encoders share one setup
 * routine, so pixel and coefficient input get the same tables and colour layout.
 */
#include "libjpeg_reference.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

#include "jpeg_segments.h"

namespace tavlora::testing {
namespace {

// A fatal libjpeg error jumps back into the C-style function that called it;
// those functions hold no C++ object.
struct ErrorJump {
    // Must stay the first member: libjpeg knows only the address of mgr, and JumpOut casts that
    // address back to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JumpOut(j_common_ptr cinfo) {
    // The message is formatted before the jump because the caller destroys cinfo on landing and
    // could not ask for the text afterwards.
    auto* e = reinterpret_cast<ErrorJump*>(cinfo->err);
    e->mgr.format_message(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Takes the place of the standard emit_message, so warnings and trace messages are neither printed
// nor counted and decoding goes on.
void Quiet(j_common_ptr, int) {}

struct Decoded {
    int width = 0, height = 0, components = 0;
    // Kept here and not in a local of the decoder, so that the caller can still reach and free it
    // after an error has jumped out of the row loop.
    unsigned char* samples = nullptr;  // width x height x components, malloc'd
    unsigned char grey_map[256] = {};  // colour map of the grey quantiser
};

bool DecodeWithJoinSettings(const unsigned char* data, unsigned long size, Decoded* out, ErrorJump* err) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = JumpOut;
    err->mgr.emit_message = Quiet;
    // setjmp gives 0 when first called and 1 when JumpOut lands here. The jump target must be set
    // before the first libjpeg call that can fail.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header sets the decompression parameters to their defaults, so these choices must
    // come after it. They must also precede jpeg_start_decompress, which builds the decoder from
    // them.
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    if (cinfo.num_components == 1) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = 236;
        cinfo.two_pass_quantize = FALSE;
        cinfo.dither_mode = JDITHER_FS;
    } else if (cinfo.num_components == 4) {
        // libjpeg converts YCCK to CMYK itself, so both kinds of four-component file arrive in the
        // same form.
        cinfo.out_color_space = JCS_CMYK;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&cinfo);
    // The output fields are final only once decompression has started. For a quantised grey file
    // output_components is 1, as each sample is then an index into the colour map.
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->components = cinfo.output_components;
    // The colour map belongs to cinfo and goes with jpeg_destroy_decompress, so its entries are
    // copied out.
    if (cinfo.quantize_colors)
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i) out->grey_map[i] = cinfo.colormap[0][i];
    const std::size_t stride = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->components);
    out->samples = static_cast<unsigned char*>(std::malloc(stride * static_cast<std::size_t>(out->height)));
    // jpeg_read_scanlines advances output_scanline, which serves as both the loop counter and the
    // row's place in the buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->samples + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct Encoded {
    unsigned char* bytes = nullptr;  // malloc'd by jpeg_mem_dest
    unsigned long size = 0;
};

// The compressor into `out`, set as the join sets its output: RGB rows,
// libjpeg's defaults, the float DCT, the quality with baseline tables. Calls
// into libjpeg: the caller has set the jump target.
void CreateWithJoinSettings(jpeg_compress_struct* cinfo, int width, int height, int quality, Encoded* out) {
    // jpeg_create_compress clears the struct except for a few fields such as err, so the error
    // manager must be set before it and all else after it.
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &out->bytes, &out->size);
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and overwrites the DCT method and the tables, so
    // those two are set after it. TRUE limits table entries to 255, as baseline files need.
    jpeg_set_defaults(cinfo);
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, quality, TRUE);
}

bool EncodeWithJoinSettings(const unsigned char* rgb, int width, int height, int quality, bool progressive,
                            Encoded* out, ErrorJump* err) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = JumpOut;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    CreateWithJoinSettings(&cinfo, width, height, quality, out);
    // Builds the scan script from the component count and colour space that the setup has chosen,
    // and has to do so before compression starts.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cast only satisfies libjpeg's type for rows; the compressor reads the samples and
        // does not change them.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// planes[c]: the blocks of component c inside the picture, row by row, 64
// coefficients each in natural order.
bool EncodeBlocksWithJoinSettings(int width, int height, int quality, const short* const* planes, Encoded* out,
                                  ErrorJump* err) {
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = JumpOut;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    CreateWithJoinSettings(&cinfo, width, height, quality, out);
    jpeg_simple_progression(&cinfo);
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    JDIMENSION wide[MAX_COMPONENTS];
    JDIMENSION high[MAX_COMPONENTS];
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // The 16 is a block of 8 times the largest sampling factor, 2. A width of 17 gives
        // luminance (34 + 15) / 16 = 3 blocks and chroma (17 + 15) / 16 = 2. The caller's plane
        // sizes must come to the same numbers, since these index the planes.
        wide[c] = (cinfo.image_width * static_cast<JDIMENSION>(comp.h_samp_factor) + 15) / 16;
        high[c] = (cinfo.image_height * static_cast<JDIMENSION>(comp.v_samp_factor) + 15) / 16;
        // Rounds up to whole sampling units: 3 luminance blocks at factor 2 become 4. The added
        // blocks are not in planes and keep the zeros that the TRUE below asks for.
        const JDIMENSION padded_wide = (wide[c] + static_cast<JDIMENSION>(comp.h_samp_factor) - 1) /
                                       static_cast<JDIMENSION>(comp.h_samp_factor) * static_cast<JDIMENSION>(comp.h_samp_factor);
        const JDIMENSION padded_high = (high[c] + static_cast<JDIMENSION>(comp.v_samp_factor) - 1) /
                                       static_cast<JDIMENSION>(comp.v_samp_factor) * static_cast<JDIMENSION>(comp.v_samp_factor);
        arrays[c] = cinfo.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
                                                   padded_wide, padded_high, static_cast<JDIMENSION>(comp.v_samp_factor));
    }
    // The arrays are only requested so far; this call has them allocated, so they can be filled
    // only after it. jpeg_finish_compress later reads and codes them.
    jpeg_write_coefficients(&cinfo, arrays);
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (JDIMENSION row = 0; row < high[c]; ++row) {
            JBLOCKARRAY blocks = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, TRUE);
            for (JDIMENSION column = 0; column < wide[c]; ++column)
                for (int k = 0; k < DCTSIZE2; ++k) blocks[0][column][k] = planes[c][(row * wide[c] + column) * DCTSIZE2 + k];
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> LibjpegProgressiveFromBlocks(std::int32_t width, std::int32_t height, int quality,
                                                       const BlockFiller& fill) {
    // 4:2:0: luminance in blocks of 8 pixels, chroma of 16.
    const std::int32_t wide[3] = {(width + 7) / 8, (width + 15) / 16, (width + 15) / 16};
    // Must match the block counts in EncodeBlocksWithJoinSettings, or the planes would be read
    // with the wrong row length.
    const std::int32_t high[3] = {(height + 7) / 8, (height + 15) / 16, (height + 15) / 16};
    std::vector<short> planes[3];
    const short* pointers[3];
    for (int c = 0; c < 3; ++c) {
        // resize sets the coefficients to zero, so `fill` need write only those that differ from
        // it.
        planes[c].resize(static_cast<std::size_t>(wide[c]) * static_cast<std::size_t>(high[c]) * 64);
        for (std::int32_t row = 0; row < high[c]; ++row)
            for (std::int32_t column = 0; column < wide[c]; ++column)
                fill(c, row, column, planes[c].data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(wide[c]) + static_cast<std::size_t>(column)) * 64);
        pointers[c] = planes[c].data();
    }
    Encoded e;
    ErrorJump err;
    const bool ok = EncodeBlocksWithJoinSettings(width, height, quality, pointers, &e, &err);
    std::vector<std::uint8_t> bytes(e.bytes, e.bytes + (ok ? e.size : 0));
    std::free(e.bytes);
    if (!ok) throw std::runtime_error(std::string("libjpeg: ") + err.message);
    return bytes;
}

RgbImage LibjpegDecode(std::span<const std::uint8_t> file) {
    Decoded d;
    ErrorJump err;
    if (!DecodeWithJoinSettings(file.data(), static_cast<unsigned long>(file.size()), &d, &err)) {
        // samples is still null if the error came before the buffer was allocated, and free
        // accepts that.
        std::free(d.samples);
        throw std::runtime_error(std::string("libjpeg: ") + err.message);
    }
    RgbImage image = MakeRgbImage(d.width, d.height, 0, "libjpeg reference");
    const std::size_t pixels = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height);
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* in = d.samples + p * static_cast<std::size_t>(d.components);
        std::uint8_t* rgb = image.pixels.data() + p * 3;
        if (d.components == 1) {
            // The sample is an index, not a grey level; the map turns it into one.
            rgb[0] = rgb[1] = rgb[2] = d.grey_map[in[0]];
        } else if (d.components == 4) {
            // An ink of 200 with a K of 128 gives 25600 / 255 = 100. A K of 255 leaves the ink
            // value as it is, and 0 gives black.
            for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(in[c] * in[3] / 255);
        } else {
            for (int c = 0; c < 3; ++c) rgb[c] = in[c];
        }
    }
    std::free(d.samples);
    return image;
}

std::vector<std::uint8_t> LibjpegEncode(const RgbImage& image, int quality, bool progressive) {
    Encoded e;
    ErrorJump err;
    const bool ok = EncodeWithJoinSettings(image.pixels.data(), image.width, image.height, quality, progressive, &e, &err);
    // The length is taken as 0 after a failure, so no part of an unfinished file is copied.
    std::vector<std::uint8_t> bytes(e.bytes, e.bytes + (ok ? e.size : 0));
    std::free(e.bytes);
    if (!ok) throw std::runtime_error(std::string("libjpeg: ") + err.message);
    return bytes;
}

std::vector<std::vector<std::uint8_t>> LibjpegQuantisationTables(int quality) {
    // The tables follow from the quality alone, so a small picture is enough and its contents do
    // not matter.
    return QuantisationTables(LibjpegEncode(MakeRgbImage(8, 8, 128, "reference"), quality, false));
}

}  // namespace tavlora::testing

#include "formats/jpeg/jpeg_reader.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include <jerror.h>

#include "formats/jpeg/exif_orientation.h"
#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_glue.h"
#include "formats/memory_input_file.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

// Rows handed to jpeg_read_scanlines per call.
constexpr std::int32_t kRowBatch = 16;

// Everything libjpeg touches, in one block that stays at one address for the
// decoder's whole life. Only C-style functions below call into libjpeg.
struct DecodeContext {
    JpegErrorGlue glue;
    JpegScanLimit scan_limit;
    jpeg_decompress_struct cinfo;
    jpeg_source_mgr source;
    bool created = false;
    JDIMENSION rows_read = 0;  // result of ReadScanlines
    // The file is read a buffer at a time.
    InputFile* file = nullptr;
    std::uint64_t offset = 0;  // of the next read
    JOCTET* buffer = nullptr;
    std::size_t buffer_size = 0;
    // A failure of the file, carried past libjpeg's C frames.
    std::exception_ptr read_error;
};

DecodeContext* ContextOf(j_decompress_ptr cinfo) { return static_cast<DecodeContext*>(cinfo->client_data); }

// Reading past the file's end yields an end-of-image marker, so that a
// truncated file decodes what it holds (the decoder fills the rest) instead
// of failing.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    DecodeContext* c = ContextOf(cinfo);
    std::size_t got = 0;
    bool failed = false;
    try {
        got = c->file->ReadAt(c->offset, c->buffer, c->buffer_size);
    } catch (...) {
        c->read_error = std::current_exception();
        failed = true;
    }
    // An exception must not unwind through libjpeg; its error path jumps
    // back to the boundary, where the kept exception is thrown again.
    if (failed) ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        cinfo->src->next_input_byte = kFakeEoi;
        cinfo->src->bytes_in_buffer = sizeof kFakeEoi;
        return TRUE;
    }
    c->offset += got;
    cinfo->src->next_input_byte = c->buffer;
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        // Past what is buffered: the next fill reads from there.
        ContextOf(cinfo)->offset += static_cast<std::uint64_t>(count) - src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// --- C-style calls into libjpeg. Each sets the jump target and holds no C++
// object, so a fatal error comes back as `false` with the text in glue.message.

bool Create(DecodeContext* c, bool keep_app2) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_decompress(&c->cinfo);
    c->created = true;
    // The segments that may carry a colour profile, kept whole while the
    // header is read.
    if (keep_app2) jpeg_save_markers(&c->cinfo, JPEG_APP0 + 2, 0xFFFF);
    c->cinfo.client_data = c;
    LimitJpegScans(&c->cinfo, &c->scan_limit);
    c->source.init_source = InitSource;
    c->source.fill_input_buffer = FillInputBuffer;
    c->source.skip_input_data = SkipInputData;
    c->source.resync_to_restart = jpeg_resync_to_restart;
    c->source.term_source = TermSource;
    c->source.next_input_byte = nullptr;
    c->source.bytes_in_buffer = 0;
    c->cinfo.src = &c->source;
    return true;
}

// EXIF data is at most one segment (64 KiB), kept for its orientation.
bool KeepApp1(DecodeContext* c) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_save_markers(&c->cinfo, JPEG_APP0 + 1, 0xFFFF);
    return true;
}

bool ReadHeader(DecodeContext* c) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_read_header(&c->cinfo, TRUE);
    return true;
}

bool StartDecompress(DecodeContext* c) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_start_decompress(&c->cinfo);
    return true;
}

bool ReadScanlines(DecodeContext* c, JSAMPARRAY rows, JDIMENSION count) {
    c->rows_read = 0;
    if (setjmp(c->glue.jump)) return false;
    while (c->rows_read < count && c->cinfo.output_scanline < c->cinfo.output_height)
        c->rows_read += jpeg_read_scanlines(&c->cinfo, rows + c->rows_read, count - c->rows_read);
    return true;
}

bool FinishDecompress(DecodeContext* c) {
    if (setjmp(c->glue.jump)) return false;
    jpeg_finish_decompress(&c->cinfo);
    return true;
}

void Destroy(DecodeContext* c) {
    if (c->created) jpeg_destroy_decompress(&c->cinfo);
    c->created = false;
}

// Owns a DecodeContext and turns failures into JoinError. Reads `file` in
// pieces of `buffer_size` bytes. The header read keeps the APP1 segments for
// the EXIF orientation and, with `keep_app2`, the APP2 segments before the
// first scan (IccProfile); a decoder, which needs neither, skips them.
class Decompressor {
public:
    Decompressor(InputFile& file, std::string path, std::size_t buffer_size, bool read_orientation,
                 bool keep_app2 = false)
        : path_(std::move(path)), buffer_(buffer_size) {
        // Asked of a read, not of the size: some files (under /proc) say 0
        // and hold more.
        if (file.ReadAt(0, buffer_.data(), 1) == 0) throw JoinError(path_, "empty file, not a JPEG picture");
        c_.file = &file;
        c_.buffer = buffer_.data();
        c_.buffer_size = buffer_.size();
        Check(Create(&c_, keep_app2));
        if (read_orientation) Check(KeepApp1(&c_));
        Check(ReadHeader(&c_));
    }

    void Check(bool ok) const {
        if (ok) return;
        if (c_.read_error) std::rethrow_exception(c_.read_error);
        throw JoinError(path_, std::string("JPEG decoder: ") + c_.glue.message);
    }

    JpegInfo Info() {
        JpegInfo info;
        info.width = static_cast<std::int32_t>(c_.cinfo.image_width);
        info.height = static_cast<std::int32_t>(c_.cinfo.image_height);
        info.components = c_.cinfo.num_components;
        info.progressive = jpeg_has_multiple_scans(&c_.cinfo) != FALSE;
        for (jpeg_saved_marker_ptr m = c_.cinfo.marker_list; m != nullptr; m = m->next) {
            const std::span<const std::uint8_t> payload(m->data, m->data_length);
            if (m->marker != JPEG_APP0 + 1 || !IsExifPayload(payload)) continue;
            info.orientation = ExifOrientation(payload);
            break;
        }
        return info;
    }

    DecodeContext& context() { return c_; }

    JpegIccProfile IccProfile() const {
        IccProfileChunks chunks;
        for (jpeg_saved_marker_ptr m = c_.cinfo.marker_list; m != nullptr; m = m->next)
            if (m->marker == JPEG_APP0 + 2) chunks.Add(std::span<const std::uint8_t>(m->data, m->data_length));
        JpegIccProfile found;
        if (std::optional<std::vector<std::uint8_t>> profile = chunks.Profile()) found.bytes = std::move(*profile);
        found.broken = chunks.broken();
        return found;
    }

private:
    JpegContextHolder<DecodeContext, Destroy> holder_;
    DecodeContext& c_ = holder_.c;
    std::string path_;
    std::vector<JOCTET> buffer_;
};

// A header read takes the first kilobytes of a file; a decoder reads larger
// pieces.
constexpr std::size_t kHeaderBufferBytes = 4096;
constexpr std::size_t kDecodeBufferBytes = 64 * 1024;

}  // namespace

JpegInfo ReadJpegInfo(InputFile& file, const std::string& path, JpegIccProfile* icc_profile) {
    Decompressor d(file, path, kHeaderBufferBytes, true, icc_profile != nullptr);
    if (icc_profile) *icc_profile = d.IccProfile();
    return d.Info();
}

JpegInfo ReadJpegInfo(std::span<const std::uint8_t> data, const std::string& path, JpegIccProfile* icc_profile) {
    MemoryInputFile file(data);
    return ReadJpegInfo(file, path, icc_profile);
}

struct JpegTileDecoder::State {
    State(std::unique_ptr<InputFile> owned, InputFile& file, const std::string& path)
        : owned_file(std::move(owned)), d(file, path, kDecodeBufferBytes, false), info(d.Info()) {}

    std::unique_ptr<InputFile> owned_file;  // the file, when the decoder keeps it
    Decompressor d;
    JpegInfo info;
    // Samples per pixel as the decoder delivers them: 3 (RGB), 1 (colour-map
    // index of a grey level) or 4 (CMYK).
    int out_components = 0;
    std::vector<JSAMPLE> scratch;  // kRowBatch rows when the output needs converting
    std::vector<JSAMPROW> row_pointers = std::vector<JSAMPROW>(kRowBatch);
};

JpegTileDecoder::JpegTileDecoder(std::span<const std::uint8_t> data, const std::string& path)
    : JpegTileDecoder(std::make_unique<MemoryInputFile>(data), path) {}

JpegTileDecoder::JpegTileDecoder(std::unique_ptr<InputFile> file, const std::string& path) {
    InputFile& f = *file;
    state_ = std::make_unique<State>(std::move(file), f, path);
    jpeg_decompress_struct& cinfo = state_->d.context().cinfo;
    switch (cinfo.num_components) {
        case 3:
            cinfo.out_color_space = JCS_RGB;
            break;
        case 1:
            cinfo.out_color_space = JCS_GRAYSCALE;
            cinfo.quantize_colors = TRUE;
            cinfo.desired_number_of_colors = 236;
            cinfo.two_pass_quantize = FALSE;
            cinfo.dither_mode = JDITHER_FS;
            break;
        case 4:
            // YCCK files are turned into CMYK by the decoder.
            cinfo.out_color_space = JCS_CMYK;
            break;
        default:
            throw JoinError(path, "unsupported JPEG with " + std::to_string(cinfo.num_components) +
                                      " colour components (1, 3 or 4 are readable)");
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    state_->d.Check(StartDecompress(&state_->d.context()));

    state_->out_components = cinfo.output_components;
    if (cinfo.num_components == 1 && (cinfo.colormap == nullptr || cinfo.out_color_components != 1))
        throw JoinError(path, "JPEG decoder: no grey colour map for a grayscale file");
    if (state_->out_components != 3) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(cinfo.output_width) *
                                    static_cast<std::uint64_t>(state_->out_components) * kRowBatch;
        state_->scratch.resize(static_cast<std::size_t>(bytes));
    }
}

JpegTileDecoder::~JpegTileDecoder() = default;

const JpegInfo& JpegTileDecoder::info() const { return state_->info; }

std::int32_t JpegTileDecoder::ReadRows(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
    DecodeContext& c = state_->d.context();
    const std::int32_t width = state_->info.width;
    std::int32_t written = 0;
    while (written < count && c.cinfo.output_scanline < c.cinfo.output_height) {
        const std::int32_t batch = std::min(count - written, kRowBatch);
        std::uint8_t* first = dest + stride * written;
        const bool direct = state_->out_components == 3;
        for (std::int32_t i = 0; i < batch; ++i) {
            state_->row_pointers[static_cast<std::size_t>(i)] =
                direct ? first + stride * i
                       : state_->scratch.data() +
                             static_cast<std::size_t>(i) * static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(state_->out_components);
        }
        state_->d.Check(ReadScanlines(&c, state_->row_pointers.data(), static_cast<JDIMENSION>(batch)));
        const auto got = static_cast<std::int32_t>(c.rows_read);
        if (!direct) {
            for (std::int32_t i = 0; i < got; ++i) {
                const JSAMPLE* in = state_->row_pointers[static_cast<std::size_t>(i)];
                std::uint8_t* out = first + stride * i;
                if (state_->out_components == 1) {
                    const JSAMPLE* grey = c.cinfo.colormap[0];
                    for (std::int32_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = grey[in[x]];
                } else {
                    for (std::int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                        const unsigned k = in[3];
                        out[0] = static_cast<std::uint8_t>(in[0] * k / 255);
                        out[1] = static_cast<std::uint8_t>(in[1] * k / 255);
                        out[2] = static_cast<std::uint8_t>(in[2] * k / 255);
                    }
                }
            }
        }
        written += got;
        if (got == 0) break;
    }
    return written;
}

void JpegTileDecoder::Finish() { state_->d.Check(FinishDecompress(&state_->d.context())); }

RgbImage DecodeJpeg(std::span<const std::uint8_t> data, const std::string& path, JpegInfo* info) {
    JpegTileDecoder decoder(data, path);
    const JpegInfo& header = decoder.info();
    RgbImage image = MakeRgbImage(header.width, header.height, 255, path);
    std::int32_t y = 0;
    while (y < image.height) {
        const std::int32_t got = decoder.ReadRows(image.row(y), static_cast<std::ptrdiff_t>(image.stride()),
                                                  image.height - y);
        if (got == 0) throw JoinError(path, "JPEG decoder: stopped after " + std::to_string(y) + " rows");
        y += got;
    }
    decoder.Finish();
    if (info) *info = header;
    return image;
}

std::uint64_t CoefficientBytes(const JpegInfo& info) {
    const auto blocks = [](std::int32_t side) { return (static_cast<std::uint64_t>(side < 0 ? 0 : side) + 7) / 8; };
    return blocks(info.width) * blocks(info.height) * 64u * 2u * static_cast<std::uint64_t>(info.components);
}

}  // namespace tavlora

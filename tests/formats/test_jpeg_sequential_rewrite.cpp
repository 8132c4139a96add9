// Progressive tiles (and other files of several scans) rewritten as files of
// one scan decode to the very pixels of the files themselves, for every kind
// of file the join meets; the files whose pixels libjpeg smooths or makes up
// are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_glue.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "formats/memory_input_file.h"
#include "platform/join_error.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "memory_scratch_file.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
namespace ti = tavlora::testimages;
using Bytes = std::vector<std::uint8_t>;

namespace {

// How a test file is encoded, beyond what the picture makers offer.
struct Encoding {
    int components = 3;          // 1: grey, 3: YCbCr
    int luma_h = 2, luma_v = 2;  // the first component's sampling; the others 1 x 1
    int restart_rows = 0;        // a restart marker every so many MCU rows
    // Scans: simple progression unless given; `refine` false leaves out the
    // refinement scans, so that no coefficient is sent to its last bit.
    bool refine = true;
    // Sequential, but each component in a scan of its own.
    bool scan_per_component = false;
};

struct EncodeContext {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    bool created = false;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_scan_info scans[4];
};

void Release(EncodeContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    std::free(c->out);
}

bool EncodeProgressive(EncodeContext* c, const std::uint8_t* samples, int width, int height, const Encoding& e) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_compress(&c->cinfo);
    c->created = true;
    jpeg_mem_dest(&c->cinfo, &c->out, &c->size);
    c->cinfo.image_width = static_cast<JDIMENSION>(width);
    c->cinfo.image_height = static_cast<JDIMENSION>(height);
    c->cinfo.input_components = e.components;
    c->cinfo.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_quality(&c->cinfo, 88, TRUE);
    c->cinfo.comp_info[0].h_samp_factor = e.luma_h;
    c->cinfo.comp_info[0].v_samp_factor = e.luma_v;
    c->cinfo.restart_in_rows = e.restart_rows;
    if (e.scan_per_component) {
        for (int ci = 0; ci < e.components; ++ci) c->scans[ci] = {1, {ci, 0, 0, 0}, 0, 63, 0, 0};
        c->cinfo.scan_info = c->scans;
        c->cinfo.num_scans = e.components;
    } else if (e.refine) {
        jpeg_simple_progression(&c->cinfo);
    } else {
        // DC at two bits less, then the AC bands at one bit less, never refined.
        const int all = e.components;
        c->scans[0] = {all, {0, 1, 2, 3}, 0, 0, 0, 2};
        int n = 1;
        for (int ci = 0; ci < all; ++ci) c->scans[n++] = {1, {ci, 0, 0, 0}, 1, 63, 0, 1};
        c->cinfo.scan_info = c->scans;
        c->cinfo.num_scans = n;
    }
    jpeg_start_compress(&c->cinfo, TRUE);
    while (c->cinfo.next_scanline < c->cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<std::size_t>(c->cinfo.next_scanline) *
                                                          static_cast<std::size_t>(width * e.components));
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    return true;
}

Bytes ManyScans(const RgbImage& picture, const Encoding& e) {
    Bytes samples;
    if (e.components == 1) {
        for (std::size_t i = 0; i < picture.pixels.size(); i += 3)
            samples.push_back(static_cast<std::uint8_t>((picture.pixels[i] * 3 + picture.pixels[i + 1] * 5 +
                                                         picture.pixels[i + 2] * 2) / 10));
    } else {
        samples = picture.pixels;
    }
    JpegContextHolder<EncodeContext, Release> holder;
    if (!EncodeProgressive(&holder.c, samples.data(), picture.width, picture.height, e))
        throw std::runtime_error(holder.c.glue.message);
    return Bytes(holder.c.out, holder.c.out + holder.c.size);
}

// The rewrite's file, read back from the scratch file it went to.
std::optional<Bytes> Rewrite(const Bytes& file) {
    MemoryInputFile input(file);
    MemoryScratchFile scratch;
    const std::optional<std::uint64_t> size = RewriteAsSequential(input, scratch);
    if (!size) return std::nullopt;
    Bytes written(static_cast<std::size_t>(*size));
    EXPECT_EQ(scratch.ReadAt(0, written.data(), written.size()), written.size());
    return written;
}

// The first differing byte, or "" when the pictures are the same.
std::string Difference(const RgbImage& got, const RgbImage& want) {
    if (got.width != want.width || got.height != want.height) return "another size";
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got.pixels[i]) + " instead of " +
                   std::to_string(want.pixels[i]);
    return "";
}

TEST(RewriteAsSequential, DecodesToThePixelsOfTheProgressiveFile) {
    struct Case {
        const char* what;
        std::int32_t width, height;
        Encoding encoding;
        Bytes file = {};  // made from the above unless given
    };
    const RgbImage large = ti::MakePhotoLike(600, 400, 3);
    const Bytes cmyk_samples = [&] {
        Bytes s;
        for (std::size_t i = 0; i < large.pixels.size(); i += 3)
            s.insert(s.end(), {large.pixels[i], large.pixels[i + 1], large.pixels[i + 2],
                               static_cast<std::uint8_t>(255 - large.pixels[i + 1] / 2)});
        return s;
    }();
    const Case cases[] = {
        {"colour 4:2:0", 600, 400, {}},
        {"colour 4:4:4", 600, 400, {.luma_h = 1, .luma_v = 1}},
        {"colour 4:2:2", 600, 400, {.luma_h = 2, .luma_v = 1}},
        {"grey", 600, 400, {.components = 1, .luma_h = 1, .luma_v = 1}},
        {"odd size, no whole MCU either way", 61, 47, {}},
        {"odd size, grey", 37, 23, {.components = 1, .luma_h = 1, .luma_v = 1}},
        {"one pixel", 1, 1, {}},
        {"one row", 300, 1, {}},
        {"one column", 1, 90, {.luma_h = 1, .luma_v = 1}},
        {"restart markers every MCU row", 600, 400, {.restart_rows = 1}},
        {"restart markers, odd size, 4:4:4", 61, 47, {.luma_h = 1, .luma_v = 1, .restart_rows = 2}},
        {"sequential, a scan per component", 61, 47, {.scan_per_component = true}},
        {"YCCK", 600, 400, {},
         ti::EncodeJpegSamples(cmyk_samples, 600, 400, ti::JpegColour::Ycck, {.quality = 80, .progressive = true})},
        {"CMYK", 600, 400, {},
         ti::EncodeJpegSamples(cmyk_samples, 600, 400, ti::JpegColour::Cmyk, {.quality = 80, .progressive = true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = c.file.empty() ? ManyScans(ti::MakePhotoLike(c.width, c.height, 7), c.encoding) : c.file;
        ASSERT_TRUE(ReadJpegInfo(file, "p.jpg").progressive) << "several scans";
        const std::optional<Bytes> sequential = Rewrite(file);
        ASSERT_TRUE(sequential.has_value());
        const JpegInfo info = ReadJpegInfo(*sequential, "s.jpg");
        EXPECT_FALSE(info.progressive);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        const RgbImage want = LibjpegDecode(file);
        EXPECT_EQ(Difference(DecodeJpeg(*sequential, "s.jpg"), want), "");
        EXPECT_EQ(Difference(DecodeJpeg(file, "p.jpg"), want), "");
        // The join counts a rewritten tile at a quarter above its file.
        if (c.width * c.height >= 600 * 400) {
            EXPECT_LE(sequential->size(), file.size() * 5 / 4);
        }
    }
}

// Where libjpeg would make up or smooth coefficients, a sequential file
// would decode to other pixels: those files are not rewritten.
TEST(RewriteAsSequential, LeavesFilesWhosePixelsItWouldChange) {
    const RgbImage photo = ti::MakePhotoLike(200, 120, 5);
    const Bytes whole = ManyScans(photo, {});
    Bytes damaged = whole;
    // Inside the first scan's data: no marker, but bits that no Huffman code
    // begins with.
    const JpegSegment first_scan = FindSegment(whole, 0xDA, 0);
    ASSERT_GT(first_scan.end, first_scan.data + 60);
    for (std::size_t i = first_scan.data + 10; i < first_scan.data + 40; ++i) damaged[i] = 0xFE;
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"the first scan only", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                                           FindSegment(whole, 0xDA, 1).start))},
        {"cut inside a later scan", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                                              FindSegment(whole, 0xDA, 5).data + 50))},
        {"without its end marker", Bytes(whole.begin(), whole.end() - 2)},
        {"no coefficient refined to its last bit", ManyScans(photo, {.refine = false})},
        {"damaged scan data", damaged},
        {"not a JPEG file", Bytes{'n', 'o', 't'}},
        {"baseline", ti::EncodeJpeg(photo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Rewrite(c.file).has_value());
    }
}

// Reads of a file in memory, the largest one remembered; fails from read
// `fail_from` on (0: never).
class ReadsOf : public InputFile {
public:
    explicit ReadsOf(const Bytes& bytes, int fail_from = 0) : file_(bytes), fail_from_(fail_from) {}
    std::uint64_t Size() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        if (++reads_ == fail_from_) throw JoinError("/in/p.jpg", "Input/output error");
        largest_ = std::max(largest_, size);
        return file_.ReadAt(offset, data, size);
    }
    std::size_t largest() const { return largest_; }

private:
    MemoryInputFile file_;
    int fail_from_;
    int reads_ = 0;
    std::size_t largest_ = 0;
};

// Writes to a scratch file in memory, the largest one remembered.
class WritesTo : public ScratchFile {
public:
    explicit WritesTo(MemoryScratchFile& file) : file_(file) {}
    std::uint64_t Size() const override { return file_.Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
        return file_.ReadAt(offset, data, size);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
        largest_ = std::max(largest_, size);
        file_.WriteAt(offset, data, size);
    }
    std::size_t largest() const { return largest_; }

private:
    MemoryScratchFile& file_;
    std::size_t largest_ = 0;
};

// The rewrite holds its coefficients and a buffer of each file, never a
// whole file: it reads and writes a piece at a time, within what the join
// counts for it. It writes over whatever a scratch file held, and only the
// length it returns is its file.
TEST(RewriteAsSequential, ReadsAndWritesAPieceAtATimeOverAnOlderContent) {
    const RgbImage photo = ti::MakePhotoLike(2400, 1800, 4);
    const Bytes file = ManyScans(photo, {});
    const JpegInfo info = ReadJpegInfo(file, "p.jpg");
    const std::uint64_t buffers = SequentialRewriteBytes(info) - CoefficientBytes(info);
    ReadsOf input(file);
    MemoryScratchFile scratch;
    const Bytes older(file.size() * 3, 0xD9);
    scratch.WriteAt(0, older.data(), older.size());
    WritesTo output(scratch);
    const std::optional<std::uint64_t> size = RewriteAsSequential(input, output);
    ASSERT_TRUE(size.has_value());
    ASSERT_GT(file.size(), 4 * buffers);
    ASSERT_GT(*size, 4 * buffers);
    EXPECT_LE(input.largest(), buffers);
    EXPECT_LE(output.largest(), buffers);
    EXPECT_LT(*size, scratch.Size());
    Bytes sequential(static_cast<std::size_t>(*size));
    ASSERT_EQ(scratch.ReadAt(0, sequential.data(), sequential.size()), sequential.size());
    EXPECT_FALSE(ReadJpegInfo(sequential, "s.jpg").progressive);
    EXPECT_EQ(Difference(DecodeJpeg(sequential, "s.jpg"), LibjpegDecode(file)), "");
}

// A file that cannot be read fails the rewrite with its own error, wherever
// it fails; so does a scratch file that cannot be written, which is no
// reason to decode the tile as it is.
TEST(RewriteAsSequential, AFailingFileFailsItNamingTheFile) {
    const Bytes file = ManyScans(ti::MakePhotoLike(900, 700, 6), {});
    for (const int fail_from : {1, 2, 4}) {
        SCOPED_TRACE(fail_from);
        ReadsOf input(file, fail_from);
        MemoryScratchFile scratch;
        try {
            RewriteAsSequential(input, scratch);
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), "/in/p.jpg");
            EXPECT_EQ(e.cause(), "Input/output error");
        }
    }
    for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{100'000}}) {
        SCOPED_TRACE(room);
        MemoryInputFile input(file);
        MemoryScratchFile scratch("/out");
        scratch.FailWritesPast(room);
        try {
            RewriteAsSequential(input, scratch);
            ADD_FAILURE() << "no error";
        } catch (const JoinError& e) {
            EXPECT_EQ(e.path(), "/out");
            EXPECT_EQ(e.cause(), "cannot write a scratch file: No space left on device");
        }
    }
}

}  // namespace

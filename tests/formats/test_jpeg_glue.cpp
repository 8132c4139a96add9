// The calls into libjpeg's compressor: rows past the picture's last are
// refused with a message, not handed to libjpeg for ever (it takes none of
// them and would be asked again and again).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_glue.h"

using namespace tavlora;

namespace {

struct Compressor {
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
};

// C-style, as every call into libjpeg: no C++ object across its jumps.
bool Start(Compressor* c, JDIMENSION width, JDIMENSION height) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_compress(&c->cinfo);
    jpeg_mem_dest(&c->cinfo, &c->bytes, &c->size);
    SetOutputSettings(&c->cinfo, width, height, 90);
    jpeg_start_compress(&c->cinfo, TRUE);
    return true;
}

}  // namespace

TEST(WriteJpegRows, RowsPastThePicturesLastAreRefused) {
    auto done = std::async(std::launch::async, [] {
        Compressor c;
        EXPECT_TRUE(Start(&c, 8, 5));
        const std::vector<std::uint8_t> rows(8 * 3 * 7, 128);
        const bool written = WriteJpegRows(&c.glue, &c.cinfo, rows.data(), 8 * 3, 7);
        const std::string message = c.glue.message;
        jpeg_destroy_compress(&c.cinfo);
        std::free(c.bytes);
        EXPECT_FALSE(written);
        EXPECT_EQ(message, "more rows given than the picture's 5");
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the rows were offered for ever";
}

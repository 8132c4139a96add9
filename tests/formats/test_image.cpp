/*
 * Checks that new pictures are filled and tightly packed, that negative sizes fail naming the
 * path, and that a memory sink takes writes at offsets.
 */
#include <gtest/gtest.h>

#include "formats/image.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"

using namespace tavlora;

TEST(MakeRgbImage, FillsAndRefusesImpossibleSizes) {
    const RgbImage img = MakeRgbImage(3, 2, 255, "canvas");
    EXPECT_EQ(img.pixels.size(), 18u);
    // Three pixels of three bytes, without padding.
    EXPECT_EQ(img.row(1) - img.row(0), 9);
    for (auto b : img.pixels) EXPECT_EQ(b, 255);
    EXPECT_THROW(MakeRgbImage(-1, 2, 0, "canvas"), JoinError);
    try {
        MakeRgbImage(2, -5, 0, "canvas");
        FAIL();
    } catch (const JoinError& e) {
        EXPECT_EQ(e.path(), "canvas");
        EXPECT_NE(e.cause().find("negative"), std::string::npos);
    }
}

TEST(MemorySink, AppendsAndWritesAtOffsets) {
    MemorySink sink;
    sink.Write("ab", 2);
    sink.WriteAt(4, "xy", 2);
    sink.WriteAt(1, "Q", 1);
    ASSERT_EQ(sink.bytes().size(), 6u);
    // The explicit length keeps the zeros that fill the gap.
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), std::string("aQ\0\0xy", 6));
}

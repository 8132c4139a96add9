// The EXIF orientation of a photo: read from IFD0 in either byte order, and
// 1 for anything missing, damaged or lying, never a failure nor a read
// outside the segment.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "exif_segments.h"
#include "formats/jpeg/exif_orientation.h"
#include "formats/jpeg/jpeg_reader.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Offsets in ExifPayload's bytes: the TIFF header after "Exif\0\0", IFD0 at
// 8 of it, the orientation its second entry.
constexpr std::size_t kTiff = 6;
// IFD0 starts at byte 6 + 8 = 14 of the payload. Offsets stored inside the data count from the
// TIFF header instead, so there the same place is 8.
constexpr std::size_t kIfd0 = kTiff + 8;
// Skips the two-byte entry count and one entry of 12 bytes: 14 + 2 + 12 = 28. Within an entry the
// tag is at 0, the type at 2, the count at 4 and the value at 8, which explains the additions in
// the cases below.
constexpr std::size_t kOrientationEntry = kIfd0 + 2 + 12;

// Overwrites two bytes that must already exist; nothing grows. 0x0131 is stored as 31 01 for Intel
// and 01 31 for Motorola.
void Put16(Bytes& b, std::size_t at, std::uint16_t v, ByteOrder order) {
    b[at] = static_cast<std::uint8_t>(order == ByteOrder::Intel ? v : v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(order == ByteOrder::Intel ? v >> 8 : v);
}

// The order applies twice, to the two halves and to the bytes in each: 0x01020304 becomes 04 03 02
// 01 for Intel and 01 02 03 04 for Motorola.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, ByteOrder order) {
    const auto high = static_cast<std::uint16_t>(v >> 16), low = static_cast<std::uint16_t>(v);
    Put16(b, at, order == ByteOrder::Intel ? low : high, order);
    Put16(b, at + 2, order == ByteOrder::Intel ? high : low, order);
}

const char* Name(ByteOrder order) { return order == ByteOrder::Intel ? "II" : "MM"; }

}  // namespace

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola})
        for (std::uint16_t value = 1; value <= 8; ++value)
            EXPECT_EQ(ExifOrientation(ExifPayload(value, order)), value) << Name(order) << " " << value;
}

// Every case starts from an undamaged payload of orientation 6, so a reader that overlooked the
// damage would answer 6 and not the expected 1.
TEST(ExifOrientation, DamagedOrLyingDataMeansAsStored) {
    struct Case {
        const char* what;
        void (*damage)(Bytes&, ByteOrder);
    };
    const Case cases[] = {
        {"not EXIF", [](Bytes& b, ByteOrder) { b[0] = 'e'; }},
        {"no zero bytes after Exif", [](Bytes& b, ByteOrder) { b[5] = 0xFF; }},
        {"unknown byte order", [](Bytes& b, ByteOrder) { b[kTiff + 1] = 'X'; }},
        {"not 42", [](Bytes& b, ByteOrder o) { Put16(b, kTiff + 2, 43, o); }},
        {"IFD0 past the end", [](Bytes& b, ByteOrder o) { Put32(b, kTiff + 4, static_cast<std::uint32_t>(b.size()), o); }},
        {"IFD0 at the largest offset", [](Bytes& b, ByteOrder o) { Put32(b, kTiff + 4, 0xFFFFFFFF, o); }},
        {"IFD0 two bytes before the end", [](Bytes& b, ByteOrder o) {
             // Counted from the TIFF header, this offset leaves just the two bytes of the entry
             // count inside the data, and no room for any entry.
             Put32(b, kTiff + 4, static_cast<std::uint32_t>(b.size() - kTiff - 2), o);
         }},
        {"huge entry count, orientation beyond the end", [](Bytes& b, ByteOrder o) {
             // The count claims 65535 * 12 = 786420 bytes of entries, so a search that trusted it
             // would run far past the payload.
             Put16(b, kIfd0, 0xFFFF, o);
             Put16(b, kOrientationEntry, 0x0001, o);  // its tag moved away
         }},
        {"wrong type LONG", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry + 2, 4, o); }},
        {"wrong type ASCII", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry + 2, 2, o); }},
        {"count 2", [](Bytes& b, ByteOrder o) { Put32(b, kOrientationEntry + 4, 2, o); }},
        {"count 0", [](Bytes& b, ByteOrder o) { Put32(b, kOrientationEntry + 4, 0, o); }},
        {"huge count", [](Bytes& b, ByteOrder o) { Put32(b, kOrientationEntry + 4, 0xFFFFFFFF, o); }},
        {"value 0", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry + 8, 0, o); }},
        {"value 9", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry + 8, 9, o); }},
        {"value 65535", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry + 8, 0xFFFF, o); }},
        {"no orientation in IFD0, one in IFD1", [](Bytes& b, ByteOrder o) { Put16(b, kOrientationEntry, 0x0131, o); }},
        {"IFD0 linking to itself, no orientation", [](Bytes& b, ByteOrder o) {
             Put16(b, kOrientationEntry, 0x0131, o);
             // The link to the next IFD follows the count and three entries, at 14 + 2 + 36 = 52.
             // Pointing it at 8, which is IFD0 itself, would keep a reader that follows links
             // going round forever.
             Put32(b, kIfd0 + 2 + 3 * 12, 8, o);
         }},
        {"cut inside the orientation entry", [](Bytes& b, ByteOrder) { b.resize(kOrientationEntry + 9); }},
        {"cut inside the header", [](Bytes& b, ByteOrder) { b.resize(kTiff + 5); }},
        {"only the signature", [](Bytes& b, ByteOrder) { b.resize(kTiff); }},
        {"empty", [](Bytes& b, ByteOrder) { b.clear(); }},
    };
    for (const ByteOrder order : {ByteOrder::Intel, ByteOrder::Motorola}) {
        for (const Case& c : cases) {
            // A fresh payload for each case, since the damage is done in place and some cases
            // shorten it.
            Bytes payload = ExifPayload(6, order);
            c.damage(payload, order);
            // Exactly the damaged bytes: a read past them is a read past
            // the allocation, which the sanitizer builds catch.
            const Bytes exact(payload.begin(), payload.end());
            EXPECT_EQ(ExifOrientation(exact), 1) << Name(order) << ": " << c.what;
        }
    }
}

// The orientation entry ends at byte 28 + 12 = 40: sizes 0 to 39 must give 1, and sizes from 40 up
// to the whole must give 8. The two value bytes are already there at size 38, but an entry that is
// not whole does not count.
TEST(ExifOrientation, EveryCutOfTheDataReadsInsideIt) {
    const Bytes whole = ExifPayload(8, ByteOrder::Motorola);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // The value stands once its entry is whole; the rest does not matter.
        EXPECT_EQ(ExifOrientation(cut), size >= kOrientationEntry + 12 ? 8 : 1) << size;
    }
}

// The header read takes the first APP1 segment that is EXIF data; the
// decoder gives the pixels as stored.
TEST(ReadJpegInfo, TakesTheOrientationOfTheFirstExifSegment) {
    const RgbImage image = testimages::MakeGradient(21, 13, 3);
    const Bytes plain = testimages::EncodeJpeg(image);
    // An APP1 segment that is not EXIF; the reader has to pass over it and go on to the next one.
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', 0};
    struct Case {
        const char* what;
        Bytes file;
        int orientation;
    };
    // WithApp1 puts its segment ahead of those already there, so the outermost call comes first in
    // the file. That is why 8 and not 5 wins among two, and why the XMP segment precedes the EXIF
    // one.
    const Case cases[] = {
        {"none", plain, 1},
        {"II 6", WithApp1(plain, ExifPayload(6, ByteOrder::Intel)), 6},
        {"MM 7", WithApp1(plain, ExifPayload(7, ByteOrder::Motorola)), 7},
        {"after an XMP segment", WithApp1(WithApp1(plain, ExifPayload(3)), xmp), 3},
        {"the first of two", WithApp1(WithApp1(plain, ExifPayload(5)), ExifPayload(8)), 8},
        {"damaged", WithApp1(plain, Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0}), 1},
    };
    // The added segments hold no image data, so one decode of the plain file is the reference for
    // every case.
    const RgbImage stored = LibjpegDecode(plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JpegInfo info = ReadJpegInfo(c.file, "t.jpg");
        EXPECT_EQ(info.orientation, c.orientation);
        // Orientations 5 to 8 swap the sides when applied. Width 21 and height 13 in all cases
        // show that the orientation is only reported, not applied to the size.
        EXPECT_EQ(info.width, 21);
        EXPECT_EQ(info.height, 13);
        EXPECT_TRUE(DecodeJpeg(c.file, "t.jpg").pixels == stored.pixels);
    }
}

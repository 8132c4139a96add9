// ICC profiles in APP2 segments: chunks that agree make the profile, any
// that do not make none; cut and read back, a profile is the same bytes,
// whichever encoder writes it, right after the JFIF segment.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/parallel_jpeg_encoder.h"
#include "jpeg_segments.h"
#include "platform/byte_sink.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The values run 7, 8, 9 and so on and wrap from 255 to 0, so the pattern repeats every 256 bytes.
// A full chunk of 65519 bytes is no multiple of 256 (it leaves 239), so chunks joined in the wrong
// order would not give the same bytes.
Bytes Counting(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

// Builds the payload of an APP2 segment without marker and length: 12 signature bytes including
// the closing zero, the two numbers, then the data. The numbers are not checked against each
// other, so the cases can ask for impossible ones such as chunk 2 of 1.
Bytes Chunk(std::uint8_t sequence, std::uint8_t count, const Bytes& data) {
    Bytes chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, sequence, count};
    for (const std::uint8_t byte : data) chunk.push_back(byte);
    return chunk;
}

// Feeds the segments to a fresh collector in the order given, since order is part of what is
// judged. A caller that only wants the profile leaves out the flag.
std::optional<Bytes> Assembled(const std::vector<Bytes>& segments, bool* broken = nullptr) {
    IccProfileChunks chunks;
    for (const Bytes& s : segments) chunks.Add(s);
    if (broken) *broken = chunks.broken();
    return chunks.Profile();
}

TEST(IccProfileChunks, ChunksThatAgreeMakeTheProfileAndAnyOtherMakeNone) {
    const Bytes a = Counting(5), b = Counting(3), c = {9};
    // The expected join is 5 + 3 + 1 = 9 bytes: 7 to 11, 7 to 9, then 9.
    const Bytes abc = [&] {
        Bytes all = a;
        all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), c.begin(), c.end());
        return all;
    }();
    // Its signature is another one, so it must neither count as a chunk nor make the profile
    // broken.
    const Bytes other_app2 = {'M', 'P', 'F', 0, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<Bytes> segments;
        // No profile has two meanings, told apart by the flag below: false when no ICC chunk was
        // there, true when chunks were there but did not agree.
        std::optional<Bytes> profile;
        bool broken;
    };
    const Case cases[] = {
        {"one chunk", {Chunk(1, 1, a)}, a, false},
        {"three chunks in order", {Chunk(1, 3, a), Chunk(2, 3, b), Chunk(3, 3, c)}, abc, false},
        {"other APP2 segments between them are passed over",
         {other_app2, Chunk(1, 3, a), other_app2, Chunk(2, 3, b), Chunk(3, 3, c)}, abc, false},
        {"no ICC chunk at all", {other_app2, {}}, std::nullopt, false},
        {"a signature cut short is no chunk", {Bytes{'I', 'C', 'C', '_'}}, std::nullopt, false},
        {"the last chunk missing", {Chunk(1, 3, a), Chunk(2, 3, b)}, std::nullopt, true},
        {"the first chunk missing", {Chunk(2, 3, b), Chunk(3, 3, c)}, std::nullopt, true},
        {"a chunk repeated", {Chunk(1, 3, a), Chunk(2, 3, b), Chunk(2, 3, b), Chunk(3, 3, c)}, std::nullopt, true},
        {"a whole profile twice", {Chunk(1, 1, a), Chunk(1, 1, a)}, std::nullopt, true},
        {"out of order", {Chunk(1, 3, a), Chunk(3, 3, c), Chunk(2, 3, b)}, std::nullopt, true},
        {"a count of 0", {Chunk(1, 0, a)}, std::nullopt, true},
        {"sequence number 0", {Chunk(0, 1, a)}, std::nullopt, true},
        {"a number past the count", {Chunk(1, 1, a), Chunk(2, 1, b)}, std::nullopt, true},
        {"counts that differ", {Chunk(1, 2, a), Chunk(2, 3, b)}, std::nullopt, true},
        {"a chunk without its numbers",
         {Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1}}, std::nullopt, true},
        {"chunks of no bytes", {Chunk(1, 2, {}), Chunk(2, 2, {})}, std::nullopt, true},
        {"255 chunks", [&] {
             // 255 is the highest number the one-byte fields can hold. Each chunk carries its own
             // number as its single data byte, so the joined profile must read 1 to 255.
             std::vector<Bytes> all;
             // The counter is an int because a one-byte counter would wrap to 0 after 255 and the
             // loop would never end.
             for (int i = 1; i <= 255; ++i) all.push_back(Chunk(static_cast<std::uint8_t>(i), 255, {static_cast<std::uint8_t>(i)}));
             return all;
         }(),
         [] {
             Bytes all;
             for (int i = 1; i <= 255; ++i) all.push_back(static_cast<std::uint8_t>(i));
             return all;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of what is expected, so the check fails if the flag is never
        // written.
        bool broken = !c.broken;
        EXPECT_EQ(Assembled(c.segments, &broken), c.profile);
        EXPECT_EQ(broken, c.broken);
    }
}

TEST(IccProfileSegments, CutsAtMost65519BytesAChunkAndReadsBack) {
    // One byte, exactly one full chunk, one byte over (a second chunk of a single byte) and three
    // full chunks with a fourth of 17 bytes.
    for (const std::size_t size : {std::size_t{1}, kIccChunkDataBytes, kIccChunkDataBytes + 1, 3 * kIccChunkDataBytes + 17}) {
        SCOPED_TRACE(size);
        const Bytes profile = Counting(size);
        const std::vector<Bytes> segments = IccProfileSegments(profile);
        // The reference cuts the same way.
        EXPECT_EQ(segments, IccChunks(profile));
        // A segment's 16-bit length field counts its own two bytes too: 2 + 14 + 65519 = 65535,
        // which just fits.
        for (const Bytes& s : segments) EXPECT_LE(s.size() + 2, 0xFFFFu);
        EXPECT_EQ(Assembled(segments), profile);
    }
    // An empty profile gives no segment at all, not one chunk without data, which would read back
    // as broken.
    EXPECT_TRUE(IccProfileSegments({}).empty());
    // The largest profile fills every permitted chunk; one byte more would need a further chunk
    // and is refused by an exception, not cut short.
    EXPECT_NO_THROW(IccProfileSegments(Counting(kMaxIccChunks * kIccChunkDataBytes)));
    EXPECT_THROW(IccProfileSegments(Counting(kMaxIccChunks * kIccChunkDataBytes + 1)), std::length_error);
}

// A profile of one chunk and one of several, through the one-pass encoder
// and the band encoder: the same file, the profile right after the JFIF
// segment, the pixels' bytes those of the file without a profile.
TEST(IccProfileSegments, BothEncodersCarryTheProfileAfterTheJfifSegment) {
    // Neither 70 nor 45 is a multiple of 8, so the picture ends in partly filled blocks.
    const RgbImage picture = testimages::MakePhotoLike(70, 45, 3);
    MemorySink plain;
    WriteJpeg(plain, picture, 90, false, "plain.jpg");
    // 560 bytes fit in one chunk; 200000 need four, three full ones (196557 bytes) and one of
    // 3443.
    for (const std::size_t size : {std::size_t{560}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const Bytes profile = Counting(size);
        MemorySink one_pass;
        JpegEncoder encoder(one_pass, picture.width, picture.height, 90, false, "one.jpg", profile);
        encoder.WriteRows(picture.pixels.data(), static_cast<std::ptrdiff_t>(picture.stride()), picture.height);
        // The bytes are compared only after Finish, which completes the file.
        encoder.Finish();
        MemorySink bands;
        ParallelJpegEncoder parallel(bands, {picture.width, picture.height, 90}, 3, "bands.jpg", profile);
        parallel.WriteRows(picture.pixels.data(), static_cast<std::ptrdiff_t>(picture.stride()), picture.height);
        parallel.Finish();

        // With the two files equal byte for byte, the checks below on the one-pass file hold for
        // the banded one as well.
        EXPECT_EQ(bands.bytes(), one_pass.bytes());
        std::size_t first = 0;
        const std::vector<Bytes> payloads = App2Payloads(one_pass.bytes(), &first);
        EXPECT_EQ(payloads, IccChunks(profile));
        EXPECT_EQ(first, FindSegment(one_pass.bytes(), 0xE0).end) << "right after the JFIF segment";
        // Taking the APP2 segments out again must give the plain file, which shows that the
        // profile changes no table and no picture data.
        EXPECT_EQ(WithoutApp2(one_pass.bytes()), plain.bytes());

        JpegIccProfile read;
        // Only the profile handed back through the last argument matters here; the returned header
        // is ignored.
        ReadJpegInfo(one_pass.bytes(), "one.jpg", &read);
        EXPECT_EQ(read.bytes, profile);
        EXPECT_FALSE(read.broken);
    }
}

}  // namespace

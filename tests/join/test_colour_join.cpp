// Joins of colour JPEG tiles that carry ICC profiles, band by band and on
// the whole-canvas reference: one profile is carried by the output and
// changes no pixel; mixed profiles are converted so that every tile looks as
// it did; BMP output is sRGB; chunks and profiles that cannot be used leave
// the tile as an untagged one and are reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_join.h"
#include "colour_profiles.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/jpeg/icc_profile_chunks.h"
#include "join/tile_decoding.h"
#include "join_fixture.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
namespace ti = tavlora::testimages;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

namespace {

constexpr std::int32_t kWidth = 64, kHeight = 48;

Bytes Assemble(const std::vector<Bytes>& payloads) {
    IccProfileChunks chunks;
    for (const Bytes& p : payloads) chunks.Add(p);
    return chunks.Profile().value_or(Bytes());
}

class ColourJoinTest : public FakeJoinTest {
protected:
    void SetUp() override {
        fs.AddFolder("/in");
        fs.AddFolder("/out");
        context.note = [this](const JoinError& note) { notes.push_back(note.what()); };
        job.input_folder = "/in/";
        job.output_name = "/out/joined.jpg";
        job.rows = 2;
        job.columns = 2;
        job.quality = 95;
    }

    // Joins band by band and on the canvas; both must write the same bytes
    // and report the same. Returns the band join's file.
    Bytes Joined() {
        notes.clear();
        EXPECT_EQ(JoinImages(job, context).result, JoinResult::Done);
        const Bytes streamed = fs.Contents(job.output_name);
        const std::vector<std::string> streamed_notes = notes;
        notes.clear();
        EXPECT_EQ(JoinOnCanvas(job, context).result, JoinResult::Done);
        EXPECT_TRUE(fs.Contents(job.output_name) == streamed) << "the band join differs from the canvas";
        EXPECT_EQ(notes, streamed_notes);
        return streamed;
    }

    // Smooth pictures: a JPEG file made again from them keeps their numbers
    // within a level, so what remains is the colours' difference.
    std::vector<RgbImage> photos = {ti::MakeGradient(kWidth, kHeight, 1), ti::MakeGradient(kWidth, kHeight, 2),
                                    ti::MakeGradient(kWidth, kHeight, 3), ti::MakeGradient(kWidth, kHeight, 4)};
    std::vector<std::string> notes;
};

TEST_F(ColourJoinTest, OneProfileIsCarriedWithoutChangingAPixel) {
    std::vector<Bytes> plain;
    for (std::size_t k = 0; k < 4; ++k) plain.push_back(ti::EncodeJpeg(photos[k], {.quality = 90}));
    for (std::size_t k = 0; k < 4; ++k) fs.AddFile("/in/t" + std::to_string(k) + ".jpg", plain[k]);
    const Bytes untagged = Joined();
    EXPECT_TRUE(App2Payloads(untagged).empty());

    struct Case {
        const char* what;
        Bytes profile;
        std::size_t chunks;
    };
    const Case cases[] = {
        {"one chunk", MakeProfile(TestProfile::AdobeLike), 1},
        // 3 tables of 30000 points: about 180 KB.
        {"many chunks", MakeProfile(TestProfile::ProPhotoLike, 30000), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t k = 0; k < 4; ++k)
            fs.AddFile("/in/t" + std::to_string(k) + ".jpg", WithApp2(plain[k], IccChunks(c.profile)));
        for (const ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Bmp}) {
            job.format = format;
            job.output_name = format == ImageFormat::Jpeg ? "/out/joined.jpg" : "/out/joined.bmp";
            const Bytes out = Joined();
            EXPECT_TRUE(notes.empty());
            if (format == ImageFormat::Bmp) continue;
            const std::vector<Bytes> payloads = App2Payloads(out);
            EXPECT_EQ(payloads.size(), c.chunks);
            EXPECT_TRUE(Assemble(payloads) == c.profile);
            EXPECT_TRUE(WithoutApp2(out) == untagged) << "pixels changed";
        }
        job.format = ImageFormat::Jpeg;
        job.output_name = "/out/joined.jpg";
    }
}

// Adobe-like, ProPhoto-like, sRGB-tagged and untagged tiles of equal size:
// the tie goes to the first, Adobe-like. Each tile, shown through the
// output's profile, looks as it does through its own.
TEST_F(ColourJoinTest, MixedProfilesAreConvertedSoThatEveryTileLooksAsItDid) {
    const std::vector<Bytes> profiles = {MakeProfile(TestProfile::AdobeLike), MakeProfile(TestProfile::ProPhotoLike),
                                         MakeProfile(TestProfile::Srgb), {}};
    std::vector<Bytes> files;
    for (std::size_t k = 0; k < 4; ++k) {
        const Bytes plain = ti::EncodeJpeg(photos[k], {.quality = 95});
        files.push_back(profiles[k].empty() ? plain : WithApp2(plain, IccChunks(profiles[k])));
        fs.AddFile("/in/t" + std::to_string(k) + ".jpg", files.back());
    }
    for (const TileOrder order : {TileOrder::ByRows, TileOrder::ByColumns}) {
        job.order = order;
        SCOPED_TRACE(order == TileOrder::ByRows ? "by rows" : "by columns");
        const Bytes out = Joined();
        EXPECT_TRUE(notes.empty());
        EXPECT_TRUE(Assemble(App2Payloads(out)) == profiles[0]) << "the output's profile";
        const RgbImage shown = Converted(LibjpegDecode(out), profiles[0], {});
        for (std::int32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE("tile " + std::to_string(k));
            const std::int32_t x = (order == TileOrder::ByRows ? k % 2 : k / 2) * kWidth;
            const std::int32_t y = (order == TileOrder::ByRows ? k / 2 : k % 2) * kHeight;
            const RgbImage want = Converted(LibjpegDecode(files[static_cast<std::size_t>(k)]), profiles[static_cast<std::size_t>(k)], {});
            const RgbImage got = Cropped(shown, x, y, kWidth, kHeight);
            EXPECT_LT(MeanDifference(got, want), 3.0) << "a few levels";
            // Unconverted, the tile would look off by 9 to 18 levels.
            if (k > 0) {
                const RgbImage unconverted = Converted(LibjpegDecode(files[static_cast<std::size_t>(k)]), profiles[0], {});
                EXPECT_GT(MeanDifference(unconverted, want), 6.0);
            }
        }
    }
}

// Tiles between matrix-shaper profiles are converted on tables; others by
// Little CMS, small tiles pixel by pixel, large ones through a memo of the
// colours converted so far: all give Little CMS's very numbers.
TEST_F(ColourJoinTest, BmpOutputShowsTaggedTilesInSrgb) {
    const std::vector<Bytes> profiles = {MakeProfile(TestProfile::AdobeLike), MakeProfile(TestProfile::Srgb), {},
                                         MakeProfile(TestProfile::AdobeLikeTables)};
    std::string problem;
    const auto tables = ColourTransform::Make(profiles[3], {}, problem);
    ASSERT_TRUE(tables) << problem;
    ASSERT_FALSE(tables->table_driven());
    const auto matrices = ColourTransform::Make(profiles[0], {}, problem);
    ASSERT_TRUE(matrices) << problem;
    for (const TileSize size : {TileSize{kWidth, kHeight}, TileSize{400, 330}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        ASSERT_EQ(ConvertsThroughMemo(*tables, size), size.width == 400);
        ASSERT_FALSE(ConvertsThroughMemo(*matrices, size));
        std::vector<Bytes> files;
        for (std::size_t k = 0; k < 4; ++k) {
            const Bytes plain =
                ti::EncodeJpeg(ti::MakeGradient(size.width, size.height, static_cast<std::uint32_t>(k + 1)), {.quality = 90});
            files.push_back(profiles[k].empty() ? plain : WithApp2(plain, IccChunks(profiles[k])));
            fs.AddFile("/in/t" + std::to_string(k) + ".jpg", files.back());
        }
        job.format = ImageFormat::Bmp;
        job.output_name = "/out/joined.bmp";
        const RgbImage out = ReadBmp(Joined(), "joined.bmp");
        for (std::int32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE("tile " + std::to_string(k));
            const RgbImage decoded = LibjpegDecode(files[static_cast<std::size_t>(k)]);
            const RgbImage got = Cropped(out, k % 2 * size.width, k / 2 * size.height, size.width, size.height);
            // Exactly Little CMS's sRGB numbers; the sRGB and untagged tiles as decoded.
            EXPECT_TRUE(got.pixels == Converted(decoded, profiles[static_cast<std::size_t>(k)], {}).pixels);
            if (k == 1 || k == 2) {
                EXPECT_TRUE(got.pixels == decoded.pixels);
            }
        }
    }
}

// Tiles whose chunks or profile cannot be used are joined as untagged ones:
// the bytes of the join without them. Each is reported, naming the file.
TEST_F(ColourJoinTest, ChunksAndProfilesThatCannotBeUsedLeaveTheTileUntagged) {
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike, 30000);
    const std::vector<Bytes> good = IccChunks(adobe);
    ASSERT_EQ(good.size(), 3u);
    Bytes garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 13 + 1);
    Bytes no_count = good[0];
    no_count[13] = 0;
    struct Case {
        const char* what;
        std::vector<Bytes> segments;
        const char* says;  // nullptr: nothing reported
    };
    const Case cases[] = {
        {"a chunk missing", {good[0], good[2]}, "missing, repeated, out of order"},
        {"a chunk repeated", {good[0], good[1], good[1], good[2]}, "missing, repeated, out of order"},
        {"chunks out of order", {good[0], good[2], good[1]}, "missing, repeated, out of order"},
        {"a count of 0", {no_count}, "missing, repeated, out of order"},
        {"garbage as the profile", IccChunks(garbage), "Little CMS"},
        {"a chunk signature without numbers", {Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}},
         "missing, repeated, out of order"},
    };
    const Bytes tile = ti::EncodeJpeg(photos[0], {.quality = 90});
    job.rows = 1;
    job.columns = 2;
    fs.AddFile("/in/a.jpg", tile);
    fs.AddFile("/in/b.jpg", tile);
    const Bytes untagged = Joined();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs.AddFile("/in/b.jpg", WithApp2(tile, c.segments));
        EXPECT_TRUE(Joined() == untagged);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_THAT(notes[0], HasSubstr("/in/b.jpg: colour profile not used, the tile is shown as sRGB"));
        EXPECT_THAT(notes[0], HasSubstr(c.says));
    }
}

}  // namespace

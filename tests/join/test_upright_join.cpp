// Photos joined as viewers show them: each EXIF orientation places the tile
// upright (its shown size in the sums, the layout and the clipping), the
// same pixels as libjpeg's decode turned by hand; tiles that show as stored
// join to the very bytes of tiles without EXIF data; a tile that must be
// turned goes through a scratch file and is counted before the first notice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas_join.h"
#include "exif_segments.h"
#include "formats/bmp/bmp_reader.h"
#include "join/memory_guard.h"
#include "join/tile_decoding.h"
#include "jpeg_segments.h"
#include "join_fixture.h"
#include "libjpeg_reference.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;
using testimages::EncodeJpeg;
using testimages::EncodeJpegSamples;
using testimages::JpegColour;
using Bytes = std::vector<std::uint8_t>;

namespace {

// How a tile file is coded: the decoder's paths that the turning follows.
enum class Coding { Colour, Progressive, Grey };

Bytes Encode(const RgbImage& stored, Coding coding) {
    if (coding != Coding::Grey) return EncodeJpeg(stored, {88, coding == Coding::Progressive});
    Bytes grey;
    for (std::size_t i = 0; i < stored.pixels.size(); i += 3) grey.push_back(stored.pixels[i + 1]);
    return EncodeJpegSamples(grey, stored.width, stored.height, JpegColour::Grey, {88, false});
}

// A camera's file of the picture `upright`: its pixels stored the other way
// round, with the orientation that turns them back.
Bytes OrientedTile(const RgbImage& upright, int orientation, Coding coding, ByteOrder order) {
    return WithApp1(Encode(StoredFor(upright, orientation), coding), ExifPayload(static_cast<std::uint16_t>(orientation), order));
}

// What a viewer shows of a tile file: libjpeg's decode, turned pixel by pixel.
RgbImage Shown(const Bytes& file, int orientation) { return ShownUpright(LibjpegDecode(file), orientation); }

void Paste(RgbImage& canvas, const RgbImage& tile, std::int64_t x, std::int64_t y) {
    for (std::int32_t row = 0; row < tile.height; ++row) CopyRowClipped(canvas, tile.row(row), tile.width, x, y + row);
}

std::string TileName(int k) { return "/in/t" + std::to_string(k) + ".jpg"; }

class UprightJoinTest : public FakeJoinTest {
protected:
    void SetUp() override {
        fs.AddFolder("/out");
        job.input_folder = "/in/";
        job.output_name = "/out/joined";
    }

    // The BMP output's pixels.
    RgbImage JoinedPixels() {
        job.format = ImageFormat::Bmp;
        const JoinOutcome outcome = JoinImages(job, context);
        EXPECT_EQ(outcome.result, JoinResult::Done) << outcome.ErrorText();
        return ReadBmp(fs.Contents("/out/joined.bmp"), "joined.bmp");
    }

    // The JPEG output joined band by band, checked against the join that
    // composes the whole canvas (the same bytes and notices), and free of
    // any APP1 segment: its pixels are upright, no orientation is carried.
    Bytes JoinedJpeg() {
        job.format = ImageFormat::Jpeg;
        job.output_name = "/out/canvas";
        RecordingProgress canvas_notices;
        const JoinContext canvas_context{fs, canvas_notices, *collator, [this] { return memory; }};
        EXPECT_EQ(JoinOnCanvas(job, canvas_context).result, JoinResult::Done);
        job.output_name = "/out/joined";
        RecordingProgress band_notices;
        const JoinContext band_context{fs, band_notices, *collator, [this] { return memory; }};
        const JoinOutcome outcome = JoinImages(job, band_context);
        EXPECT_EQ(outcome.result, JoinResult::Done) << outcome.ErrorText();
        const Bytes bytes = fs.Contents("/out/joined.jpg");
        EXPECT_TRUE(bytes == fs.Contents("/out/canvas.jpg"));
        EXPECT_EQ(band_notices.Summary(), canvas_notices.Summary());
        for (const JpegSegment& s : JpegSegments(bytes)) EXPECT_NE(s.marker, 0xE1);
        return bytes;
    }
};

// Eight tiles of one portrait, each stored for another orientation, each
// coded another way and in either byte order: every one shows upright where
// the layout puts it.
TEST_F(UprightJoinTest, EveryOrientationInBothLayouts) {
    constexpr std::int32_t kW = 27, kH = 41;  // the portrait, odd sizes: no whole blocks
    std::vector<RgbImage> shown;
    for (int k = 0; k < 8; ++k) {
        const int orientation = k + 1;
        const Coding coding = k % 3 == 0 ? Coding::Colour : k % 3 == 1 ? Coding::Grey : Coding::Progressive;
        const Bytes file = OrientedTile(testimages::MakeGradient(kW, kH, static_cast<std::uint32_t>(k)), orientation,
                                        coding, k % 2 ? ByteOrder::Motorola : ByteOrder::Intel);
        fs.AddFile(TileName(k), file);
        shown.push_back(Shown(file, orientation));
        ASSERT_EQ(shown.back().width, kW);
        ASSERT_EQ(shown.back().height, kH);
    }
    job.columns = 4;
    job.rows = 2;
    for (const TileOrder order : {TileOrder::ByRows, TileOrder::ByColumns}) {
        SCOPED_TRACE(order == TileOrder::ByRows ? "rows" : "columns");
        job.order = order;
        RgbImage expected = MakeRgbImage(4 * kW, 2 * kH, 255, "expected");
        for (int k = 0; k < 8; ++k) {
            const int column = order == TileOrder::ByRows ? k % 4 : k / 2;
            const int row = order == TileOrder::ByRows ? k / 4 : k % 2;
            Paste(expected, shown[static_cast<std::size_t>(k)], column * kW, row * kH);
        }
        const RgbImage joined = JoinedPixels();
        ASSERT_EQ(joined.width, expected.width);
        ASSERT_EQ(joined.height, expected.height);
        EXPECT_TRUE(joined.pixels == expected.pixels);
        JoinedJpeg();
    }
}

// A 2 x 2 grid whose first tiles are turned (so the sums take their shown
// sizes) and whose last tile, in each orientation, shows larger than its
// place: cut at the right and bottom edges as shown, not as stored.
TEST_F(UprightJoinTest, ATurnedTileIsCutAsItIsShown) {
    // Shown 24 x 16 each; tile 0 and tile 2 stored upright-turned.
    const Bytes first = OrientedTile(testimages::MakeGradient(24, 16, 11), 6, Coding::Colour, ByteOrder::Intel);
    const Bytes second = EncodeJpeg(testimages::MakeGradient(24, 16, 12), {88, false});
    const Bytes third = OrientedTile(testimages::MakeGradient(24, 16, 13), 8, Coding::Grey, ByteOrder::Motorola);
    fs.AddFile(TileName(0), first);
    fs.AddFile(TileName(1), second);
    fs.AddFile(TileName(2), third);
    job.columns = 2;
    job.rows = 2;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Shown 40 x 20 in a place of 24 x 16.
        const Bytes last = OrientedTile(testimages::MakeGradient(40, 20, 14), orientation, Coding::Colour,
                                        orientation % 2 ? ByteOrder::Intel : ByteOrder::Motorola);
        fs.AddFile(TileName(3), last);
        for (const TileOrder order : {TileOrder::ByRows, TileOrder::ByColumns}) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) +
                         (order == TileOrder::ByRows ? ", rows" : ", columns"));
            job.order = order;
            RgbImage expected = MakeRgbImage(48, 32, 255, "expected");
            Paste(expected, Shown(first, 6), 0, 0);
            Paste(expected, LibjpegDecode(second), order == TileOrder::ByRows ? 24 : 0,
                  order == TileOrder::ByRows ? 0 : 16);
            Paste(expected, Shown(third, 8), order == TileOrder::ByRows ? 0 : 24, order == TileOrder::ByRows ? 16 : 0);
            Paste(expected, Shown(last, orientation), 24, 16);
            const RgbImage joined = JoinedPixels();
            ASSERT_EQ(joined.width, 48);
            ASSERT_EQ(joined.height, 32);
            EXPECT_TRUE(joined.pixels == expected.pixels);
            JoinedJpeg();
        }
    }
}

// The sums and the size limit take the shown sizes: a row of photos that
// are 30 wide as stored but 20 wide as shown.
// Where the decoders have nothing left but rows to copy: below the top of
// the last turned tiles, when only turned tiles reach the bottom.
TEST(DecodedAheadFrom, IsWhereOnlyTurnedTilesAreLeft) {
    const Extent picture{40, 30};
    const auto tile = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return PlacedTile{{x, y}, {w, h}};
    };
    struct Case {
        const char* what;
        std::vector<PlacedTile> placed;
        std::vector<std::uint8_t> orientations;
        std::int32_t from;
    };
    const Case cases[] = {
        {"a 2 x 2 grid, all turned", {tile(0, 0, 20, 15), tile(20, 0, 20, 15), tile(0, 15, 20, 15), tile(20, 15, 20, 15)},
         {6, 6, 6, 6}, 15},
        {"a streamed tile beside the last turned one", {tile(0, 0, 20, 15), tile(0, 15, 20, 15), tile(20, 15, 20, 15)},
         {6, 8, 1}, 30},
        {"a mirrored tile streams", {tile(0, 0, 40, 15), tile(0, 15, 40, 15)}, {6, 2}, 30},
        {"streamed tiles above turned ones", {tile(0, 0, 40, 10), tile(0, 10, 40, 20)}, {1, 3}, 10},
        {"a streamed tile reaching below the turned one's top", {tile(0, 0, 20, 20), tile(20, 12, 20, 18)}, {1, 5}, 20},
        {"one turned tile", {tile(0, 0, 40, 30)}, {7}, 0},
        {"turned tiles leaving white rows at the bottom", {tile(0, 0, 40, 20)}, {6}, 30},
        {"a tile reaching past the bottom", {tile(0, 0, 20, 12), tile(0, 12, 20, 25)}, {1, 6}, 12},
        {"a tile that shows nowhere does not count", {tile(0, 0, 40, 30), tile(40, 0, 10, 30)}, {6, 1}, 0},
        {"no tiles", {}, {}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodedAheadFrom(c.placed, c.orientations, picture), c.from);
    }
}

TEST_F(UprightJoinTest, SumsAndLimitTakeTheShownSizes) {
    for (int k = 0; k < 3; ++k)
        fs.AddFile(TileName(k), OrientedTile(testimages::MakeGradient(20, 30, 1), 6, Coding::Colour, ByteOrder::Intel));
    job.columns = 3;
    job.rows = 1;
    const JoinOutcome upright = JoinImages(job, context);
    EXPECT_EQ(upright.result, JoinResult::Done) << upright.ErrorText();
    EXPECT_EQ(upright.width, 60);
    EXPECT_EQ(upright.height, 30);
    job.orientation = TileOrientation::AsStored;
    const JoinOutcome stored = JoinImages(job, context);
    EXPECT_EQ(stored.width, 90);
    EXPECT_EQ(stored.height, 20);
}

// Tiles that show as stored (EXIF orientation 1, EXIF data that cannot be
// read, or the join asked to keep tiles as stored) join to the very bytes
// of the same tiles without EXIF data.
TEST_F(UprightJoinTest, TilesShownAsStoredJoinAsWithoutExif) {
    const RgbImage pictures[] = {testimages::MakeGradient(30, 20, 1), testimages::MakeGradient(30, 20, 2)};
    const Bytes plain[] = {EncodeJpeg(pictures[0]), EncodeJpeg(pictures[1], {90, true})};
    job.columns = 2;
    job.rows = 1;
    for (int k = 0; k < 2; ++k) fs.AddFile(TileName(k), plain[k]);
    const Bytes without = JoinedJpeg();
    const Bytes without_bmp = [&] {
        JoinedPixels();
        return fs.Contents("/out/joined.bmp");
    }();

    Bytes damaged = ExifPayload(6, ByteOrder::Motorola);
    damaged[6 + 4] = 0x7F;  // IFD0 far past the segment
    Bytes ten = ExifPayload(6, ByteOrder::Intel);
    ten[6 + 8 + 2 + 12 + 8] = 10;  // no such orientation
    struct Case {
        const char* what;
        Bytes payload;
        TileOrientation orientation;
    };
    const Case cases[] = {
        {"orientation 1", ExifPayload(1, ByteOrder::Intel), TileOrientation::Upright},
        {"IFD0 outside the segment", damaged, TileOrientation::Upright},
        {"orientation 10", ten, TileOrientation::Upright},
        {"orientation 6 kept as stored", ExifPayload(6, ByteOrder::Intel), TileOrientation::AsStored},
        {"orientation 3 kept as stored", ExifPayload(3, ByteOrder::Motorola), TileOrientation::AsStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 2; ++k) fs.AddFile(TileName(k), WithApp1(plain[k], c.payload));
        job.orientation = c.orientation;
        EXPECT_TRUE(JoinedJpeg() == without);
        JoinedPixels();
        EXPECT_TRUE(fs.Contents("/out/joined.bmp") == without_bmp);
    }
}

// A turned tile holds a strip of its stored rows while it is turned, not
// its pixels: four 4000 x 5000 photos side by side (60 MB of pixels each)
// join where 100 MB are free, which once refused even one of them; and the
// strips are counted before the first notice.
TEST_F(UprightJoinTest, TurnedTilesHoldAStripCountedBeforeTheFirstNotice) {
    // Headers only: decoded as grey, quickly.
    for (int k = 0; k < 4; ++k) fs.AddFile(TileName(k), WithApp1(JpegHeaderOnly(4000, 5000), ExifPayload(k % 2 ? 3 : 6)));
    job.columns = 4;
    job.rows = 1;
    memory = 100'000'000;
    const JoinOutcome joined = JoinImages(job, context);
    EXPECT_EQ(joined.result, JoinResult::Done) << joined.ErrorText();
    EXPECT_EQ(joined.width, 2 * 5000 + 2 * 4000);
    EXPECT_GE(fs.scratches_made(), 1);
    EXPECT_EQ(fs.open_scratches(), 0);

    RecordingProgress refused_notices;
    const JoinContext short_of_memory{fs, refused_notices, *collator, [] { return kMemoryMargin + 4'000'000; }};
    const JoinError refused = ExpectJoinError(job, short_of_memory);
    EXPECT_EQ(refused.path(), "/out/joined");
    EXPECT_THAT(refused.cause(), HasSubstr("joining 4 tiles band by band"));
    EXPECT_TRUE(refused_notices.Empty());
}

// Turned tiles go through scratch files beside the output, all closed (and
// so removed) once the join is done, in strips of stored rows: tall
// ones are turned in several. A scratch file that cannot be written fails
// the join naming its folder and the cause, and leaves no output.
TEST_F(UprightJoinTest, TurnedTilesGoThroughScratchFilesThatAreLetGo) {
    // Upright 300 x 40 and 40 x 300: stored 300 rows high for 5 to 8 and
    // for 3 and 4 respectively, more than one strip.
    for (int k = 0; k < 6; ++k) {
        const int orientation = 3 + k;
        const RgbImage upright = orientation >= 5 ? testimages::MakeGradient(300, 40, static_cast<std::uint32_t>(k))
                                                  : testimages::MakeGradient(40, 300, static_cast<std::uint32_t>(k));
        fs.AddFile(TileName(k), OrientedTile(upright, orientation, Coding::Colour, ByteOrder::Intel));
    }
    fs.AddFile(TileName(6), OrientedTile(testimages::MakeGradient(40, 40, 9), 1, Coding::Colour, ByteOrder::Intel));
    fs.AddFile(TileName(7), OrientedTile(testimages::MakeGradient(40, 40, 9), 2, Coding::Colour, ByteOrder::Intel));
    job.columns = 8;
    job.rows = 1;
    JoinedJpeg();
    // Tiles done with their scratch files hand them on.
    EXPECT_GE(fs.scratches_made(), 1);
    EXPECT_LE(fs.scratches_made(), 6);
    EXPECT_EQ(fs.open_scratches(), 0);

    fs.FailScratchWrites("No space left on device");
    const JoinError failed = ExpectJoinError(job, context);
    EXPECT_EQ(failed.path(), "/out");
    EXPECT_THAT(failed.cause(), HasSubstr("No space left on device"));
    EXPECT_EQ(fs.open_scratches(), 0);
}

// Decoders with no step to take turn the tiles of later grid rows ahead of
// their bands, so a turned tile may fail long before its row is joined. The
// failure is still the first in list order, as a walk tile by tile meets
// it: a later turned tile's, or an earlier tile's that fails only at its
// end, after the turned one has failed. No output either way, and no
// scratch file left open.
TEST_F(UprightJoinTest, ATileTurnedAheadFailsInListOrder) {
    // Three grid rows of two photos, each 40 x 400 upright: thirteen bands
    // a grid row, room for the decoders to turn the next rows meanwhile.
    constexpr std::int32_t kW = 40, kH = 400;
    const auto turned = [](int k) {
        return OrientedTile(testimages::MakeGradient(kW, kH, static_cast<std::uint32_t>(k)), 6, Coding::Colour,
                            ByteOrder::Intel);
    };
    struct Case {
        const char* what;
        int failing_turned;  // a turned tile failing at its end
        int failing_upright; // a tile stored upright failing at its end, or -1
        std::string named;
        std::vector<long long> notices;
    };
    const Case cases[] = {
        {"a later turned tile", 4, -1, TileName(4), {0, 17, 33, 50, 67}},
        {"an earlier tile fails at its end", 4, 1, TileName(1), {0, 17}},
        {"the last tile", 5, -1, TileName(5), {0, 17, 33, 50, 67, 83}},
    };
    job.columns = 2;
    job.rows = 3;
    job.format = ImageFormat::Jpeg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 5; ++attempt) {
            FakeJoin scene(*collator);
            for (int k = 0; k < 6; ++k) scene.fs.AddFile(TileName(k), turned(k));
            scene.fs.AddFile(TileName(c.failing_turned), FailingAtItsEnd(turned(c.failing_turned)));
            if (c.failing_upright >= 0)
                scene.fs.AddFile(TileName(c.failing_upright),
                                 FailingAtItsEnd(EncodeJpeg(testimages::MakeGradient(kW, kH, 7), {88, false})));
            const JoinError e = ExpectJoinError(job, scene.context);
            EXPECT_EQ(e.path(), c.named);
            ExpectNoticesThrough(scene.progress.Summary(), c.notices, {0, 17, 33, 50, 67, 83});
            EXPECT_FALSE(scene.fs.Exists("/out/joined.jpg"));
            EXPECT_EQ(scene.fs.open_scratches(), 0);
        }
    }
}

}  // namespace

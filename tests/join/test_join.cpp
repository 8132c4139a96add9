/*
 * Runs whole joins against an in-memory file system and checks the outcome, the bytes written, the
 * files read and the progress notices. A test puts tiles under "/in/", adjusts a JoinJob and calls
 * JoinImages, then reads the result back from the same file system. Tests with one scene use the
 * fixture's own fs, progress and context. Tables of cases build a new FakeJoin per case, because
 * reads, notices and outputs add up in a scene. A notice list holds one percentage per tile and
 * ends in -1 for saving, so a list without -1 means the join never came to that stage.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <limits>

#include "canvas_join.h"
#include "fake_file_system.h"
#include "formats/bmp/bmp_reader.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/row_sink.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "join_fixture.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "platform/collator.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Channels are declared in the order in which RgbImage stores its bytes, so PixelAt can fill the
// struct with a plain three-value list.
struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255};
// Twelve distinct colours, one for each tile of the largest drawn grid (3 x 4). A tile in the
// wrong cell therefore shows up as a wrong colour. Code that indexes this without a modulo must
// stay below 12 tiles or add colours.
constexpr Rgb kColours[] = {{200, 30, 30},  {30, 200, 30},  {30, 30, 200},  {200, 200, 30}, {200, 30, 200},
                            {30, 200, 200}, {120, 60, 20},  {20, 120, 60},  {60, 20, 120},  {240, 160, 80},
                            {80, 240, 160}, {160, 80, 240}};

// Three bytes per pixel, with no bounds check: callers assert the picture's size before they ask
// for pixels.
Rgb PixelAt(const RgbImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

// Compares channel by channel. The bytes are promoted to int before the subtraction, so a negative
// difference is possible and abs works. Tolerance 0 means equal and suits BMP tiles; tiles that
// went through JPEG need a little room for its loss.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Paints a solid rectangle, clipped, as the reference for composed canvases.
void Paint(RgbImage& image, std::int64_t x0, std::int64_t y0, std::int32_t w, std::int32_t h, Rgb c) {
    // The bounds are computed in 64 bits and cut to the image at both ends. For example, a tile
    // 100 wide placed at x = 120 on a canvas 200 wide would end at 220 and is painted for x from
    // 120 to 199.
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min<std::int64_t>(y0 + h, image.height); ++y)
        for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min<std::int64_t>(x0 + w, image.width); ++x) {
            std::uint8_t* p = image.row(static_cast<std::int32_t>(y)) + x * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
}

// A progressive file whose header is sound but whose second scan asks for
// an impossible band of coefficients: libjpeg fails on it while decoding.
std::vector<std::uint8_t> JpegWithBadLaterScan() {
    // The true asks for a progressive file, which is what gives it a second scan to spoil.
    std::vector<std::uint8_t> bytes = JpegBytes(Solid(16, 16, 10, 20, 30), true);
    // The last argument counts from 0, so 1 picks the second start-of-scan segment. The first scan
    // and the frame header stay intact, and reading the size still succeeds.
    const std::size_t i = FindSegment(bytes, 0xDA, 1).start;
    // The component count sits after the two marker bytes and the two length bytes. Two bytes per
    // component follow it, so with one component Ss is at i + 7 and Se at i + 8.
    const std::size_t ns = bytes[i + 4];
    bytes[i + 5 + 2 * ns] = 10;  // Ss
    bytes[i + 6 + 2 * ns] = 2;   // Se < Ss
    return bytes;
}

// Gives each test a valid default job: one row of two tiles from "/in/", written as a BMP to
// "/out/in.bmp". Tests change just the fields they are about, often in a copy of the job so that
// the next case starts from the defaults again.
class JoinTest : public FakeJoinTest {
protected:
    // The folder "/in/" is not made here; it comes into being with the first file a test adds. The
    // output name has no extension, so the join appends one that fits the format.
    void SetUp() override {
        job.input_folder = "/in/";
        job.output_name = "/out/in";
        job.rows = 1;
        job.columns = 2;
        job.format = ImageFormat::Bmp;
        fs.AddFolder("/out");
    }

    // Tiles "t01.bmp", "t02.bmp", ... of the given sizes, each in its own
    // colour from kColours.
    void AddBmpTiles(const std::vector<TileSize>& sizes) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            char name[32];
            // The number is padded to two digits so that name order is the order of the sizes;
            // compared as plain text, "t10" would otherwise come before "t2".
            std::snprintf(name, sizeof name, "/in/t%02zu.bmp", k + 1);
            const Rgb c = kColours[k % std::size(kColours)];
            fs.AddFile(name, BmpBytes(Solid(sizes[k].width, sizes[k].height, c.r, c.g, c.b)));
        }
    }

    // Looks in the fixture's own file system, so it does not suit cases that run in a separate
    // FakeJoin, and it needs the default name and the BMP format.
    RgbImage OutputBmp() const { return ReadBmp(fs.Contents("/out/in.bmp"), "/out/in.bmp"); }
};

TEST_F(JoinTest, OutcomesBeforeDrawingComeInOrderAndPostNothing) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> setup;
        JoinResult result;
        std::int32_t width, height;
        std::size_t reads;
    };
    // Width and height are 0 where the join ends before it knows a size. Zero reads show that the
    // decision came from the folder listing alone, without opening a file.
    const Case cases[] = {
        {"missing folder", [](FakeFileSystem&) {}, JoinResult::Error, 0, 0, 0},
        {"empty folder", [](FakeFileSystem& f) { f.AddFile("/in/readme.txt", {}); }, JoinResult::NoFiles, 0, 0, 0},
        {"folders named like pictures only",
         [](FakeFileSystem& f) {
             f.AddFolder("/in/x.jpg");
             f.AddFolder("/in/y.bmp");
         },
         JoinResult::NoFiles, 0, 0, 0},
        {"one JPEG too few; the BMP files do not count",
         [](FakeFileSystem& f) {
             // The grid wants two tiles and there are two BMP files, yet one JPEG is enough to
             // make JPEG the kind that is counted. The BMP files can be empty because nothing
             // reads them.
             f.AddFile("/in/a.jpg", JpegHeaderOnly(8, 8));
             for (const char* n : {"/in/1.bmp", "/in/2.bmp"}) f.AddFile(n, {});
         },
         JoinResult::WrongCount, 0, 0, 0},
        {"count is looked at before the size",
         [](FakeFileSystem& f) {
             // Two of these tiles would already be 130000 pixels wide, but three files for two
             // places is reported first, and no header is read.
             for (const char* n : {"/in/a.jpg", "/in/b.jpg", "/in/c.jpg"}) f.AddFile(n, JpegHeaderOnly(65000, 8));
         },
         JoinResult::WrongCount, 0, 0, 0},
        {"too wide by one pixel",
         [](FakeFileSystem& f) {
             // 32750 + 32751 = 65501, the first width that is refused. The height reported is 8,
             // that of the first tile, although the second is 9 high: a grid of one row takes its
             // height from one tile.
             f.AddFile("/in/a.jpg", JpegHeaderOnly(32750, 8));
             f.AddFile("/in/b.jpg", JpegHeaderOnly(32751, 9));
         },
         JoinResult::TooLarge, 65501, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene per case keeps the counts of reads, notices and open outputs from carrying
        // over.
        FakeJoin scene(*collator);
        c.setup(scene.fs);
        const JoinOutcome outcome = JoinImages(job, scene.context);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.width, c.width);
        EXPECT_EQ(outcome.height, c.height);
        EXPECT_EQ(scene.fs.reads().size(), c.reads);
        EXPECT_TRUE(scene.progress.Empty());
        EXPECT_EQ(scene.fs.open_outputs(), 0);
        EXPECT_EQ(outcome.output_file, "");
        // Of these only a missing folder is an error, and it is no failure.
        EXPECT_EQ(outcome.error_kind, c.result == JoinResult::Error ? JoinErrorKind::NoFolder : JoinErrorKind::None);
        EXPECT_EQ(outcome.error.has_value(), c.result == JoinResult::Error);
    }
}

// Twelve BMP files would fill the 3 x 4 grid exactly, but the eleven JPEG files decide the kind.
// The join does not fall back to the kind whose count happens to match.
TEST_F(JoinTest, ElevenJpegAndTwelveBmpFilesAreAWrongCountNotABmpJoin) {
    for (int k = 1; k <= 11; ++k) fs.AddFile("/in/j" + std::to_string(k) + ".jpg", JpegHeaderOnly(8, 8));
    for (int k = 1; k <= 12; ++k) fs.AddFile("/in/b" + std::to_string(k) + ".bmp", BmpBytes(Solid(1, 1, 0, 0, 0)));
    job.rows = 3;
    job.columns = 4;
    EXPECT_EQ(JoinImages(job, context).result, JoinResult::WrongCount);
    EXPECT_TRUE(progress.Empty());
}

TEST_F(JoinTest, SizeLimitIsExclusiveInBothDirections) {
    // One pixel below the limit is joined (the largest JPEG side there is).
    fs.AddFile("/in/a.jpg", JpegBytes(Solid(32750, 1, 0, 0, 0)));
    // 32750 + 32750 = 65500, which still passes.
    fs.AddFile("/in/b.jpg", JpegBytes(Solid(32750, 1, 255, 255, 255)));
    job.format = ImageFormat::Jpeg;
    EXPECT_EQ(JoinImages(job, context).result, JoinResult::Done);
    const JpegInfo info = ReadJpegInfo(fs.Contents("/out/in.jpg"), "out");
    EXPECT_EQ(info.width, 65500);
    EXPECT_EQ(info.height, 1);

    // Heights add up in a column.
    FakeJoin tall(*collator);
    // 32751 + 32750 = 65501 is refused, now for the height. Headers without picture data are
    // enough, since the join ends before it decodes anything.
    tall.fs.AddFile("/in/a.jpg", JpegHeaderOnly(1, 32751));
    tall.fs.AddFile("/in/b.jpg", JpegHeaderOnly(1, 32750));
    JoinJob j = job;
    j.rows = 2;
    j.columns = 1;
    const JoinOutcome outcome = JoinImages(j, tall.context);
    EXPECT_EQ(outcome.result, JoinResult::TooLarge);
    EXPECT_EQ(outcome.width, 1);
    EXPECT_EQ(outcome.height, 65501);
}

TEST_F(JoinTest, SumsBeyondThirtyTwoBitsAreTooLargeNotWrappedAround) {
    // 32787 tiles of 65500 pixels (the JPEG maximum) make 2147548500, just
    // above INT32_MAX.
    const std::vector<std::uint8_t> header = JpegHeaderOnly(65500, 1);
    // Starting at 100000 gives every name six digits, so text order and number order agree. The
    // last tile is the one that matters: 32786 tiles make 2147483000, still 647 below INT32_MAX.
    for (int k = 0; k < 32787; ++k) fs.AddFile("/in/" + std::to_string(100000 + k) + ".jpg", header);
    job.rows = 1;
    job.columns = 32787;
    const JoinOutcome outcome = JoinImages(job, context);
    EXPECT_EQ(outcome.result, JoinResult::TooLarge);
    // The reported width stops at the largest 32-bit value. Cut to 32 bits, the sum would come out
    // as -2147418796, which a plain "too large" comparison would let through.
    EXPECT_EQ(outcome.width, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(outcome.height, 1);
    EXPECT_TRUE(progress.Empty());
}

TEST_F(JoinTest, TwelveEqualTilesInBothLayouts) {
    // JPEG tiles named out of order in the listing; name order decides.
    for (int k = 0; k < 12; ++k) {
        // Numbers run from 01 to 12 with padding, so tile k has colour k whichever way names are
        // compared.
        char name[32];
        std::snprintf(name, sizeof name, "/in/img%02d.jpg", k + 1);
        const Rgb c = kColours[k];
        fs.AddFile(name, JpegBytes(Solid(400, 300, c.r, c.g, c.b)));
    }
    job.rows = 3;
    job.columns = 4;
    for (bool by_columns : {false, true}) {
        SCOPED_TRACE(by_columns ? "by columns" : "by rows");
        // A recorder for each pass, because the notices of both layouts would otherwise run
        // together in one summary.
        RecordingProgress recorded;
        // The last member answers with 1 << 40 bytes, so that memory is no limit for this join.
        JoinContext ctx{fs, recorded, *collator, [] { return std::uint64_t{1} << 40; }};
        JoinJob j = job;
        j.order = by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        const JoinOutcome outcome = JoinImages(j, ctx);
        ASSERT_EQ(outcome.result, JoinResult::Done);
        EXPECT_EQ(outcome.width, 1600);
        EXPECT_EQ(outcome.height, 900);
        const RgbImage out = ReadBmp(fs.Contents("/out/in.bmp"), "out");
        ASSERT_EQ(out.width, 1600);
        ASSERT_EQ(out.height, 900);
        for (int k = 0; k < 12; ++k) {
            // By columns, k = 7 lies in column 7 / 3 = 2 and row 7 % 3 = 1, at (800, 300). By rows
            // it lies in column 7 % 4 = 3 and row 7 / 4 = 1, at (1200, 300).
            const int x = by_columns ? 400 * (k / 3) : 400 * (k % 4);
            const int y = by_columns ? 300 * (k % 3) : 300 * (k / 4);
            // Four corners and the centre: a tile that is off by one pixel or has the wrong size
            // fails at a corner. The tolerance of 3 allows for JPEG loss.
            for (auto [dx, dy] : {std::pair{0, 0}, {399, 0}, {0, 299}, {399, 299}, {200, 150}})
                EXPECT_TRUE(Near(PixelAt(out, x + dx, y + dy), kColours[k], 3)) << "tile " << k;
        }
        // Each notice gives the share finished before its tile, 100 * k / 12 rounded: 8.33 gives
        // 8, 16.67 gives 17, 41.67 gives 42. The last tile starts at 92, so 100 is not reported.
        EXPECT_THAT(recorded.Summary(), ElementsAre(0, 8, 17, 25, 33, 42, 50, 58, 67, 75, 83, 92, -1));
    }
}

// Uneven sizes: clipping at the canvas edges, white where no tile lies, and
// the later tile on top where they overlap.
TEST_F(JoinTest, UnevenTilesAreClippedAndLeaveWhiteGaps) {
    struct Case {
        const char* what;
        std::vector<TileSize> sizes;
        int cols, rows;
        bool by_columns;
        std::int32_t width, height;
        std::vector<Point> origins;
    };
    // The canvas adds the widths of the first `cols` tiles and the heights of the first `rows`
    // tiles in list order, in both layouts: 100 + 100 by 50 + 80. A tile's place follows from its
    // predecessors instead. In the last case the second column starts at x = 40, the width of the
    // tile that ended the first column, so it covers part of the first tile, which is 100 wide.
    const Case cases[] = {
        {"rows", {{100, 50}, {100, 80}, {120, 60}, {100, 70}}, 2, 2, false, 200, 130,
         {{0, 0}, {100, 0}, {0, 80}, {120, 80}}},
        {"columns", {{100, 50}, {100, 80}, {120, 60}, {100, 70}}, 2, 2, true, 200, 130,
         {{0, 0}, {0, 50}, {100, 0}, {100, 60}}},
        {"columns overlapping", {{100, 10}, {40, 10}, {30, 10}, {30, 10}}, 2, 2, true, 140, 20,
         {{0, 0}, {0, 10}, {40, 0}, {40, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        for (std::size_t k = 0; k < c.sizes.size(); ++k) {
            const Rgb col = kColours[k];
            scene.fs.AddFile("/in/t" + std::to_string(k) + ".bmp",
                             BmpBytes(Solid(c.sizes[k].width, c.sizes[k].height, col.r, col.g, col.b)));
        }
        JoinJob j = job;
        j.columns = c.cols;
        j.rows = c.rows;
        j.order = c.by_columns ? TileOrder::ByColumns : TileOrder::ByRows;
        const JoinOutcome outcome = JoinImages(j, scene.context);
        ASSERT_EQ(outcome.result, JoinResult::Done);
        EXPECT_EQ(outcome.width, c.width);
        EXPECT_EQ(outcome.height, c.height);

        // Starts all white, so whatever no tile covers is expected to stay 255.
        RgbImage expected = MakeRgbImage(c.width, c.height, 255, "expected");
        // Painting in list order makes the later tile win where two overlap, which is the rule the
        // join has to keep.
        for (std::size_t k = 0; k < c.sizes.size(); ++k)
            Paint(expected, c.origins[k].x, c.origins[k].y, c.sizes[k].width, c.sizes[k].height, kColours[k]);
        const RgbImage out = ReadBmp(scene.fs.Contents("/out/in.bmp"), "out");
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        // Exact equality is fair here, because BMP tiles and a BMP output lose nothing on the way.
        EXPECT_TRUE(out.pixels == expected.pixels);
    }
}

TEST_F(JoinTest, TheRowsWhiteGapIsWhite) {
    // In two rows of two, the first tile ends at y = 50 while the second row starts at y = 80, the
    // height of the second tile. That leaves the area of 100 x 30 pixels under the first tile
    // uncovered.
    AddBmpTiles({{100, 50}, {100, 80}, {120, 60}, {100, 70}});
    job.rows = 2;
    ASSERT_EQ(JoinImages(job, context).result, JoinResult::Done);
    const RgbImage out = OutputBmp();
    for (int y = 50; y < 80; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_TRUE(Near(PixelAt(out, x, y), kWhite, 0)) << x << "," << y;
    EXPECT_TRUE(Near(PixelAt(out, 0, 49), kColours[0], 0));
    // The canvas corner belongs to the fourth tile. It starts at (120, 80) and is 100 x 70, so the
    // canvas cuts it and this is its pixel (79, 49).
    EXPECT_TRUE(Near(PixelAt(out, 199, 129), kColours[3], 0));
}

// One notice per tile with its percentage, then the saving notice; on a
// canvas (BMP tiles) and band by band (equal JPEG tiles by rows). How the
// windows post them is tested with the job runner.
TEST_F(JoinTest, NoticesOnePerTileThenSaving) {
    struct Case {
        int rows, cols;
        std::vector<long long> notices;
    };
    // With eight tiles the exact shares fall on halves, and these round to the even number: 12.5
    // gives 12, 37.5 gives 38, 62.5 gives 62 and 87.5 gives 88. Rounding halves up would change
    // the list.
    const Case cases[] = {
        {1, 1, {0, -1}},
        {2, 4, {0, 12, 25, 38, 50, 62, 75, 88, -1}},
    };
    for (const Case& c : cases) {
        for (const bool jpeg : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols << (jpeg ? " JPEG tiles" : " BMP tiles"));
            FakeJoin scene(*collator);
            for (int k = 0; k < c.rows * c.cols; ++k)
                scene.fs.AddFile("/in/" + std::to_string(k) + (jpeg ? ".jpg" : ".bmp"),
                              jpeg ? JpegBytes(Solid(8, 8, 0, 0, 0)) : BmpBytes(Solid(2, 2, 0, 0, 0)));
            JoinJob j = job;
            j.rows = c.rows;
            j.columns = c.cols;
            ASSERT_EQ(JoinImages(j, scene.context).result, JoinResult::Done);
            EXPECT_EQ(scene.progress.Summary(), c.notices);
        }
    }
}

// The size needs the first row's and column's headers, the placement the
// others'; then each tile is read once.
TEST_F(JoinTest, HeadersAreReadForTheSizeThenForThePlacementThenEveryTileOnce) {
    AddBmpTiles(std::vector<TileSize>(6, {2, 2}));
    job.rows = 3;
    job.columns = 2;
    ASSERT_EQ(JoinImages(job, context).result, JoinResult::Done);
    const std::vector<std::string> reads = fs.reads();
    // Six header reads before drawing and six when the tiles are opened. A header already read for
    // the size is not read again for the placement.
    ASSERT_EQ(reads.size(), 12u) << ::testing::PrintToString(reads);
    // For 3 rows and 2 columns the size needs three files: the widths of the first two and the
    // heights of the first three. These six reads come in a fixed order, unlike those of the
    // decoding threads.
    EXPECT_THAT(std::vector<std::string>(reads.begin(), reads.begin() + 6),
                ElementsAre("/in/t01.bmp", "/in/t02.bmp", "/in/t03.bmp",    // size
                            "/in/t04.bmp", "/in/t05.bmp", "/in/t06.bmp"));  // placement
    // The decoding threads open the tiles of a band side by side.
    EXPECT_THAT(std::vector<std::string>(reads.begin() + 6, reads.end()),
                UnorderedElementsAre("/in/t01.bmp", "/in/t02.bmp", "/in/t03.bmp", "/in/t04.bmp", "/in/t05.bmp",
                                     "/in/t06.bmp"));
    // Each header is read twice (for the placement, then when the tile is
    // opened), its 54 bytes only; the pixels once: 2 rows of 8 bytes.
    EXPECT_EQ(fs.bytes_read(), 6u * (54 + 54 + 16));
}

TEST_F(JoinTest, ExtensionIsAppendedOnlyWhenTheNameHasNone) {
    struct Case {
        std::string name;
        int kind;
        std::string final_name;
    };
    // A dot in a folder name does not count, while a dot at the very end does, so "/out/name."
    // stays as it is. An extension that does not fit the format, such as ".png" for a JPEG, is
    // kept too.
    const Case cases[] = {
        {"/out/set1", 0, "/out/set1.jpg"},
        {"/out/set1", 1, "/out/set1.bmp"},
        {"/out/my.pics/set1", 0, "/out/my.pics/set1.jpg"},
        {"/out/set1.final", 0, "/out/set1.final"},
        {"/out/joined.png", 0, "/out/joined.png"},
        {"/out/name.", 1, "/out/name."},
    };
    for (const Case& c : cases) {
        FakeJoin scene(*collator);
        scene.fs.AddFolder("/out/my.pics");
        scene.fs.AddFile("/in/a.bmp", BmpBytes(Solid(8, 8, 1, 2, 3)));
        JoinJob j = job;
        j.columns = 1;
        j.output_name = c.name;
        j.format = static_cast<ImageFormat>(c.kind);
        const JoinOutcome outcome = JoinImages(j, scene.context);
        ASSERT_EQ(outcome.result, JoinResult::Done) << c.name;
        EXPECT_EQ(outcome.output_file, c.final_name);
        ASSERT_TRUE(scene.fs.Exists(c.final_name)) << c.final_name;
        // The kind decides the content, not the name.
        const auto& bytes = scene.fs.Contents(c.final_name);
        // The first byte tells the formats apart: a JPEG file starts with 0xFF and a BMP file with
        // the letter B.
        EXPECT_EQ(bytes[0], c.kind == 0 ? 0xFF : 'B') << c.name;
    }
}

// A leading dot counts as the start of an extension, so "/a/.hidden" has one. In "/a./" the
// delimiter comes after the last dot, so it has none.
TEST(HasExtension, TextFromTheLastDotWithoutADelimiterAfterIt) {
    EXPECT_TRUE(HasExtension("/a/b.jpg"));
    EXPECT_TRUE(HasExtension("/a/b."));
    EXPECT_TRUE(HasExtension("/a/.hidden"));
    EXPECT_TRUE(HasExtension("b.tar.gz"));
    EXPECT_FALSE(HasExtension("/a.d/b"));
    EXPECT_FALSE(HasExtension("/a/b"));
    EXPECT_FALSE(HasExtension(""));
    EXPECT_FALSE(HasExtension("/a./"));
}

TEST_F(JoinTest, OutputIsProgressiveExactlyWhenTheLastJpegTileIs) {
    struct Case {
        const char* what;
        bool jpeg_tiles;
        bool first_progressive, last_progressive;
        bool output_progressive;
    };
    // The two mixed rows matter most: they tell "the last tile decides" apart from "any
    // progressive tile decides" and from "the first tile decides".
    const Case cases[] = {
        {"last progressive", true, false, true, true},
        {"only first progressive", true, true, false, false},
        {"none", true, false, false, false},
        {"BMP tiles", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        const RgbImage tile = Solid(16, 16, 90, 90, 90);
        if (c.jpeg_tiles) {
            scene.fs.AddFile("/in/a.jpg", JpegBytes(tile, c.first_progressive));
            scene.fs.AddFile("/in/b.jpg", JpegBytes(tile, c.last_progressive));
        } else {
            scene.fs.AddFile("/in/a.bmp", BmpBytes(tile));
            scene.fs.AddFile("/in/b.bmp", BmpBytes(tile));
        }
        JoinJob j = job;
        j.format = ImageFormat::Jpeg;
        ASSERT_EQ(JoinImages(j, scene.context).result, JoinResult::Done);
        EXPECT_EQ(ReadJpegInfo(scene.fs.Contents("/out/in.jpg"), "out").progressive, c.output_progressive);
    }
}

// The JPEG output is what libjpeg writes for the composed canvas, with the
// quality clamped to 1..100 (never wrapped through its low 8 bits).
TEST_F(JoinTest, JpegOutputIsByteIdenticalToLibjpeg) {
    // The canvas is 57 x 21, a multiple of 8 in neither direction, so the comparison also covers
    // how blocks at the right and bottom edges are filled up.
    AddBmpTiles({{37, 21}, {20, 21}});
    ASSERT_EQ(JoinImages(job, context).result, JoinResult::Done);  // BMP first: the exact canvas
    const RgbImage canvas = OutputBmp();

    struct Case {
        std::int32_t quality;
        int effective;
    };
    // 256 and -7 tell clamping from wrapping. Their low 8 bits are 0 and 249, which would end at
    // quality 1 and 100, the opposite of what is expected.
    for (const Case c : {Case{95, 95}, Case{1, 1}, Case{100, 100}, Case{256, 100}, Case{0, 1}, Case{-7, 1},
                         Case{357, 100}}) {
        JoinJob j = job;
        j.output_name = "/out/in";
        j.format = ImageFormat::Jpeg;
        j.quality = c.quality;
        ASSERT_EQ(JoinImages(j, context).result, JoinResult::Done);
        EXPECT_TRUE(fs.Contents("/out/in.jpg") == LibjpegEncode(canvas, c.effective, false)) << c.quality;
    }

    // Progressive output from JPEG tiles, against the canvas that the same
    // tiles give as a BMP.
    FakeJoin scene(*collator);
    scene.fs.AddFile("/in/a.jpg", JpegBytes(Solid(24, 16, 200, 10, 10), false));
    // The last tile is progressive, so the output is too, and the reference below has to be
    // encoded with progressive set to true.
    scene.fs.AddFile("/in/b.jpg", JpegBytes(Solid(8, 16, 10, 10, 200), true));
    JoinJob as_bmp = job;
    // The BMP pass runs on the same tiles, so its pixels already carry their decoding loss. The
    // reference encoder then starts from the same pixels as the join.
    ASSERT_EQ(JoinImages(as_bmp, scene.context).result, JoinResult::Done);
    JoinJob as_jpeg = job;
    as_jpeg.output_name = "/out/in";
    as_jpeg.format = ImageFormat::Jpeg;
    as_jpeg.quality = 80;
    ASSERT_EQ(JoinImages(as_jpeg, scene.context).result, JoinResult::Done);
    EXPECT_TRUE(scene.fs.Contents("/out/in.jpg") ==
                LibjpegEncode(ReadBmp(scene.fs.Contents("/out/in.bmp"), "bmp"), 80, true));
}

TEST_F(JoinTest, ATileThatCannotBeReadStopsTheJoinWhereItStands) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> spoil;  // on a 2 x 4 grid of BMP tiles t01..t08
        std::string file;
        std::string cause;
        std::vector<long long> notices;
        std::vector<long long> at_most;
    };
    // The eight tile notices without the final -1. Decoding may run ahead of the tile that fails,
    // so later notices are tolerated, but a saving notice is not.
    const std::vector<long long> all_tiles = {0, 12, 25, 38, 50, 62, 75, 88};
    // In a 2 x 4 grid t03 is among the four headers needed for the size, so its failure comes
    // before any notice. t06 and t07 lie beyond them, and their errors surface with the sixth and
    // seventh notice, 62 and 75.
    const Case cases[] = {
        {"unreadable, read for the size", [](FakeFileSystem& f) { f.FailRead("/in/t03.bmp"); }, "/in/t03.bmp",
         "Permission denied", {}, {}},
        {"unreadable, later", [](FakeFileSystem& f) { f.FailRead("/in/t06.bmp", "Input/output error"); },
         "/in/t06.bmp", "Input/output error", {0, 12, 25, 38, 50, 62}, all_tiles},
        {"not a BMP", [](FakeFileSystem& f) { f.AddFile("/in/t07.bmp", {'h', 'e', 'l', 'l', 'o'}); }, "/in/t07.bmp",
         "bad signature (a BMP file starts with \"BM\")", {0, 12, 25, 38, 50, 62, 75}, all_tiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        // An output from earlier, which must still hold these three bytes after the failure.
        scene.fs.AddFile("/out/in.bmp", {'o', 'l', 'd'});
        for (int k = 1; k <= 8; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/in/t%02d.bmp", k);
            scene.fs.AddFile(name, BmpBytes(Solid(2, 2, 9, 9, 9)));
        }
        c.spoil(scene.fs);
        JoinJob j = job;
        j.rows = 2;
        j.columns = 4;
        const JoinError e = ExpectJoinError(j, scene.context);
        EXPECT_EQ(e.path(), c.file);
        EXPECT_EQ(e.cause(), c.cause);
        ExpectNoticesThrough(scene.progress.Summary(), c.notices, c.at_most);
        EXPECT_THAT(scene.fs.Contents("/out/in.bmp"), ElementsAre('o', 'l', 'd'));
        EXPECT_EQ(scene.fs.open_outputs(), 0);
    }
}

TEST_F(JoinTest, JpegTilesThatPassTheSizeButCannotBeDecodedFailAfterTheirNotice) {
    fs.AddFile("/in/a.jpg", JpegWithBadLaterScan());
    fs.AddFile("/in/b.jpg", JpegBytes(Solid(16, 16, 0, 0, 0)));
    const JoinError e = ExpectJoinError(job, context);
    EXPECT_EQ(e.path(), "/in/a.jpg");
    EXPECT_THAT(e.cause(), HasSubstr("Invalid progressive parameters Ss=10 Se=2"));
    // The spoiled file is the first tile, so its notice 0 must come. The second tile's 50 may or
    // may not have been posted by then.
    ExpectNoticesThrough(progress.Summary(), {0}, {0, 50});
    EXPECT_FALSE(fs.Exists("/out/in.bmp"));
}

// A tile without a pixel would take no place in the grid and move the tiles
// after it; a picture of no width would reach the writer with rows it cannot
// take. Whether it places the grid (the first row) or not, it is refused
// naming it, before the first notice.
TEST_F(JoinTest, ATileWithoutPixelsIsRefusedNamingItBeforeAnyNotice) {
    // Cuts a real BMP down to its 54 header bytes and overwrites the width at offset 18 and the
    // height at offset 22. The other header fields stay valid, so the size is what the join
    // objects to.
    auto bmp_sized = [](std::int32_t width, std::int32_t height) {
        std::vector<std::uint8_t> bytes = BmpBytes(Solid(4, 4, 1, 2, 3));
        bytes.resize(54);
        testimages::Put32(bytes, 18, static_cast<std::uint32_t>(width));
        testimages::Put32(bytes, 22, static_cast<std::uint32_t>(height));
        return bytes;
    };
    const std::vector<std::uint8_t> good_bmp = BmpBytes(Solid(4, 4, 1, 2, 3));
    struct Case {
        const char* what;
        std::int32_t cols, rows;
        // t1, t2, ... in list order; the one at `failing` has no pixels.
        std::vector<std::vector<std::uint8_t>> tiles;
        const char* extension;
        // Counts from 0, while the file names start at t1; the check of the path adds the 1.
        std::size_t failing;
        const char* cause;
    };
    const Case cases[] = {
        {"alone, no width", 1, 1, {bmp_sized(0, 30)}, "bmp", 0, "empty picture of 0 x 30 pixels"},
        {"alone, no height", 1, 1, {bmp_sized(30, 0)}, "bmp", 0, "empty picture of 30 x 0 pixels"},
        {"no height in the first row", 2, 1, {good_bmp, bmp_sized(4, 0)}, "bmp", 1, "empty picture of 4 x 0 pixels"},
        {"empty file in the first row", 2, 2, {good_bmp, {}, good_bmp, good_bmp}, "bmp", 1,
         "empty file, not a BMP picture"},
        {"empty file after the first row", 2, 2, {good_bmp, good_bmp, good_bmp, {}}, "bmp", 3,
         "empty file, not a BMP picture"},
        {"no width after the first row", 3, 2, {good_bmp, good_bmp, good_bmp, good_bmp, bmp_sized(0, 4), good_bmp},
         "bmp", 4, "empty picture of 0 x 4 pixels"},
        {"empty JPEG file first", 2, 1, {{}, JpegBytes(Solid(4, 4, 0, 0, 0))}, "jpg", 0, "empty file, not a JPEG picture"},
        {"JPEG header of no height", 1, 1, {JpegHeaderOnly(8, 0)}, "jpg", 0, "Empty JPEG image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator);
        for (std::size_t k = 0; k < c.tiles.size(); ++k)
            scene.fs.AddFile("/in/t" + std::to_string(k + 1) + "." + c.extension, c.tiles[k]);
        JoinJob j = job;
        j.columns = c.cols;
        j.rows = c.rows;
        const JoinError e = ExpectJoinError(j, scene.context);
        EXPECT_EQ(e.path(), "/in/t" + std::to_string(c.failing + 1) + "." + c.extension);
        EXPECT_THAT(e.cause(), HasSubstr(c.cause));
        // This holds even for tiles the size does not depend on, such as the fifth of a 3 x 2
        // grid. So the placement has to look at the remaining headers before the first notice is
        // posted.
        EXPECT_TRUE(scene.progress.Summary().empty()) << ::testing::PrintToString(scene.progress.Summary());
        EXPECT_FALSE(scene.fs.Exists("/out/in.bmp"));
    }
}

TEST_F(JoinTest, TruncatedJpegTileIsDrawnWithWhatItHas) {
    // Busy content, so that the picture data outweighs the header.
    RgbImage picture = Solid(128, 128, 0, 0, 0);
    // Successive bytes move by 138 modulo 251 (0, 138, 25, 163, ...), so neighbours differ
    // strongly and compress badly. A plain picture would be mostly header, and half of the file
    // might hold no picture data.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    std::vector<std::uint8_t> bytes = JpegBytes(picture);
    bytes.resize(bytes.size() / 2);
    fs.AddFile("/in/a.jpg", bytes);
    job.columns = 1;
    EXPECT_EQ(JoinImages(job, context).result, JoinResult::Done);
    const RgbImage out = OutputBmp();
    ASSERT_EQ(out.width, 128);
    ASSERT_EQ(out.height, 128);
    // The rows that were in the file come out as a whole file gives them.
    const RgbImage whole = DecodeJpeg(JpegBytes(picture), "whole");
    // Compares the first 8 rows, 128 * 3 * 8 = 3072 bytes. The reference is the decoded whole JPEG
    // and not the picture itself, since encoding has already changed the pixels.
    EXPECT_TRUE(std::equal(out.pixels.begin(), out.pixels.begin() + 128 * 3 * 8, whole.pixels.begin()));
}

// A refused or full output, at every stage of writing either kind, on a
// canvas and band by band: the join names the output and the cause, the old
// file stays and nothing unfinished is left open.
TEST_F(JoinTest, AFailedOutputKeepsTheOldFile) {
    struct Path {
        const char* what;
        bool jpeg_tiles;
        bool streaming;
    };
    const Path paths[] = {
        {"BMP tiles on a canvas", false, false},
        {"JPEG tiles on a canvas", true, false},
        {"JPEG tiles band by band", true, true},
    };
    for (const Path& path : paths) {
        for (const int kind : {0, 1}) {
            const std::string output = kind == 0 ? "/out/in.jpg" : "/out/in.bmp";
            // The trial run and each failing run get the same tiles from here. The output size
            // measured in the first is therefore valid for the others.
            auto make = [&](FakeJoin& scene) {
                for (int k = 0; k < 4; ++k) {
                    const RgbImage tile = Solid(16, 16, static_cast<std::uint8_t>(40 * k), 90, 200);
                    const std::string name = "/in/" + std::string(1, static_cast<char>('a' + k));
                    scene.fs.AddFile(name + (path.jpeg_tiles ? ".jpg" : ".bmp"),
                                     path.jpeg_tiles ? JpegBytes(tile) : BmpBytes(tile));
                }
                scene.fs.AddFile(output, {'o', 'l', 'd'});
            };
            // JoinOnCanvas forces the canvas way for tiles that JoinImages would take band by
            // band. Both are called with the same arguments, so the rest of the loop need not know
            // which one runs.
            const auto join = path.streaming ? JoinImages : JoinOnCanvas;
            JoinJob two_by_two = job;
            two_by_two.rows = two_by_two.columns = 2;
            two_by_two.format = static_cast<ImageFormat>(kind);
            FakeJoin whole(*collator);
            make(whole);
            ASSERT_EQ(join(two_by_two, whole.context).result, JoinResult::Done);
            // The full size of a successful output, needed to place the failures below at the
            // middle and at the very last byte.
            const std::size_t size = whole.fs.Contents(output).size();

            struct Failure {
                std::string what;
                std::function<void(FakeFileSystem&)> apply;
                std::string cause;
                bool before_the_first_notice;
            };
            std::vector<Failure> failures{
                {"create refused", [](FakeFileSystem& f) { f.FailCreate("Read-only file system"); },
                 "Read-only file system", true}};
            // Space runs out at once, after one byte, one byte short of a BMP's 54-byte header,
            // halfway, and on the last byte. The last one shows that a nearly complete file does
            // not replace the old one either. `room` is captured by value because the functions
            // run after this loop has ended.
            for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{53}, size / 2, size - 1})
                failures.push_back({"room for " + std::to_string(room) + " of " + std::to_string(size) + " bytes",
                                    [room](FakeFileSystem& f) { f.FailWriteAfter(room); }, "No space left on device",
                                    false});
            for (const Failure& failure : failures) {
                SCOPED_TRACE(std::string(path.what) + ", " + output + ", " + failure.what);
                FakeJoin scene(*collator);
                make(scene);
                failure.apply(scene.fs);
                const JoinError e = ExpectJoinFailure(join(two_by_two, scene.context));
                EXPECT_EQ(e.path(), output);
                EXPECT_EQ(e.cause(), failure.cause);
                EXPECT_THAT(scene.fs.Contents(output), ElementsAre('o', 'l', 'd'));
                EXPECT_EQ(scene.fs.open_outputs(), 0);
                // The output is made before the first notice; a canvas is
                // written after the saving notice.
                if (failure.before_the_first_notice) {
                    EXPECT_TRUE(scene.progress.Empty());
                } else if (!path.streaming) {
                    // On a canvas nothing is written until all four tiles are drawn, so even with
                    // room for 0 bytes the full list of notices appears. Band by band, writing and
                    // drawing alternate, and the number of notices depends on the room; it is not
                    // checked there.
                    EXPECT_THAT(scene.progress.Summary(), ElementsAre(0, 25, 50, 75, -1));
                }
            }
        }
    }
}

TEST_F(JoinTest, WhatCannotBeJoinedFailsBeforeTheFirstNotice) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&)> tiles;
        std::int32_t rows, cols, kind;
        std::uint64_t memory;
        std::string path;
        std::vector<std::string> causes;  // parts of the cause
    };
    // A sound pair of tiles, so in the cases that use it the rows, columns or output kind are the
    // sole reason to fail.
    const auto two_bmp = [](FakeFileSystem& f) {
        f.AddFile("/in/a.bmp", BmpBytes(Solid(300, 200, 1, 2, 3)));
        f.AddFile("/in/b.bmp", BmpBytes(Solid(300, 200, 4, 5, 6)));
    };
    const Case cases[] = {
        // What a progressive output's encoder holds alone, without any margin.
        {"no room for a progressive output",
         [](FakeFileSystem& f) {
             // Both tiles are progressive, which makes the 600 x 200 output progressive as well.
             // The memory offered equals what its encoder needs, leaving nothing for the rest of
             // the join.
             f.AddFile("/in/a.jpg", JpegBytes(Solid(300, 200, 1, 2, 3), true));
             f.AddFile("/in/b.jpg", JpegBytes(Solid(300, 200, 4, 5, 6), true));
         },
         1, 2, 0, RowSinkMemory({ImageFormat::Jpeg, 600, 200, 95, true}, DecodingThreads({})), "/out/in.jpg",
         {"not enough memory for the coefficients of a progressive 600 x 200 picture", "available"}},
        {"too large for the BMP format",
         [](FakeFileSystem& f) {
             // 65500 x 65500 passes the join's own size limit. As a BMP it would need 196500 bytes
             // per row, about 12.9 billion in all, more than the format's 32-bit file size can
             // express.
             for (const char* n : {"/in/a.jpg", "/in/b.jpg", "/in/c.jpg", "/in/d.jpg"})
                 f.AddFile(n, JpegHeaderOnly(32750, 32750));
         },
         2, 2, 1, std::uint64_t{1} << 40, "/out/in.bmp",
         {"a picture of 65500 x 65500 pixels does not fit in a BMP file"}},
        {"no rows", two_bmp, 0, 2, 1, std::uint64_t{1} << 40, "/in/", {"rows and columns must be at least 1, not 0 x 2"}},
        {"negative columns", two_bmp, 1, -1, 1, std::uint64_t{1} << 40, "/in/",
         {"rows and columns must be at least 1, not 1 x -1"}},
        {"output kind 2", two_bmp, 1, 2, 2, std::uint64_t{1} << 40, "/out/in", {"unknown output kind 2 (0 JPEG, 1 BMP)"}},
        {"output kind -1", two_bmp, 1, 2, -1, std::uint64_t{1} << 40, "/out/in",
         {"unknown output kind -1 (0 JPEG, 1 BMP)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeJoin scene(*collator, c.memory);
        c.tiles(scene.fs);
        JoinJob j = job;
        j.rows = c.rows;
        j.columns = c.cols;
        // The table keeps the kind as a plain number so that 2 and -1, which name no format, can
        // reach the join. Their error names the output without an extension.
        j.format = static_cast<ImageFormat>(c.kind);
        const JoinError e = ExpectJoinError(j, scene.context);
        EXPECT_EQ(e.path(), c.path);
        // The cause is checked in parts, so the table need not spell out the amounts of memory in
        // the message.
        for (const std::string& part : c.causes) EXPECT_THAT(e.cause(), HasSubstr(part));
        EXPECT_TRUE(scene.progress.Empty());
        EXPECT_FALSE(scene.fs.Exists("/out/in.bmp"));
        EXPECT_FALSE(scene.fs.Exists("/out/in.jpg"));
        EXPECT_EQ(scene.fs.open_outputs(), 0);
    }
}

}  // namespace

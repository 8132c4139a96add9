// Turned tiles through a scratch file: every orientation that cannot stream
// gives each upright row exactly as viewers show it, whatever the strips of
// stored rows and the pieces the rows are asked in; the scratch file on the
// real disk is gone once the tile is; failures name their cause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exif_segments.h"
#include "expect_join_error.h"
#include "fake_file_system.h"
#include "formats/upright.h"
#include "join/buffer_pool.h"
#include "join/turned_tile.h"
#include "platform/file_system.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;
namespace fsys = std::filesystem;

namespace {

// Hands out the stored rows in order, as a decoder does.
TurnedTile::StoredRows RowsOf(const RgbImage& stored) {
    return [&stored, next = std::int32_t{0}](std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) mutable {
        ASSERT_LE(next + count, stored.height);
        for (std::int32_t i = 0; i < count; ++i, ++next)
            std::copy_n(stored.row(next), stored.stride(), dest + stride * i);
    };
}

// A scratch file in memory.
std::unique_ptr<ScratchFile> MemoryScratch() {
    static FakeFileSystem fs;
    return fs.CreateScratch("/out/joined.jpg");
}

// All upright rows, read in pieces of `piece` rows into rows with room
// after them (as in a band), which must stay untouched.
RgbImage ReadUpright(TurnedTile& tile, TileSize size, std::int32_t piece) {
    const auto row_bytes = static_cast<std::ptrdiff_t>(size.width) * 3;
    const std::ptrdiff_t stride = row_bytes + 6;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height), 0xAB);
    for (std::int32_t y = 0; y < size.height; y += piece)
        tile.Read(y, out.data() + stride * y, stride, std::min(piece, size.height - y));
    RgbImage image = MakeRgbImage(size.width, size.height, 0, "read");
    for (std::int32_t y = 0; y < size.height; ++y) {
        const std::uint8_t* row = out.data() + stride * y;
        EXPECT_EQ(row[row_bytes], 0xAB) << "row " << y;
        EXPECT_EQ(row[stride - 1], 0xAB) << "row " << y;
        std::copy_n(row, row_bytes, image.row(y));
    }
    return image;
}

}  // namespace

TEST(TurnedTile, EveryOrientationInStripsAndPiecesOfAnyHeight) {
    // One strip; several strips with a short last one and rows wider than
    // one run of turned rows; single columns and rows.
    const TileSize sizes[] = {{7, 4}, {2000, 700}, {130, 600}, {1, 300}, {300, 1}};
    // One scratch file for all, as a join uses its files again: what an
    // earlier, larger tile left in it must not show.
    const std::unique_ptr<ScratchFile> scratch = MemoryScratch();
    BufferPool buffers;
    for (const TileSize size : sizes) {
        const RgbImage stored = NumberedPicture(size.width, size.height);
        for (int orientation = 3; orientation <= 8; ++orientation) {
            const RgbImage expected = ShownUpright(stored, orientation);
            const TileSize shown = UprightSize(size, orientation);
            for (std::int32_t piece : {1, 3, 32, shown.height}) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", orientation " +
                             std::to_string(orientation) + ", pieces of " + std::to_string(piece));
                TurnedTile tile(*scratch, buffers, size, orientation, RowsOf(stored), "t.jpg");
                const RgbImage read = ReadUpright(tile, shown, piece);
                ASSERT_EQ(read.width, expected.width);
                ASSERT_EQ(read.height, expected.height);
                EXPECT_TRUE(read.pixels == expected.pixels);
            }
        }
    }
}

// The stored picture   a b c   shown as viewers show it, written out by
//                      d e f
// hand: the oracle of the other tests checked against the EXIF definitions.
TEST(TurnedTile, MatchesTheExifDefinitionsOnASmallPicture) {
    struct Case {
        int orientation;
        std::int32_t width;
        const char* shown;  // upright rows, top first
    };
    const Case cases[] = {
        {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
        {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
    };
    RgbImage stored = MakeRgbImage(3, 2, 0, "test");
    const char* letters = "abcdef";
    for (std::size_t i = 0; i < 6; ++i) stored.pixels[i * 3] = static_cast<std::uint8_t>(letters[i]);
    for (const Case& c : cases) {
        const RgbImage oracle = ShownUpright(stored, c.orientation);
        EXPECT_EQ(oracle.width, c.width) << c.orientation;
        std::string by_oracle;
        for (std::size_t i = 0; i < 6; ++i) by_oracle += static_cast<char>(oracle.pixels[i * 3]);
        EXPECT_EQ(by_oracle, c.shown) << c.orientation;
        if (UprightInStoredOrder(c.orientation)) continue;
        const std::unique_ptr<ScratchFile> scratch = MemoryScratch();
        BufferPool buffers;
        TurnedTile tile(*scratch, buffers, {3, 2}, c.orientation, RowsOf(stored), "t.jpg");
        const RgbImage read = ReadUpright(tile, UprightSize({3, 2}, c.orientation), 1);
        std::string shown;
        for (std::size_t i = 0; i < 6; ++i) shown += static_cast<char>(read.pixels[i * 3]);
        EXPECT_EQ(shown, c.shown) << c.orientation;
    }
}

// What the decoder throws while the stored rows are read goes out as it is.
TEST(TurnedTile, ADecoderFailureGoesOutAsItIs) {
    const auto failing = [](std::uint8_t*, std::ptrdiff_t, std::int32_t) {
        throw JoinError("t.jpg", "the JPEG decoder stopped after 16 rows");
    };
    const std::unique_ptr<ScratchFile> scratch = MemoryScratch();
    BufferPool buffers;
    const JoinError error = ExpectJoinError([&] { TurnedTile(*scratch, buffers, {40, 40}, 6, failing, "t.jpg"); });
    EXPECT_EQ(error.path(), "t.jpg");
    EXPECT_EQ(error.cause(), "the JPEG decoder stopped after 16 rows");
}

class RealScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = fsys::temp_directory_path() / ("tavlora-scratch-" + std::to_string(random()));
        fsys::create_directories(dir_);
    }
    void TearDown() override { fsys::remove_all(dir_); }

    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fsys::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fsys::path dir_;
};

// On the real disk the scratch file lies in the output's folder, as no
// file the user sees, serves one tile after another, and is gone once
// closed.
TEST_F(RealScratchTest, TheScratchFileGivesTheRowsAndGoesWithTheTile) {
    const RgbImage stored = NumberedPicture(300, 200);
    const std::string output = (dir_ / "joined.jpg").string();
    {
        const std::unique_ptr<ScratchFile> scratch = RealFileSystem().CreateScratch(output);
        BufferPool buffers;
        TurnedTile tile(*scratch, buffers, {300, 200}, 8, RowsOf(stored), "t.jpg");
        EXPECT_TRUE(ReadUpright(tile, {200, 300}, 32).pixels == ShownUpright(stored, 8).pixels);
        for (const std::string& name : Entries()) EXPECT_EQ(name.front(), '.') << name;
        // Used again for a smaller tile: what it held before does not show.
        const RgbImage small = NumberedPicture(50, 120);
        TurnedTile again(*scratch, buffers, {50, 120}, 3, RowsOf(small), "u.jpg");
        EXPECT_TRUE(ReadUpright(again, {50, 120}, 7).pixels == ShownUpright(small, 3).pixels);
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(RealScratchTest, AFolderThatTakesNoScratchFileIsNamedWithTheCause) {
    const fsys::path missing = dir_ / "gone";
    const JoinError error = ExpectJoinError([&] { RealFileSystem().CreateScratch((missing / "joined.jpg").string()); });
    EXPECT_THAT(error.path(), HasSubstr("gone"));
    EXPECT_THAT(error.cause(), HasSubstr("cannot make a scratch file"));
}

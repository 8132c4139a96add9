// The memo of converted colours gives byte for byte what Little CMS's
// transform gives, whatever the colours and their order, the rows' layout,
// and whatever earlier calls left in its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colour_profiles.h"
#include "formats/colour_memo.h"
#include "formats/colour_transform.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A picture given as packed RGB rows, converted `rows_per_call` rows at a
// time from a band whose rows lie `padding` bytes apart (or bottom-up).
struct Case {
    std::string what;
    Bytes pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rows_per_call = 1;
    std::int32_t padding = 0;
    bool bottom_up = false;
};

void PutColour(Bytes& pixels, std::uint32_t colour) {
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16)});
}

Bytes RandomPixels(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels;
    for (std::int64_t i = 0; i < std::int64_t{width} * height; ++i) PutColour(pixels, random() & 0xFFFFFF);
    return pixels;
}

// Diagonal ramps in each channel with a little noise: neighbours differ by
// a few levels, as in a decoded photo.
Bytes SmoothNoisyPixels(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    Bytes pixels;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (const int level : {40 + x / 3 + y / 5, 200 - x / 4 + y / 7, 90 + (x + y) / 6})
                pixels.push_back(static_cast<std::uint8_t>(std::clamp(level + noise(random), 0, 255)));
    return pixels;
}

// `count` different colours that the memo keeps in one entry.
std::vector<std::uint32_t> CollidingColours(std::uint32_t first, std::size_t count) {
    std::vector<std::uint32_t> colours{first};
    for (std::uint32_t c = (first + 1) & 0xFFFFFF; colours.size() < count; c = (c + 7919) & 0xFFFFFF)
        if (ColourMemo::Slot(c) == ColourMemo::Slot(first)) colours.push_back(c);
    return colours;
}

// Rows of `pattern` repeated to `width` pixels, each row starting `shift`
// further along it than the one above.
Bytes Repeated(const std::vector<std::uint32_t>& pattern, std::int32_t width, std::int32_t height,
               std::size_t shift = 0) {
    Bytes pixels;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            PutColour(pixels, pattern[(static_cast<std::size_t>(x) + shift * static_cast<std::size_t>(y)) % pattern.size()]);
    return pixels;
}

std::vector<Case> Cases() {
    const std::vector<std::uint32_t> clash = CollidingColours(0x3C7A91, 4);
    const std::vector<std::uint32_t> clash2 = CollidingColours(0x808080, 3);
    const RgbImage photo = testimages::MakePhotoLike(61, 23, 3);
    const RgbImage tile = testimages::MakePhotoTile(97, 40, 5);
    std::vector<Case> cases = {
        {"random pixels", RandomPixels(53, 9, 1), 53, 9, 4, 5},
        {"random pixels, one call", RandomPixels(128, 16, 2), 128, 16, 16, 0},
        {"smooth rows with noise", SmoothNoisyPixels(211, 30, 3), 211, 30, 3, 7},
        {"photo-like picture", photo.pixels, photo.width, photo.height, 5, 1},
        {"photo tile", tile.pixels, tile.width, tile.height, 8, 0},
        {"photo tile again: mostly remembered", tile.pixels, tile.width, tile.height, 40, 2},
        {"one entry, two colours alternating", Repeated({clash[0], clash[1]}, 31, 6), 31, 6, 1, 3},
        {"one entry, four colours in turn", Repeated(clash, 45, 8, 1), 45, 8, 2, 0},
        {"one entry, pairs", Repeated({clash[2], clash[2], clash[3], clash[3]}, 18, 4, 1), 18, 4, 1, 0},
        {"two entries, clashing in turn", Repeated({clash[0], clash2[0], clash[1], clash2[1], clash2[2]}, 39, 7, 2), 39,
         7, 3, 4},
        {"one colour repeated while missed", Repeated({0x123456}, 40, 3), 40, 3, 1, 0},
        {"three new colours repeated while missed", Repeated({0xFEDCBA, 0x010203, 0xA0B0C0}, 25, 2), 25, 2, 2, 3},
        {"a missed colour evicted and missed again",
         Repeated({clash[0], clash[0], clash[1], clash[0], 0x777777, clash[1]}, 23, 3, 1), 23, 3, 1, 0},
        {"extremes", Repeated({0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x20C040}, 13, 3, 1), 13, 3, 1,
         2},
        {"width 1", RandomPixels(1, 7, 4), 1, 7, 3, 0},
        {"width 1, padded", Repeated({0x55AA55, 0xAA55AA}, 1, 6, 1), 1, 6, 2, 9},
        {"width 2", RandomPixels(2, 5, 5), 2, 5, 1, 0},
        {"width 2, repeated", Repeated({0x0F0F0F, 0x0F0F0F, 0xF0F0F0}, 2, 6, 1), 2, 6, 6, 1},
        {"odd width", SmoothNoisyPixels(7, 11, 6), 7, 11, 4, 0},
        {"odd width, padded", RandomPixels(33, 3, 7), 33, 3, 1, 13},
        {"width 0", {}, 0, 4, 4, 6},
        {"no rows", {}, 5, 0, 1, 3},
        {"bottom up", SmoothNoisyPixels(19, 6, 8), 19, 6, 3, 2, true},
        {"bottom up, unpadded", RandomPixels(10, 4, 9), 10, 4, 4, 0, true},
        {"wide after narrow", SmoothNoisyPixels(400, 3, 10), 400, 3, 1, 0},
        {"narrow after wide", RandomPixels(3, 4, 11), 3, 4, 2, 0},
    };
    // Rows longer than one gather of misses: runs end inside the row, and the
    // row's last pixel may be a run of its own.
    const std::int32_t run = ColourMemo::kGatherPixels;
    cases.push_back({"two runs and a bit", SmoothNoisyPixels(2 * run + 5, 2, 12), 2 * run + 5, 2, 1, 4});
    cases.push_back({"one run exactly", RandomPixels(run, 2, 13), run, 2, 2, 0});
    cases.push_back({"a run and the last pixel", RandomPixels(run + 1, 2, 14), run + 1, 2, 1, 0});
    cases.push_back({"a run and the last pixel, repeated", Repeated({0x102030, 0x405060, 0x708090}, run + 1, 2, 1), run + 1,
                     2, 2, 0});
    return cases;
}

// The band as a join hands it over: rows `stride` bytes apart, the bytes in
// between set to a pattern that must survive.
Bytes MakeBand(const Case& c, std::ptrdiff_t stride) {
    Bytes band(static_cast<std::size_t>(stride) * static_cast<std::size_t>(c.height));
    for (std::size_t i = 0; i < band.size(); ++i) band[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::size_t row_bytes = static_cast<std::size_t>(c.width) * 3;
    for (std::int32_t y = 0; y < c.height; ++y) {
        const std::int32_t at = c.bottom_up ? c.height - 1 - y : y;
        std::copy_n(c.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes) * y, row_bytes,
                    band.begin() + stride * at);
    }
    return band;
}

// Converts the case's band with the memo, `rows_per_call` rows a call, and
// with the transform alone, and compares every byte.
void ExpectAsTransform(const Case& c, const ColourTransform& transform, ColourMemo& memo) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.pixels.size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3);
    ASSERT_GE(c.rows_per_call, 1);
    const std::ptrdiff_t stride = std::ptrdiff_t{c.width} * 3 + c.padding;
    const Bytes before = MakeBand(c, stride);
    Bytes want = before, got = before;
    // Bottom-up: the first row is the band's last, the stride negative.
    const std::ptrdiff_t first = c.bottom_up && c.height > 0 ? stride * (c.height - 1) : 0;
    const std::ptrdiff_t step = c.bottom_up ? -stride : stride;
    transform.Convert(want.data() + first, step, c.width, c.height);
    // A call without rows leaves everything alone too.
    memo.Convert(got.data() + first, step, c.width, 0);
    for (std::int32_t y = 0; y < c.height; y += c.rows_per_call) {
        const std::int32_t rows = std::min(c.rows_per_call, c.height - y);
        memo.Convert(got.data() + first + step * y, step, c.width, rows);
    }
    ASSERT_EQ(got.size(), want.size());
    const auto wrong = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(wrong.first == got.end()) << "byte " << (wrong.first - got.begin()) << " of " << got.size()
                                          << ": got " << int{*wrong.first} << ", want " << int{*wrong.second};
    if (c.width > 0 && c.height > 0 && !transform.identity()) {
        EXPECT_TRUE(want != before) << "the case converts nothing";
    }
}

TEST(ColourMemo, GivesWhatTheTransformGivesCallAfterCall) {
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike), prophoto = MakeProfile(TestProfile::ProPhotoLike);
    struct Conversion {
        const char* what;
        Bytes from, to;
        bool identity;
    };
    const Conversion conversions[] = {
        {"Adobe-like to sRGB", adobe, {}, false},
        {"sRGB to ProPhoto-like", {}, prophoto, false},
        {"other tones", MakeProfile(TestProfile::WideGamma), adobe, false},
        {"sRGB to sRGB", MakeProfile(TestProfile::Srgb), {}, true},
    };
    const std::vector<Case> cases = Cases();
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(conversion.what);
        std::string problem;
        const auto transform = ColourTransform::Make(conversion.from, conversion.to, problem);
        ASSERT_TRUE(transform) << problem;
        ASSERT_EQ(transform->identity(), conversion.identity);
        // One memo for every case, twice over: an entry left by an earlier
        // case or pass that answered for the wrong colour would show.
        ColourMemo memo(*transform);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            for (const Case& c : cases) ExpectAsTransform(c, *transform, memo);
        }
    }
}

TEST(ColourMemo, MemosOnSeveralThreadsShareOneTransform) {
    // As a join's decoders do: a memo per tile, one transform per profile.
    std::string problem;
    const auto transform = ColourTransform::Make(MakeProfile(TestProfile::AdobeLike), {}, problem);
    ASSERT_TRUE(transform) << problem;
    constexpr int kThreads = 3;
    std::vector<RgbImage> pictures, wanted;
    for (int i = 0; i < kThreads; ++i) {
        pictures.push_back(testimages::MakePhotoTile(150, 60, static_cast<std::uint32_t>(i)));
        wanted.push_back(pictures.back());
        transform->Convert(wanted.back().pixels.data(), static_cast<std::ptrdiff_t>(wanted.back().stride()),
                           wanted.back().width, wanted.back().height);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&transform, &picture = pictures[static_cast<std::size_t>(i)]] {
            ColourMemo memo(*transform);
            for (std::int32_t y = 0; y < picture.height; y += 4)
                memo.Convert(picture.row(y), static_cast<std::ptrdiff_t>(picture.stride()), picture.width,
                             std::min(4, picture.height - y));
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(pictures[static_cast<std::size_t>(i)].pixels == wanted[static_cast<std::size_t>(i)].pixels)
            << "picture " << i;
}

TEST(ColourMemo, TheCollidingColoursShareOneEntry) {
    // The table cases above only test collisions if these really collide.
    const std::vector<std::uint32_t> colours = CollidingColours(0x3C7A91, 4);
    ASSERT_EQ(colours.size(), 4u);
    for (const std::uint32_t c : colours) {
        EXPECT_EQ(ColourMemo::Slot(c), ColourMemo::Slot(colours[0]));
        EXPECT_LT(ColourMemo::Slot(c), ColourMemo::kSlots);
        EXPECT_EQ(std::count(colours.begin(), colours.end(), c), 1);
    }
}

TEST(ColourMemo, MemoryCountsTheTableAndTheGatherBuffers) {
    const std::uint64_t table = ColourMemo::MemoryBytes(0);
    EXPECT_GE(table, std::uint64_t{ColourMemo::kSlots} * 4);
    EXPECT_EQ(ColourMemo::MemoryBytes(-5), table);
    EXPECT_GE(ColourMemo::MemoryBytes(1000) - table, 1000u * 3);
    // Wider rows are gathered a run at a time.
    const std::int32_t run = ColourMemo::kGatherPixels;
    EXPECT_GE(ColourMemo::MemoryBytes(run) - table, std::uint64_t{3} * run);
    EXPECT_GT(ColourMemo::MemoryBytes(run), ColourMemo::MemoryBytes(run - 1));
    EXPECT_EQ(ColourMemo::MemoryBytes(run + 1), ColourMemo::MemoryBytes(run));
    EXPECT_EQ(ColourMemo::MemoryBytes(INT32_MAX), ColourMemo::MemoryBytes(run));
}

}  // namespace

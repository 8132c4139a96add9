// Conversions between colour profiles: what Little CMS itself gives with
// relative colorimetric and black-point compensation, in place, row by row;
// alike profiles leave pixels alone; profiles it cannot use are named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "formats/colour_transform.h"
#include "formats/matrix_shaper_conversion.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The expected pixels come from Converted, which works on the packed picture, while the transform
// works in place on a padded copy. Comparing row by row separates a wrong colour from a wrong step
// between rows.
TEST(ColourTransform, ConvertsInPlaceAsLittleCmsDoes) {
    const RgbImage picture = testimages::MakePhotoLike(37, 9, 5);
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike), prophoto = MakeProfile(TestProfile::ProPhotoLike);
    struct Case {
        const char* what;
        Bytes from, to;
    };
    // An empty profile stands for sRGB on either side. The last case starts from a profile of
    // colour tables, so both ways of converting are compared here.
    const Case cases[] = {
        {"Adobe-like to sRGB", adobe, {}},
        {"sRGB to ProPhoto-like", {}, prophoto},
        {"ProPhoto-like to Adobe-like", prophoto, adobe},
        {"tables to sRGB", MakeProfile(TestProfile::AdobeLikeTables), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        const auto transform = ColourTransform::Make(c.from, c.to, problem);
        ASSERT_TRUE(transform) << problem;
        EXPECT_FALSE(transform->identity());
        // Rows apart in a wider buffer, as a band holds a tile's rows.
        const std::size_t stride = picture.stride() + 12;
        // The gaps between rows keep the 0xAB fill, so a write past a row's last pixel can be seen
        // afterwards.
        Bytes band(stride * static_cast<std::size_t>(picture.height), 0xAB);
        for (std::int32_t y = 0; y < picture.height; ++y)
            std::copy(picture.row(y), picture.row(y) + picture.stride(), band.begin() + static_cast<std::ptrdiff_t>(stride * y));
        // The stride is passed in bytes and the width in pixels; the 12 extra bytes a row belong
        // to the stride only.
        transform->Convert(band.data(), static_cast<std::ptrdiff_t>(stride), picture.width, picture.height);
        const RgbImage want = Converted(picture, c.from, c.to);
        for (std::int32_t y = 0; y < picture.height; ++y) {
            const auto row = band.begin() + static_cast<std::ptrdiff_t>(stride * y);
            EXPECT_TRUE(std::equal(want.row(y), want.row(y) + want.stride(), row)) << "row " << y;
            EXPECT_TRUE(std::all_of(row + static_cast<std::ptrdiff_t>(picture.stride()), row + static_cast<std::ptrdiff_t>(stride),
                                    [](std::uint8_t b) { return b == 0xAB; }))
                << "past the row's pixels, row " << y;
        }
    }
}

// Between matrix-shaper profiles the conversion runs on tables made as
// Little CMS makes its own: every one of the 2^24 colours must come out as
// Little CMS's, for curves given as formulas and as long tables, and for
// profiles of other white points. A profile of colour tables goes through
// Little CMS itself.
TEST(ColourTransform, EveryColourComesOutAsLittleCmsGivesIt) {
    // The adobe and prophoto bytes serve several cases. The 30000-point variant gives its curves
    // as long tables instead of formulas, which must lead to the same exactness.
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike), prophoto = MakeProfile(TestProfile::ProPhotoLike);
    const Bytes long_curves = MakeProfile(TestProfile::ProPhotoLike, 30000), wide = MakeProfile(TestProfile::WideGamma);
    std::string problem;
    const auto through_tables = ColourTransform::Make(MakeProfile(TestProfile::AdobeLikeTables), {}, problem);
    ASSERT_TRUE(through_tables) << problem;
    // Shows that table_driven can be false at all; without this, the check for true in the loop
    // below would prove little.
    EXPECT_FALSE(through_tables->table_driven());
    struct Case {
        const char* what;
        Bytes from, to;
    };
    const Case cases[] = {
        {"sRGB to Adobe-like", {}, adobe},
        {"Adobe-like to sRGB", adobe, {}},
        {"ProPhoto-like of 30000-point curves to Adobe-like", long_curves, adobe},
        {"sRGB to ProPhoto-like", {}, prophoto},
        {"other tones to sRGB", wide, {}},
    };
    // Every colour once: 4096 rows of 4096.
    RgbImage all{4096, 4096, Bytes(std::size_t{3} << 24)};
    // The colour's number is spread over its three bytes, lowest first: 0x123456 becomes 0x56,
    // 0x34, 0x12 at byte 3 * 0x123456. A pixel's position is therefore its colour, and all 2^24 *
    // 3 = 50331648 bytes get filled.
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
        all.pixels[3 * c] = static_cast<std::uint8_t>(c);
        all.pixels[3 * c + 1] = static_cast<std::uint8_t>(c >> 8);
        all.pixels[3 * c + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto transform = ColourTransform::Make(c.from, c.to, problem);
        ASSERT_TRUE(transform) << problem;
        // If the transform fell back to Little CMS here, the comparison below would only hold
        // Little CMS against itself.
        EXPECT_TRUE(transform->table_driven());
        // Conversion is in place, so each case needs its own copy; `all` must stay unchanged for
        // the next case and as the input of Converted.
        RgbImage got = all;
        transform->Convert(got.pixels.data(), static_cast<std::ptrdiff_t>(got.stride()), got.width, got.height);
        const RgbImage want = Converted(all, c.from, c.to);
        // The plain memory comparison settles the usual case quickly over 48 MiB. Only when it
        // fails is the first differing byte looked up, and its index divided by 3 is the number of
        // the colour, for instance byte 7 belongs to colour 2. The failure does not end the test,
        // so the other conversions are still tried.
        if (std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size()) == 0) continue;
        const auto differs = std::mismatch(got.pixels.begin(), got.pixels.end(), want.pixels.begin());
        ADD_FAILURE() << "colour " << (differs.first - got.pixels.begin()) / 3 << " differs from Little CMS's";
    }
}

// Make signals a refusal with a null pointer. Each refused case spoils one ingredient, a curve or
// the matrix, while the first two show that ordinary input, with and without an offset, is
// accepted.
TEST(MatrixShaperConversion, RefusesCurvesWhoseSumsLittleCmsCannotHold) {
    const MatrixShaperConversion::Curve straight = [](float x) { return x; };
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each row adds up to 1, so equal channels stay equal until the offset is added.
    const double mixing[3][3] = {{0.6, 0.3, 0.1}, {0.2, 0.7, 0.1}, {0.0, 0.1, 0.9}};
    const double huge[3][3] = {{70000, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double offset[3] = {0.01, -0.02, 0.0};
    struct Case {
        const char* what;
        MatrixShaperConversion::Curve first, last;
        const double (*matrix)[3];
        const double* offset;
        bool made;
    };
    // The limits follow from 1.14 fixed point in signed 32-bit numbers, where 1.0 is 16384. A
    // curve value of 131072 becomes 131072 * 16384 = 2^31, one more than the largest such number,
    // and -200000 lies below the smallest. 60000 becomes 983040000 and still fits by itself, but
    // its products with the matrix do not.
    const Case cases[] = {
        {"straight curves", straight, straight, identity, nullptr, true},
        {"a mixing matrix with an offset", straight, straight, mixing, offset, true},
        {"a first curve reaching 131072", [](float x) { return x * 131072.0f; }, straight, identity, nullptr, false},
        {"a first curve whose products pass 2^31", [](float x) { return x * 60000.0f; }, straight, mixing, nullptr, false},
        {"a first curve far below 0", [](float x) { return -200000.0f * x; }, straight, identity, nullptr, false},
        {"a first curve of no number", [](float) { return std::numeric_limits<float>::quiet_NaN(); }, straight, identity,
         nullptr, false},
        {"a last curve of no number", straight, [](float) { return std::numeric_limits<float>::quiet_NaN(); }, identity,
         nullptr, false},
        {"a matrix beyond 1.14 fixed point", straight, straight, huge, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same curve serves all three channels, so a refusal does not depend on which channel
        // is looked at first.
        const auto made = MatrixShaperConversion::Make({c.first, c.first, c.first}, c.matrix, c.offset, {c.last, c.last, c.last});
        EXPECT_EQ(made != nullptr, c.made);
    }
    // Straight curves and the identity keep every level.
    const auto kept = MatrixShaperConversion::Make({straight, straight, straight}, identity, nullptr, {straight, straight, straight});
    ASSERT_TRUE(kept);
    // One row of 256 grey pixels, pixel n holding level n three times: bytes 0 to 2 are 0, bytes 3
    // to 5 are 1, and the last three are 255. The buffer's whole size is thus also its stride.
    Bytes levels(256 * 3);
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i / 3);
    const Bytes before = levels;
    kept->Convert(levels.data(), static_cast<std::ptrdiff_t>(levels.size()), 256, 1);
    EXPECT_EQ(levels, before);
}

// Identity is expected in two ways: a profile made for sRGB against the empty one that stands for
// it, and the same bytes on both sides.
TEST(ColourTransform, AlikeProfilesAreTheIdentity) {
    std::string problem;
    const auto srgb_to_srgb = ColourTransform::Make(MakeProfile(TestProfile::Srgb), {}, problem);
    ASSERT_TRUE(srgb_to_srgb) << problem;
    EXPECT_TRUE(srgb_to_srgb->identity());
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike);
    const auto adobe_to_adobe = ColourTransform::Make(adobe, adobe, problem);
    ASSERT_TRUE(adobe_to_adobe) << problem;
    EXPECT_TRUE(adobe_to_adobe->identity());
    // Same primaries, other tones: no identity, though the gamut is the same.
    const auto tones = ColourTransform::Make(MakeProfile(TestProfile::WideGamma), {}, problem);
    ASSERT_TRUE(tones) << problem;
    EXPECT_FALSE(tones->identity());
}

// An empty answer means the profile can be used; otherwise the text names the problem.
TEST(ColourProfileProblem, NamesWhatCannotBeUsed) {
    EXPECT_EQ(ColourProfileProblem(MakeProfile(TestProfile::AdobeLike)), "");
    EXPECT_EQ(ColourProfileProblem(MakeProfile(TestProfile::ProPhotoLike, 30000)), "");

    // The cast keeps the low eight bits of i * 7 + 3, giving a fixed pattern (3, 10, 17, ...) that
    // is the same on every run.
    Bytes garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes cut = MakeProfile(TestProfile::AdobeLike);
    // Half the bytes keep the start of the profile, so the damage lies in what the header
    // promises, not in the header itself.
    cut.resize(cut.size() / 2);
    Bytes header_only = MakeProfile(TestProfile::AdobeLike);
    // An ICC header is 128 bytes long and the tag table follows it, so this cut leaves the header
    // whole and nothing after it.
    header_only.resize(128);
    struct Case {
        const char* what;
        Bytes profile;
        const char* says;
    };
    const Case cases[] = {
        {"garbage", garbage, "cannot read"},
        {"cut in half", cut, "Little CMS"},
        {"a header without tags", header_only, "Little CMS"},
        {"empty", {}, "empty"},
    };
    // Only a part of each message is required, and the full text is printed when that part is
    // absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(ColourProfileProblem(c.profile).find(c.says), std::string::npos) << ColourProfileProblem(c.profile);
    }
}

}  // namespace

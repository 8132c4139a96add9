// Conversions between colour profiles: what Little CMS itself gives with
// relative colorimetric and black-point compensation, in place, row by row;
// alike profiles leave pixels alone; profiles it cannot use are named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "formats/colour_transform.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using Bytes = std::vector<std::uint8_t>;

namespace {

TEST(ColourTransform, ConvertsInPlaceAsLittleCmsDoes) {
    const RgbImage picture = testimages::MakePhotoLike(37, 9, 5);
    const Bytes adobe = MakeProfile(TestProfile::AdobeLike), prophoto = MakeProfile(TestProfile::ProPhotoLike);
    struct Case {
        const char* what;
        Bytes from, to;
    };
    const Case cases[] = {
        {"Adobe-like to sRGB", adobe, {}},
        {"sRGB to ProPhoto-like", {}, prophoto},
        {"ProPhoto-like to Adobe-like", prophoto, adobe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        const auto transform = ColourTransform::Make(c.from, c.to, problem);
        ASSERT_TRUE(transform) << problem;
        EXPECT_FALSE(transform->identity());
        // Rows apart in a wider buffer, as a band holds a tile's rows.
        const std::size_t stride = picture.stride() + 12;
        Bytes band(stride * static_cast<std::size_t>(picture.height), 0xAB);
        for (std::int32_t y = 0; y < picture.height; ++y)
            std::copy(picture.row(y), picture.row(y) + picture.stride(), band.begin() + static_cast<std::ptrdiff_t>(stride * y));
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

TEST(ColourProfileProblem, NamesWhatCannotBeUsed) {
    EXPECT_EQ(ColourProfileProblem(MakeProfile(TestProfile::AdobeLike)), "");
    EXPECT_EQ(ColourProfileProblem(MakeProfile(TestProfile::ProPhotoLike, 30000)), "");

    Bytes garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes cut = MakeProfile(TestProfile::AdobeLike);
    cut.resize(cut.size() / 2);
    Bytes header_only = MakeProfile(TestProfile::AdobeLike);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(ColourProfileProblem(c.profile).find(c.says), std::string::npos) << ColourProfileProblem(c.profile);
    }
}

}  // namespace

// Colours of 8-bit RGB pixels carried from one ICC profile into another by
// Little CMS 2: relative colorimetric with black-point compensation, so that
// a picture looks in the second profile as it did in the first. An empty
// profile stands for sRGB, as a picture without a profile is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tavlora {

class ColourTransform {
public:
    // The conversion from `from` into `to`; nothing when Little CMS cannot
    // make it, with its reason in `problem`.
    static std::unique_ptr<ColourTransform> Make(std::span<const std::uint8_t> from, std::span<const std::uint8_t> to,
                                                 std::string& problem);
    ~ColourTransform();
    ColourTransform(const ColourTransform&) = delete;
    ColourTransform& operator=(const ColourTransform&) = delete;

    // Converts `count` rows of `width` RGB pixels, one row every `stride`
    // bytes, in place. Holds no state between calls: several threads may
    // convert through one transform at once.
    void Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count) const;

    // Whether it leaves every pixel as it is (the two profiles show colours
    // alike), tried on every level of each channel and of grey and on a grid
    // of colours: converting would change nothing.
    bool identity() const { return identity_; }

    // Whether each pixel costs a few table reads (a conversion between
    // matrix-shaper profiles, evaluated with the tables Little CMS makes for
    // it, without its work around each pixel): a memo in front of it would
    // cost more than it saves.
    bool table_driven() const;

private:
    struct Handles;
    explicit ColourTransform(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> handles_;
    bool identity_ = false;
};

// Empty when Little CMS reads `profile` as an RGB profile that colours can
// be converted from and into; otherwise why not, for the user.
std::string ColourProfileProblem(std::span<const std::uint8_t> profile);

}  // namespace tavlora

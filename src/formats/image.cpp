/*
 * Builds a picture's pixel buffer and turns a negative size, an oversized one and a failed
 * allocation into JoinError.
 */
#include "formats/image.h"

#include <limits>
#include <new>

#include "platform/join_error.h"

namespace tavlora {

RgbImage MakeRgbImage(std::int32_t width, std::int32_t height, std::uint8_t fill, const std::string& what) {
    if (width < 0 || height < 0)
        throw JoinError(what, "negative picture size " + std::to_string(width) + " x " + std::to_string(height));
    // Needs the sign check above: a negative side would cast to a huge value. Two sides of 2^31 -
    // 1 give about 1.4e19 bytes, still under 2^64.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3u;
    // Past this bound assign could throw std::length_error, which the catch below does not take.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        throw JoinError(what, "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels is too large for this computer");
    RgbImage image;
    try {
        image.pixels.assign(static_cast<std::size_t>(bytes), fill);
    } catch (const std::bad_alloc&) {
        throw JoinError(what, "not enough memory for a picture of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels");
    }
    image.width = width;
    image.height = height;
    return image;
}

}  // namespace tavlora

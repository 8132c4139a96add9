// The BMP tile reader on any bytes: it either refuses the file with a
// JoinError or gives a picture of the size its header states, which our own
// writer stores and the reader gives back unchanged; read band by band, as
// the join reads it, it gives the same rows.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/bmp/bmp_writer.h"
#include "formats/memory_input_file.h"
#include "fuzz_check.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"

namespace {

// Headers may claim pictures of billions of pixels in a few bytes; the
// reader checks them against the file length, but a run-length picture may
// legitimately describe thousands of pixels per byte. Above this the reader
// would allocate more than the fuzzer allows and nothing new would be tested.
constexpr std::uint64_t kMaxPixels = 1 << 22;
// Our writer only ever gets canvases below the join's size limit (65501);
// it costs time in the width and in the number of rows even when they hold
// no pixel.
constexpr std::int32_t kMaxCopySide = 1 << 16;

std::uint32_t U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

// Width and height as the header states them (absolute values); 0 x 0 when
// the header is too short to state them.
struct Claimed {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

Claimed ClaimedSize(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return {};
    if (U32(data + 14) == 12) return {U16(data + 18), U16(data + 20)};
    const auto width = static_cast<std::int32_t>(U32(data + 18));
    const auto height = size >= 30 ? static_cast<std::int32_t>(U32(data + 22)) : 0;
    return {static_cast<std::uint64_t>(std::llabs(width)), static_cast<std::uint64_t>(std::llabs(height))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    const Claimed claimed = ClaimedSize(data, size);
    if (claimed.width * claimed.height > kMaxPixels) return 0;

    const std::span<const std::uint8_t> bytes(data, size);
    tavlora::RgbImage image;
    try {
        image = tavlora::ReadBmp(bytes, "fuzz.bmp");
    } catch (const tavlora::JoinError& error) {
        FUZZ_CHECK(error.path() == "fuzz.bmp" && !error.cause().empty());
        return 0;
    }
    FUZZ_CHECK(image.width >= 0 && image.height >= 0);
    FUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    if (size > 0) {
        FUZZ_CHECK(static_cast<std::uint64_t>(image.width) == claimed.width);
        FUZZ_CHECK(static_cast<std::uint64_t>(image.height) == claimed.height);
    }

    if (image.height > 0 && image.width > 0) {
        // Bands of a height that the input picks (its last byte), so that
        // band edges fall everywhere in the run-length rows.
        const std::int32_t band = 1 + data[size - 1] % 40;
        tavlora::BmpTileReader reader(std::make_unique<tavlora::MemoryInputFile>(bytes), "fuzz.bmp");
        std::vector<std::uint8_t> rows(image.stride() * static_cast<std::size_t>(band));
        for (std::int32_t y = 0; y < image.height; y += band) {
            const std::int32_t count = std::min(band, image.height - y);
            reader.ReadRows(rows.data(), static_cast<std::ptrdiff_t>(image.stride()), count);
            FUZZ_CHECK(std::equal(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(image.stride()) * count,
                                  image.row(y)));
        }
    }

    if (image.width > kMaxCopySide || image.height > kMaxCopySide) return 0;
    tavlora::MemorySink sink;
    tavlora::WriteBmp(sink, image, "fuzz-copy.bmp");
    const tavlora::RgbImage copy = tavlora::ReadBmp(sink.bytes(), "fuzz-copy.bmp");
    FUZZ_CHECK(copy.width == image.width && copy.height == image.height && copy.pixels == image.pixels);
    return 0;
}

// The EXIF orientation of an APP1 payload: any bytes give 1..8 without
// reading outside them, and the same bytes inside a JPEG file's APP1
// segment give the header read the same orientation.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "formats/jpeg/exif_orientation.h"
#include "formats/jpeg/jpeg_reader.h"
#include "fuzz_check.h"
#include "platform/join_error.h"

namespace {

// A complete 8 x 8 grey baseline JPEG file (SOI, DQT, SOF0, DHT, SOS, one
// block of zeros, EOI) into which the payload goes as an APP1 segment.
const std::vector<std::uint8_t>& SmallJpeg() {
    static const std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> f;
        // Byte by byte: GCC 12 at -O3 takes a small vector grown by
        // inserting a list for an overflow.
        const auto append = [&f](std::initializer_list<std::uint8_t> bytes) {
            for (const std::uint8_t byte : bytes) f.push_back(byte);
        };
        append({0xFF, 0xD8});
        append({0xFF, 0xDB, 0x00, 0x43, 0x00});
        f.resize(f.size() + 64, 1);
        append({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
        // DC table 0: one code of length 1 for category 0; AC table 0: one
        // code of length 1 for end of block.
        append({0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
        f.resize(f.size() + 15, 0);
        f.push_back(0x00);
        append({0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
        f.resize(f.size() + 15, 0);
        f.push_back(0x00);
        append({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
        // DC 0 then end of block: two zero bits, padded with ones.
        f.push_back(0x3F);
        append({0xFF, 0xD9});
        return f;
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    // Copied, so that a read past the end is a read past the allocation.
    const std::vector<std::uint8_t> payload(data, data + size);
    const std::uint8_t orientation = tavlora::ExifOrientation(payload);
    FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    if (!tavlora::IsExifPayload(payload)) FUZZ_CHECK(orientation == 1);

    // One segment holds at most 65533 bytes.
    if (payload.size() > 0xFFFF - 2) return 0;
    std::vector<std::uint8_t> file(SmallJpeg().begin(), SmallJpeg().begin() + 2);
    const std::size_t length = payload.size() + 2;
    file.insert(file.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    file.insert(file.end(), payload.begin(), payload.end());
    file.insert(file.end(), SmallJpeg().begin() + 2, SmallJpeg().end());
    try {
        const tavlora::JpegInfo info = tavlora::ReadJpegInfo(file, "fuzz.jpg");
        FUZZ_CHECK(info.width == 8 && info.height == 8);
        FUZZ_CHECK(info.orientation == orientation);
    } catch (const tavlora::JoinError&) {
        FUZZ_CHECK(false && "an APP1 payload made the header unreadable");
    }
    return 0;
}

/*
 * Finds the orientation by walking the TIFF structure behind the EXIF signature: byte order, the
 * number 42, the offset of IFD0, then its entries one by one. Reads of numbers go through
 * TiffBytes, which gives nullopt past the end, and the walk answers that with 1, the picture as
 * stored. The byte order must be read first, since it decides how later numbers are put together.
 */
#include "formats/jpeg/exif_orientation.h"

#include <optional>

namespace tavlora {
namespace {

constexpr std::uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntryBytes = 12;

// The TIFF structure after the signature; offsets in it count from its first
// byte. Every read is checked against its end.
class TiffBytes {
public:
    explicit TiffBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ReadByteOrder() {
        if (bytes_.size() < 2) return false;
        if (bytes_[0] == 'I' && bytes_[1] == 'I') big_endian_ = false;
        else if (bytes_[0] == 'M' && bytes_[1] == 'M') big_endian_ = true;
        else return false;
        return true;
    }

    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        // The first test keeps the subtraction from wrapping below zero. Writing offset + 2 > size
        // instead could wrap for a huge offset.
        if (offset > bytes_.size() || bytes_.size() - offset < 2) return std::nullopt;
        const std::uint16_t a = bytes_[offset], b = bytes_[offset + 1];
        return static_cast<std::uint16_t>(big_endian_ ? (a << 8) | b : (b << 8) | a);
    }

    std::optional<std::uint32_t> U32(std::uint64_t offset) const {
        const std::optional<std::uint16_t> first = U16(offset), second = U16(offset + 2);
        if (!first || !second) return std::nullopt;
        // The halves swap places with the byte order too: 08 00 00 00 after "II" reads as 8 and 0,
        // giving 8.
        return big_endian_ ? (std::uint32_t{*first} << 16) | *second : (std::uint32_t{*second} << 16) | *first;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool big_endian_ = false;
};

}  // namespace

bool IsExifPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < sizeof kExifSignature) return false;
    for (std::size_t i = 0; i < sizeof kExifSignature; ++i)
        if (payload[i] != kExifSignature[i]) return false;
    return true;
}

std::uint8_t ExifOrientation(std::span<const std::uint8_t> payload) {
    if (!IsExifPayload(payload)) return 1;
    TiffBytes tiff(payload.subspan(sizeof kExifSignature));
    if (!tiff.ReadByteOrder() || tiff.U16(2) != std::optional<std::uint16_t>(42)) return 1;
    const std::optional<std::uint32_t> ifd0 = tiff.U32(4);
    if (!ifd0) return 1;
    const std::optional<std::uint16_t> entries = tiff.U16(*ifd0);
    if (!entries) return 1;
    // A count larger than the segment holds ends at the first entry that
    // does not fit.
    for (std::uint32_t i = 0; i < *entries; ++i) {
        // 64 bits, as an offset near 2^32 would wrap to the front of the data. With IFD0 at 8,
        // entries start at 10, 22, 34.
        const std::uint64_t entry = std::uint64_t{*ifd0} + 2 + kEntryBytes * i;
        const std::optional<std::uint16_t> tag = tiff.U16(entry);
        const std::optional<std::uint32_t> count = tiff.U32(entry + 4);
        if (!tag || !count || !tiff.U32(entry + 8)) return 1;
        if (*tag != kOrientationTag) continue;
        // One SHORT, held in the first two bytes of the value field.
        const std::optional<std::uint16_t> value = tiff.U16(entry + 8);
        if (tiff.U16(entry + 2) != std::optional<std::uint16_t>(kTypeShort) || *count != 1 || !value) return 1;
        // A SHORT sits at the front of the field in both byte orders; read as 32 bits, a
        // big-endian 6 would come out as 0x60000. The first orientation entry decides.
        return *value >= 1 && *value <= 8 ? static_cast<std::uint8_t>(*value) : 1;
    }
    return 1;
}

}  // namespace tavlora

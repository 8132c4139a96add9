#include "exif_segments.h"

#include <iterator>
#include <stdexcept>
#include <string>

namespace tavlora::testing {
namespace {

class TiffWriter {
public:
    explicit TiffWriter(ByteOrder order) : big_(order == ByteOrder::Motorola) {}
    void U16(std::uint16_t v) {
        if (big_) Put(v >> 8, v);
        else Put(v, v >> 8);
    }
    void U32(std::uint32_t v) {
        if (big_) {
            U16(static_cast<std::uint16_t>(v >> 16));
            U16(static_cast<std::uint16_t>(v));
        } else {
            U16(static_cast<std::uint16_t>(v));
            U16(static_cast<std::uint16_t>(v >> 16));
        }
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    // A SHORT value sits in the first two bytes of the value field.
    void ShortEntry(std::uint16_t tag, std::uint16_t value) {
        U16(tag);
        U16(3);
        U32(1);
        U16(value);
        U16(0);
    }
    std::vector<std::uint8_t> bytes;

private:
    void Put(unsigned a, unsigned b) {
        bytes.push_back(static_cast<std::uint8_t>(a));
        bytes.push_back(static_cast<std::uint8_t>(b));
    }
    bool big_;
};

// Where the stored first row and first column are shown.
struct Corner {
    bool row0_across;    // the first row runs down a side (5..8), not along the top or bottom
    bool row0_far;       // ...and is at the bottom (3, 4) or the right (6, 7)
    bool column0_far;    // the first column is at the right (2, 3) or the bottom (7, 8)
};

Corner CornerOf(int orientation) {
    switch (orientation) {
        case 1: return {false, false, false};
        case 2: return {false, false, true};
        case 3: return {false, true, true};
        case 4: return {false, true, false};
        case 5: return {true, false, false};
        case 6: return {true, true, false};
        case 7: return {true, true, true};
        case 8: return {true, false, true};
    }
    throw std::logic_error("no orientation " + std::to_string(orientation));
}

}  // namespace

std::vector<std::uint8_t> ExifPayload(std::uint16_t orientation, ByteOrder order) {
    TiffWriter t(order);
    t.bytes = {order == ByteOrder::Intel ? std::uint8_t{'I'} : std::uint8_t{'M'},
               order == ByteOrder::Intel ? std::uint8_t{'I'} : std::uint8_t{'M'}};
    t.U16(42);
    t.U32(8);
    // IFD0 at 8: make (ASCII at 50), orientation, X resolution (RATIONAL at
    // 56), then the link to IFD1 at 64.
    t.U16(3);
    t.Entry(0x010F, 2, 6, 50);
    t.ShortEntry(0x0112, orientation);
    t.Entry(0x011A, 5, 1, 56);
    t.U32(64);
    for (const char c : std::string("Tavla", 6)) t.bytes.push_back(static_cast<std::uint8_t>(c));
    t.U32(72);
    t.U32(1);
    // IFD1 (the thumbnail's): an orientation that must not count.
    t.U16(1);
    t.ShortEntry(0x0112, 3);
    t.U32(0);
    constexpr std::uint8_t kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
    std::vector<std::uint8_t> payload(std::begin(kSignature), std::end(kSignature));
    for (const std::uint8_t byte : t.bytes) payload.push_back(byte);
    return payload;
}

std::vector<std::uint8_t> WithApp1(std::span<const std::uint8_t> jpeg, std::span<const std::uint8_t> payload) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::logic_error("not a JPEG file");
    if (payload.size() + 2 > 0xFFFF) throw std::logic_error("an APP1 payload of " + std::to_string(payload.size()));
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t length = payload.size() + 2;
    // Byte by byte: GCC 12 at -O3 takes a small vector grown by inserting a
    // list for an overflow.
    for (const std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0xE1}, static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length)})
        out.push_back(byte);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

RgbImage NumberedPicture(std::int32_t width, std::int32_t height) {
    RgbImage image = MakeRgbImage(width, height, 0, "numbered");
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x >> 8) * 7 + (y >> 8) * 13);
        }
    return image;
}

RgbImage ShownUpright(const RgbImage& stored, int orientation) {
    const Corner c = CornerOf(orientation);
    RgbImage shown;
    shown.width = c.row0_across ? stored.height : stored.width;
    shown.height = c.row0_across ? stored.width : stored.height;
    shown.pixels.resize(shown.stride() * static_cast<std::size_t>(shown.height));
    for (std::int32_t r = 0; r < stored.height; ++r) {
        for (std::int32_t col = 0; col < stored.width; ++col) {
            const std::int32_t along_row = c.column0_far ? stored.width - 1 - col : col;
            const std::int32_t across_rows = c.row0_far ? stored.height - 1 - r : r;
            // The first row runs along x (1..4) or down y (5..8).
            const std::int32_t x = c.row0_across ? across_rows : along_row;
            const std::int32_t y = c.row0_across ? along_row : across_rows;
            const std::uint8_t* from = stored.row(r) + static_cast<std::size_t>(col) * 3;
            std::uint8_t* to = shown.row(y) + static_cast<std::size_t>(x) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return shown;
}

RgbImage StoredFor(const RgbImage& upright, int orientation) {
    // Each of 1..8 undoes itself but for the quarter turns, which undo each other.
    const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    return ShownUpright(upright, inverse);
}

}  // namespace tavlora::testing

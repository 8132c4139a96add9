#include "formats/bmp/bmp_plain_rows.h"

#include <new>

#include "platform/join_error.h"

namespace tavlora {

void BmpPlainRows::ConvertRow(const std::uint8_t* in, std::uint8_t* out) const {
    const std::uint32_t bits = h_.bits;
    if (bits == 24) {
        // The common case on its own, in a loop the compiler vectorises: the
        // width read once and the rows apart, which a store through `out`
        // would otherwise leave in doubt.
        const std::int32_t width = h_.width;
        const std::uint8_t* __restrict from = in;
        std::uint8_t* __restrict to = out;
        for (std::int32_t x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
        return;
    }
    for (std::int32_t x = 0; x < h_.width; ++x, out += 3) {
        BmpRgb c;
        switch (bits) {
            case 1:
                c = h_.PaletteEntry((in[x >> 3] >> (7 - (x & 7))) & 1);
                break;
            case 4:
                c = h_.PaletteEntry((in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF);
                break;
            case 8:
                c = h_.PaletteEntry(in[x]);
                break;
            default: {
                const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(x) * (bits / 8);
                std::uint32_t v = p[0] | (p[1] << 8);
                if (bits == 32) v |= static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                c = BmpRgb{h_.channels[0].Scale(v), h_.channels[1].Scale(v), h_.channels[2].Scale(v)};
            }
        }
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
    }
}

void BmpPlainRows::Read(std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t top, std::int32_t count) {
    // The rows lie one after the other in the file, from the top down or
    // from the bottom up.
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(h_.bits) * static_cast<std::uint64_t>(h_.width) + 31) / 32 * 4;
    const std::int32_t first_stored = h_.top_down ? top : h_.height - top - count;
    const std::uint64_t offset = h_.pixel_offset + row_bytes * static_cast<std::uint64_t>(first_stored);
    try {
        stored_.resize(static_cast<std::size_t>(row_bytes * static_cast<std::uint64_t>(count)));
    } catch (const std::bad_alloc&) {
        throw JoinError(path_, "not enough memory to read rows of " + std::to_string(h_.width) + " pixels");
    }
    if (file_.ReadAt(offset, stored_.data(), stored_.size()) != stored_.size())
        throw JoinError(path_, "the file became shorter while it was read");
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t stored_row = h_.top_down ? i : count - 1 - i;
        ConvertRow(stored_.data() + row_bytes * static_cast<std::uint64_t>(stored_row), dest + stride * i);
    }
}

}  // namespace tavlora

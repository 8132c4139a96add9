/*
 * Draws pictures from a size and a number or seed, and encodes pictures or raw samples as JPEG or
 * BMP bytes in memory. The drawing functions return an RgbImage of packed three-byte pixels, which
 * the encoders read. JPEG data passes through EncodeJpegSamples, which checks the sample count,
 * runs libjpeg on an EncodeContext and then releases it. BMP files are laid out by hand, with the
 * pixel data built first because the headers need its size. Random-looking detail comes from the
 * seed alone, so equal arguments repeat the same picture, and calls share no changing state.
 */
#include "test_images.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lcms2.h>

#include "formats/jpeg/jpeg_glue.h"
#include "platform/join_error.h"

namespace tavlora::testimages {
namespace {

// --- JPEG: C-style calls into libjpeg (see formats/jpeg/jpeg_glue.h) -------------

struct EncodeContext {
    // Holds the setjmp target that libjpeg errors jump back to, and the message that the caller
    // reads after a failure.
    JpegErrorGlue glue;
    jpeg_compress_struct cinfo;
    // Set once jpeg_create_compress has returned, so that Release does not destroy a compressor
    // that was never built.
    bool created = false;
    unsigned char* out = nullptr;  // filled by jpeg_mem_dest, released with free()
    unsigned long out_size = 0;
};

// Returns false when libjpeg reports an error. Such an error leaves by longjmp, which skips C++
// destructors, so this function holds only plain locals and keeps its results in the caller's
// context.
bool EncodeSamples(EncodeContext* c, const std::uint8_t* samples, JDIMENSION width, JDIMENSION height,
                   int components, J_COLOR_SPACE in_space, J_COLOR_SPACE file_space, int quality,
                   bool progressive) {
    c->cinfo.err = InitJpegErrorGlue(&c->glue);
    // Returns 0 when first reached and nonzero when an error jumps back. It has to come before the
    // first libjpeg call that can fail.
    if (setjmp(c->glue.jump)) return false;
    jpeg_create_compress(&c->cinfo);
    c->created = true;
    // The null pointer and zero size tell libjpeg to allocate the output buffer itself.
    jpeg_mem_dest(&c->cinfo, &c->out, &c->out_size);
    c->cinfo.image_width = width;
    c->cinfo.image_height = height;
    c->cinfo.input_components = components;
    c->cinfo.in_color_space = in_space;
    // Chooses its defaults from in_color_space, so that field must be set first. The next call
    // then replaces the file colour space the defaults picked.
    jpeg_set_defaults(&c->cinfo);
    jpeg_set_colorspace(&c->cinfo, file_space);
    // TRUE limits the quantisation values to 255, as baseline JPEG requires, even at very low
    // quality.
    jpeg_set_quality(&c->cinfo, quality, TRUE);
    // The scan script depends on the number of components and the colour space, so both are
    // settled before this call.
    if (progressive) jpeg_simple_progression(&c->cinfo);
    jpeg_start_compress(&c->cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    while (c->cinfo.next_scanline < height) {
        // The library's row type is not const, though compression only reads the samples. Each
        // write advances next_scanline, which both ends the loop and picks the next row.
        JSAMPROW row = const_cast<JSAMPROW>(samples + c->cinfo.next_scanline * stride);
        jpeg_write_scanlines(&c->cinfo, &row, 1);
    }
    jpeg_finish_compress(&c->cinfo);
    return true;
}

// Needed after success and failure alike. The output buffer belongs to this context, not to the
// compressor, so it is freed separately; free does nothing with a null pointer.
void Release(EncodeContext* c) {
    if (c->created) jpeg_destroy_compress(&c->cinfo);
    std::free(c->out);
}

// --- BMP -----------------------------------------------------------------

void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Append16(out, v);
    Append16(out, v >> 16);
}

// Scales 0-255 to the width of the mask, rounding to nearest, and moves it into place. With mask
// 0x03E0 the shift is 5 and the maximum 31, so 128 gives (128 * 31 + 127) / 255 = 16, stored as
// 0x0200.
std::uint32_t PackChannel(std::uint8_t value, std::uint32_t mask) {
    // An absent channel adds no bits. Without this test the shift would be 32, which is undefined
    // for a 32-bit value.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    // 64 bits leave room for the product even when a mask covers all 32 bits.
    const std::uint64_t max = mask >> shift;
    return static_cast<std::uint32_t>((value * max + 127) / 255) << shift;
}

std::uint32_t HeaderBytes(BmpHeader h) {
    switch (h) {
        case BmpHeader::Core:
            return 12;
        case BmpHeader::Info:
            return 40;
        case BmpHeader::V4:
            return 108;
        case BmpHeader::V5:
            return 124;
    }
    // Reached only by a value that is none of the enumerators, for instance one made by a cast.
    throw TestImageError("unknown BMP header kind");
}

// One row of colour-table indexes as RLE8 or RLE4 commands, without the
// end-of-line marker.
void EncodeRunLengthRow(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& idx, bool four,
                        bool absolute) {
    const std::size_t n = idx.size();
    std::size_t i = 0;
    // Length of the run of equal indexes starting at `at`, capped at 255 because the count is
    // stored in one byte.
    const auto run_at = [&](std::size_t at) {
        std::size_t r = 1;
        while (at + r < n && r < 255 && idx[at + r] == idx[at]) ++r;
        return r;
    };
    while (i < n) {
        const std::size_t run = run_at(i);
        // Without absolute runs, even a single pixel becomes a run command. RLE8 writes four
        // pixels of index 5 as 04 05, RLE4 as 04 55, where the two halves of the byte are
        // alternate pixels.
        if (run >= 3 || !absolute) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(four ? static_cast<std::uint8_t>(idx[i] << 4 | idx[i]) : idx[i]);
            i += run;
            continue;
        }
        // A literal stretch ends where a run of three begins.
        std::size_t end = i;
        while (end < n && end - i < 255 && run_at(end) < 3) ++end;
        // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a position
        // jump, so a literal needs at least three pixels. Shorter stretches become runs of one: 1
        // 2 3 3 3 gives 01 01, 01 02, 03 03 in RLE8.
        if (end - i < 3) {
            for (; i < end; ++i) {
                out.push_back(1);
                out.push_back(four ? static_cast<std::uint8_t>(idx[i] << 4) : idx[i]);
            }
            continue;
        }
        const std::size_t count = end - i;
        // A zero byte and then the pixel count announce a literal. The count is in pixels for RLE4
        // too, although two of them share a byte.
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(count));
        std::size_t bytes = 0;
        if (four) {
            for (std::size_t k = 0; k < count; k += 2, ++bytes) {
                // With an odd count, the last low half has no pixel and is filled with zero.
                const std::uint8_t lo = k + 1 < count ? idx[i + k + 1] : 0;
                out.push_back(static_cast<std::uint8_t>(idx[i + k] << 4 | lo));
            }
        } else {
            out.insert(out.end(), idx.begin() + static_cast<std::ptrdiff_t>(i),
                       idx.begin() + static_cast<std::ptrdiff_t>(end));
            bytes = count;
        }
        // Literal data must fill whole 16-bit words. In RLE8, 5 6 7 is written as 00 03 05 06 07
        // 00; in RLE4 its two bytes 56 70 need no padding.
        if (bytes & 1) out.push_back(0);
        i = end;
    }
}

}  // namespace

// Samples are interleaved rows without padding. The colour kind decides how many samples each
// pixel has, what they mean on input and what libjpeg stores.
std::vector<std::uint8_t> EncodeJpegSamples(std::span<const std::uint8_t> samples, std::int32_t width,
                                            std::int32_t height, JpegColour colour, const JpegOptions& options) {
    int components = 3;
    J_COLOR_SPACE in_space = JCS_RGB;
    J_COLOR_SPACE file_space = JCS_YCbCr;
    switch (colour) {
        case JpegColour::Grey:
            components = 1;
            in_space = file_space = JCS_GRAYSCALE;
            break;
        case JpegColour::Rgb:
            break;
        case JpegColour::Cmyk:
            components = 4;
            in_space = file_space = JCS_CMYK;
            break;
        // Takes CMYK samples and lets libjpeg convert them to YCCK for the file.
        case JpegColour::Ycck:
            components = 4;
            in_space = JCS_CMYK;
            file_space = JCS_YCCK;
            break;
        // JCS_UNKNOWN makes libjpeg store both components as given, without colour conversion.
        case JpegColour::Two:
            components = 2;
            in_space = file_space = JCS_UNKNOWN;
            break;
    }
    if (width < 1 || height < 1) throw TestImageError("JPEG pictures need at least one pixel");
    // Computed in 64 bits, since 65500 x 65500 with 4 components exceeds 32 bits. The exact match
    // keeps EncodeSamples from reading past the span.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                                   static_cast<std::uint64_t>(components);
    if (samples.size() != expected)
        throw TestImageError("expected " + std::to_string(expected) + " samples, got " +
                             std::to_string(samples.size()));

    EncodeContext c;
    const bool ok = EncodeSamples(&c, samples.data(), static_cast<JDIMENSION>(width),
                                  static_cast<JDIMENSION>(height), components, in_space, file_space,
                                  options.quality, options.progressive);
    std::vector<std::uint8_t> result;
    // The bytes must be copied out before Release frees the buffer.
    if (ok) result.assign(c.out, c.out + c.out_size);
    const std::string message = c.glue.message;
    Release(&c);
    // Thrown only after Release, so a failed encode still destroys the compressor.
    if (!ok) throw TestImageError("libjpeg: " + message);
    return result;
}

std::vector<std::uint8_t> EncodeJpeg(const RgbImage& image, const JpegOptions& options) {
    return EncodeJpegSamples(image.pixels, image.width, image.height, JpegColour::Rgb, options);
}

// Overwrites two bytes in place, low byte first, without changing the length. An offset outside
// the data makes at() throw std::out_of_range.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    Put16(bytes, offset, static_cast<std::uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// Checks the options, builds a colour table for 8 bits or fewer, encodes the rows, and only then
// writes the headers, table and pixels in file order. Combinations refused at the top throw
// TestImageError before any pixel is read.
std::vector<std::uint8_t> EncodeBmp(const RgbImage& image, const BmpOptions& o) {
    const int bits = o.bits;
    const bool indexed = bits <= 8;
    const bool core = o.header == BmpHeader::Core;
    const bool rle = o.compression == BmpCompression::Rle8 || o.compression == BmpCompression::Rle4;
    const bool fields = o.compression == BmpCompression::BitFields || o.compression == BmpCompression::AlphaBitFields;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw TestImageError("unsupported bit depth " + std::to_string(bits));
    if (core && (bits == 16 || bits == 32 || o.compression != BmpCompression::Rgb || o.top_down))
        throw TestImageError("a core header holds only uncompressed bottom-up 1/4/8/24-bit pictures");
    if ((o.compression == BmpCompression::Rle8 && bits != 8) || (o.compression == BmpCompression::Rle4 && bits != 4))
        throw TestImageError("run-length coding needs 8 (RLE8) or 4 (RLE4) bits per pixel");

    std::array<std::uint32_t, 4> masks = o.masks;
    // All-zero masks select the defaults: five bits per channel for 16-bit pixels, otherwise eight
    // bits each for red, green and blue.
    if (masks == std::array<std::uint32_t, 4>{})
        masks = bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                           : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};

    // Colour table: the picture's colours in order of first appearance.
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indexes;
    if (indexed) {
        indexes.reserve(image.pixels.size() / 3);
        for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
            const std::uint32_t rgb = image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2];
            auto it = std::find(palette.begin(), palette.end(), rgb);
            if (it == palette.end()) {
                // A full table means the next new colour has no index. Colours are never
                // approximated: a third colour at 1 bit per pixel is an error.
                if (palette.size() == (1u << bits))
                    throw TestImageError("more than " + std::to_string(1u << bits) + " colours for " +
                                         std::to_string(bits) + " bits per pixel");
                palette.push_back(rgb);
                it = palette.end() - 1;
            }
            indexes.push_back(static_cast<std::uint8_t>(it - palette.begin()));
        }
    }
    // A core header has no field for the number of colours, so its table is always full size. A
    // full table is padded with black; an exact one holds just the colours found.
    const std::size_t table_entries = indexed && (core || !o.exact_colour_count) ? (1u << bits) : palette.size();

    // Pixel data, stored bottom row first unless top-down.
    const auto w = static_cast<std::size_t>(image.width);
    const auto h = static_cast<std::size_t>(image.height);
    std::vector<std::uint8_t> pixels;
    for (std::size_t r = 0; r < h; ++r) {
        // The first stored row is the bottom one unless top-down: with h = 3 the order is 2, 1, 0.
        const std::size_t y = o.top_down ? r : h - 1 - r;
        if (rle) {
            std::vector<std::uint8_t> row(indexes.begin() + static_cast<std::ptrdiff_t>(y * w),
                                          indexes.begin() + static_cast<std::ptrdiff_t>((y + 1) * w));
            EncodeRunLengthRow(pixels, row, bits == 4, o.absolute_runs);
            pixels.push_back(0);
            pixels.push_back(r + 1 == h ? 1 : 0);  // end of line, or end of bitmap after the last row
            continue;
        }
        const std::size_t row_start = pixels.size();
        // Rows are padded to a multiple of four bytes: five 24-bit pixels need 120 bits, and (120
        // + 31) / 32 * 4 gives 16 bytes.
        const std::size_t row_bytes = (static_cast<std::size_t>(bits) * w + 31) / 32 * 4;
        // The new bytes must be zero, because the indexed case below ORs its bits into them and
        // the padding is left untouched.
        pixels.resize(row_start + row_bytes, 0);
        std::uint8_t* out = pixels.data() + row_start;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = image.pixels.data() + (y * w + x) * 3;
            switch (bits) {
                case 1:
                case 4:
                case 8: {
                    const unsigned index = indexes[y * w + x];
                    const std::size_t bit = x * static_cast<std::size_t>(bits);
                    // The leftmost pixel takes the highest bits. At 4 bits, x = 1 starts at bit 4
                    // and shifts by 0 into the low half; at 1 bit, x = 10 goes to byte 1, shifted
                    // by 5.
                    out[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
                    break;
                }
                case 24:
                    // BMP stores 24-bit pixels as blue, green, red.
                    out[3 * x] = p[2];
                    out[3 * x + 1] = p[1];
                    out[3 * x + 2] = p[0];
                    break;
                default: {
                    // The whole fourth mask is ORed in, so a picture with an alpha mask is fully
                    // opaque.
                    const std::uint32_t v = PackChannel(p[0], masks[0]) | PackChannel(p[1], masks[1]) |
                                            PackChannel(p[2], masks[2]) | masks[3];
                    const std::size_t bytes = static_cast<std::size_t>(bits) / 8;
                    for (std::size_t k = 0; k < bytes; ++k) out[x * bytes + k] = static_cast<std::uint8_t>(v >> (8 * k));
                }
            }
        }
    }

    const std::uint32_t header_bytes = HeaderBytes(o.header);
    // V4 and V5 headers hold the masks inside themselves, so separate masks follow only the
    // 40-byte header: three of them, or four for AlphaBitFields.
    const bool masks_follow = fields && o.header == BmpHeader::Info;
    const std::size_t mask_bytes = masks_follow ? (o.compression == BmpCompression::AlphaBitFields ? 16 : 12) : 0;
    const std::size_t entry_bytes = core ? 3 : 4;
    // Where pixel data starts, counted from the beginning of the file. An 8-bit picture with a
    // 40-byte header and full table gives 14 + 40 + 0 + 256 * 4 = 1078. The writes below must add
    // up to this number.
    const std::size_t offset = 14 + header_bytes + mask_bytes + table_entries * entry_bytes;

    std::vector<std::uint8_t> out;
    out.reserve(offset + pixels.size());
    out.push_back('B');
    out.push_back('M');
    Append32(out, static_cast<std::uint32_t>(offset + pixels.size()));
    Append32(out, 0);
    Append32(out, static_cast<std::uint32_t>(offset));
    Append32(out, header_bytes);
    if (core) {
        Append16(out, static_cast<std::uint32_t>(w));
        Append16(out, static_cast<std::uint32_t>(h));
        Append16(out, 1);
        Append16(out, static_cast<std::uint32_t>(bits));
    } else {
        Append32(out, static_cast<std::uint32_t>(w));
        // A negative height marks a top-down picture; 300 rows are stored as 0xFFFFFED4. The
        // negation is done on a signed 64-bit value because h is unsigned.
        Append32(out, static_cast<std::uint32_t>(o.top_down ? -static_cast<std::int64_t>(h) : static_cast<std::int64_t>(h)));
        Append16(out, 1);
        Append16(out, static_cast<std::uint32_t>(bits));
        Append32(out, static_cast<std::uint32_t>(o.compression));
        Append32(out, static_cast<std::uint32_t>(pixels.size()));
        Append32(out, 2835);  // 72 dpi
        Append32(out, 2835);
        // Zero means the full table for the bit depth.
        Append32(out, indexed && o.exact_colour_count ? static_cast<std::uint32_t>(palette.size()) : 0);
        Append32(out, 0);
        if (o.header == BmpHeader::V4 || o.header == BmpHeader::V5) {
            for (std::uint32_t m : masks) Append32(out, m);
            Append32(out, 0x73524742);  // 'sRGB'
            // The 14 covers the file header already in `out`, so a V4 header ends at byte 122.
            out.resize(14 + header_bytes, 0);  // end points, gammas, V5 intent and profile: unused
        }
        if (masks_follow) {
            for (std::size_t i = 0; i < mask_bytes / 4; ++i) Append32(out, masks[i]);
        }
    }
    for (std::size_t i = 0; i < table_entries; ++i) {
        const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
        out.push_back(static_cast<std::uint8_t>(rgb));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        // Core table entries are three bytes; the other headers use four, the last being zero.
        if (!core) out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

RgbImage MakeSolid(std::int32_t width, std::int32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    RgbImage image = MakeRgbImage(width, height, 0, "test picture");
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
    }
    return image;
}

// Red runs across, green down and blue along the diagonal. An odd seed reverses red, and the seed
// also shifts green: seed 1 gives base 37, so green goes from 37 to 228.
RgbImage MakeGradient(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    RgbImage image = MakeRgbImage(width, height, 0, "test picture");
    // Dividing by the last column's position lets that column reach 255; the minimum of 1 avoids
    // dividing by zero for a picture one pixel wide.
    const std::int64_t w = std::max(width - 1, 1);
    const std::int64_t h = std::max(height - 1, 1);
    const std::uint8_t flip = (seed & 1) ? 0xFF : 0;
    // At most 63, so that adding 191 stays within a byte.
    const std::int64_t base = (seed * 37u) % 64u;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* p = image.row(y);
        for (std::int32_t x = 0; x < width; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(x * 255 / w) ^ flip;
            p[1] = static_cast<std::uint8_t>(base + y * 191 / h);
            p[2] = static_cast<std::uint8_t>((x + y) * 255 / (w + h));
        }
    }
    return image;
}

RgbImage MakePhotoLike(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    RgbImage image = MakeGradient(width, height, seed);
    std::uint32_t state = seed * 2654435761u + 1;
    // A xorshift generator. The draws below share its state, so adding, removing or reordering one
    // changes everything drawn after it.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // A few discs of their own colour: hard edges across block boundaries.
    struct Disc {
        std::int64_t x, y, r2;
        std::uint8_t c[3];
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 4; ++i) {
        const std::int64_t r = 2 + next() % static_cast<std::uint32_t>(std::max(width, height) / 3 + 1);
        // Braced initialisers are evaluated from left to right, which fixes the order of the draws
        // for position and colour.
        discs.push_back({next() % static_cast<std::uint32_t>(width), next() % static_cast<std::uint32_t>(height), r * r,
                         {static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()),
                          static_cast<std::uint8_t>(next())}});
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* p = image.row(y);
        for (std::int32_t x = 0; x < width; ++x, p += 3) {
            // Later discs cover earlier ones, since the last match overwrites the pixel. Grain is
            // added afterwards, so it also roughens the discs.
            for (const Disc& d : discs)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r2) std::copy(d.c, d.c + 3, p);
            // Fine grain of +-24 levels, different in each channel.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(int{p[c]} + static_cast<int>(next() % 49) - 24, 0, 255));
        }
    }
    return image;
}

namespace {

// Digits 0-9 as 3 x 5 cells, one row per entry, bit 2 the left cell.
constexpr std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Twelve clearly different hues; later rounds get darker.
constexpr std::uint8_t kColours[12][3] = {
    {230, 60, 50},  {240, 150, 40}, {235, 220, 60}, {120, 200, 60}, {40, 170, 90},   {50, 190, 190},
    {60, 130, 230}, {70, 70, 200},  {150, 80, 210}, {220, 90, 180}, {160, 110, 70}, {150, 150, 150},
};

// Fills x0 up to but not including x1, and likewise for y. Edges outside the picture are cut off,
// and a rectangle that is empty or turned inside out draws nothing, so MakeNumberedTile can pass
// margins wider than a tiny tile.
void FillRect(RgbImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
              const std::uint8_t* colour) {
    x0 = std::clamp<std::int64_t>(x0, 0, image.width);
    x1 = std::clamp<std::int64_t>(x1, 0, image.width);
    y0 = std::clamp<std::int64_t>(y0, 0, image.height);
    y1 = std::clamp<std::int64_t>(y1, 0, image.height);
    if (x0 >= x1) return;
    for (std::int64_t y = y0; y < y1; ++y) {
        std::uint8_t* p = image.row(static_cast<std::int32_t>(y)) + x0 * 3;
        for (std::int64_t x = x0; x < x1; ++x, p += 3) std::memcpy(p, colour, 3);
    }
}

}  // namespace

// The number picks the colour and is drawn in block digits in the centre. A tile too small for the
// digits keeps just its border and fill.
RgbImage MakeNumberedTile(std::int32_t width, std::int32_t height, int number) {
    if (number < 0) throw TestImageError("tile numbers start at 0");
    const int slot = number % 12;
    const int round = number / 12;
    std::uint8_t fill[3];
    std::uint8_t border[3];
    for (int i = 0; i < 3; ++i) {
        // Divides by 4 to 7, so brightness falls to 4/5, 4/6 and 4/7 over the rounds and then
        // starts again. Numbers 48 apart share their colours and differ by the digits alone.
        fill[i] = static_cast<std::uint8_t>(kColours[slot][i] * 4 / (4 + round % 4));
        border[i] = static_cast<std::uint8_t>(fill[i] / 3);
    }
    RgbImage image = MakeRgbImage(width, height, 0, "tile");
    FillRect(image, 0, 0, width, height, border);
    const std::int64_t t = std::max<std::int64_t>(1, std::min(width, height) / 40);
    FillRect(image, t, t, width - t, height - t, fill);

    const std::string text = std::to_string(number);
    const std::int64_t columns = static_cast<std::int64_t>(text.size()) * 4 - 1;  // 3 cells and a gap per digit
    // The largest square cell that fits both ways, with the digits at most three fifths of the
    // inner height. For tile 7 at 400 x 300, t is 7 and columns 3: min(372 / 3, 272 * 3 / 5 / 5) =
    // min(124, 32) = 32.
    const std::int64_t cell = std::min<std::int64_t>((width - 4 * t) / std::max<std::int64_t>(columns, 1),
                                                     (height - 4 * t) * 3 / 5 / 5);
    if (cell < 1) return image;
    // Approximate brightness, with green weighing most. Fill 235, 220, 60 gives 208 and black
    // digits; 70, 70, 200 gives 83 and white ones.
    const int luma = (fill[0] * 3 + fill[1] * 6 + fill[2]) / 10;
    const std::uint8_t ink[3] = {static_cast<std::uint8_t>(luma > 128 ? 0 : 255),
                                 static_cast<std::uint8_t>(luma > 128 ? 0 : 255),
                                 static_cast<std::uint8_t>(luma > 128 ? 0 : 255)};
    const std::int64_t left = (width - columns * cell) / 2;
    const std::int64_t top = (height - 5 * cell) / 2;
    for (std::size_t d = 0; d < text.size(); ++d) {
        const auto& glyph = kDigits[text[d] - '0'];
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx)
                if (glyph[gy] & (4 >> gx)) {
                    const std::int64_t x = left + (static_cast<std::int64_t>(d) * 4 + gx) * cell;
                    const std::int64_t y = top + gy * cell;
                    FillRect(image, x, y, x + cell, y + cell, ink);
                }
    }
    return image;
}

namespace {

// Scrambles the bits so that neighbouring inputs give unrelated values. Each step can be undone,
// so different inputs never collide.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// One octave of value noise: random values on a lattice of `period` pixels,
// bilinearly interpolated, in -1..1. Rows are asked in order; the lattice
// rows around the current row are mixed once per row.
class NoiseOctave {
public:
    // Two extra columns because each pixel also reads the lattice point to its right. Width 400
    // with period 1024 needs points 0 and 1.
    NoiseOctave(std::int32_t width, std::int32_t period, std::uint32_t seed)
        : period_(period), seed_(seed), columns_(width / period + 2), row_(static_cast<std::size_t>(columns_)) {}

    // The noise of row y, column by column, added to `out` times `amplitude`.
    void AddRow(std::int32_t y, float amplitude, std::vector<float>& out) {
        // The lattice row above and the share of the row below. With period 4, row 5 mixes lattice
        // row 1 at 0.75 with row 2 at 0.25.
        const std::int32_t ly = y / period_;
        const float fy = static_cast<float>(y % period_) / static_cast<float>(period_);
        for (std::int32_t c = 0; c < columns_; ++c)
            row_[static_cast<std::size_t>(c)] = (1 - fy) * Lattice(c, ly) + fy * Lattice(c, ly + 1);
        const float step = 1.0f / static_cast<float>(period_);
        // `out` must not be longer than the width given to the constructor, or row_ is read past
        // its end.
        for (std::size_t x = 0; x < out.size(); ++x) {
            const auto lx = static_cast<std::size_t>(x) / static_cast<std::size_t>(period_);
            const float fx = static_cast<float>(x % static_cast<std::size_t>(period_)) * step;
            out[x] += amplitude * ((1 - fx) * row_[lx] + fx * row_[lx + 1]);
        }
    }

private:
    float Lattice(std::int32_t cx, std::int32_t cy) const {
        const std::uint32_t h = Hash(seed_ ^ Hash(static_cast<std::uint32_t>(cx) * 0x9E3779B1u + static_cast<std::uint32_t>(cy)));
        // Keeps the top 24 bits, which a float holds exactly, and maps them to -1 up to just below
        // 1: 0x80000000 gives 0.
        return static_cast<float>(h >> 8) / static_cast<float>(1u << 23) - 1.0f;
    }

    std::int32_t period_;
    std::uint32_t seed_;
    // Declared before row_, whose size is taken from it during construction.
    std::int32_t columns_;
    // Scratch space that every AddRow call refills from y, so nothing carries over between rows.
    std::vector<float> row_;
};

}  // namespace

// Each row sums noise into one brightness and two colour buffers, then turns them into RGB with
// grain.
RgbImage MakePhotoTile(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    RgbImage image = MakeRgbImage(width, height, 0, "tile");
    // Brightness: octaves from large shapes to fine texture, each half as
    // strong as the one before (a 1/f spectrum, as in natural scenes).
    std::vector<NoiseOctave> light;
    float amplitude = 50.0f;
    std::vector<float> amplitudes;
    // Ten octaves, with periods from 1024 down to 2. Amplitudes go 50, 37, 27.4 and so on to about
    // 3.3.
    for (std::int32_t period = 1024; period >= 2; period /= 2, amplitude *= 0.74f) {
        // The octave index stays below 16, so the brightness octaves of neighbouring seeds do not
        // share a noise pattern.
        light.emplace_back(width, period, Hash(seed * 16 + static_cast<std::uint32_t>(light.size())));
        amplitudes.push_back(amplitude);
    }
    // Colour: broad and soft.
    std::vector<NoiseOctave> warm, green;
    // Three octaves, with periods 1024, 256 and 64.
    for (std::int32_t period = 1024; period >= 64; period /= 4) {
        warm.emplace_back(width, period, Hash(seed * 16 + 100 + static_cast<std::uint32_t>(warm.size())));
        green.emplace_back(width, period, Hash(seed * 16 + 200 + static_cast<std::uint32_t>(green.size())));
    }
    const float base = 90.0f + static_cast<float>(Hash(seed) % 60);
    std::vector<float> l(static_cast<std::size_t>(width)), u(l.size()), v(l.size());
    // Forced odd because a xorshift generator that starts at zero stays at zero.
    std::uint32_t grain = Hash(seed + 7) | 1;
    for (std::int32_t y = 0; y < height; ++y) {
        // AddRow adds to what is there, so the buffers must be reset for every row.
        std::fill(l.begin(), l.end(), base);
        std::fill(u.begin(), u.end(), 0.0f);
        std::fill(v.begin(), v.end(), 0.0f);
        for (std::size_t o = 0; o < light.size(); ++o) light[o].AddRow(y, amplitudes[o], l);
        for (std::size_t o = 0; o < warm.size(); ++o) {
            // 1, 1/3 and 1/5, so the first buffer gets amplitudes 45, 15 and 9.
            const float strength = 1.0f / static_cast<float>(1 + 2 * o);
            warm[o].AddRow(y, 45.0f * strength, u);
            green[o].AddRow(y, 35.0f * strength, v);
        }
        std::uint8_t* p = image.row(y);
        for (std::size_t x = 0; x < l.size(); ++x, p += 3) {
            // Sensor grain: a little on every channel.
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            // Grain shared by the three channels, from -16 to 14 in steps of 2. The per-channel
            // part below uses other bits of the same draw and spans -4 to 3.
            const float g = static_cast<float>(static_cast<int>(grain & 15) - 8) * 2.0f;
            const float n[3] = {static_cast<float>(static_cast<int>((grain >> 4) & 7) - 4),
                                static_cast<float>(static_cast<int>((grain >> 7) & 7) - 4),
                                static_cast<float>(static_cast<int>((grain >> 10) & 7) - 4)};
            // Without grain, l = 120, u = 30 and v = -10 give red 150, green 120 - 10 - 9 = 101
            // and blue 120 - 30 + 10 = 100.
            const float rgb[3] = {l[x] + u[x] + g + n[0], l[x] + v[x] - 0.3f * u[x] + g + n[1],
                                  l[x] - u[x] - v[x] + g + n[2]};
            // Clamped first, because converting a float outside the range of the byte type is
            // undefined.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::clamp(rgb[i], 0.0f, 255.0f));
        }
    }
    return image;
}

std::vector<std::uint8_t> MakeAdobeRgbLikeProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = gamma ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
    // The three channels point to one curve, so it is freed once, after the profile has taken its
    // own copy.
    if (gamma) cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    // The first call, without a buffer, only reports the size; the second writes the bytes.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    if (profile) cmsCloseProfile(profile);
    // All failures above end here with empty bytes, after the curve and profile have been
    // released.
    if (bytes.empty()) throw JoinError("", "Little CMS could not make the Adobe RGB-like profile");
    return bytes;
}

}  // namespace tavlora::testimages

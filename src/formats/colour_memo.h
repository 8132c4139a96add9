// A memo in front of a colour transform: a decoded photo holds few colours
// against its pixels, and Little CMS's 8-bit transform is a pure function of
// the pixel, so colours already converted are looked up instead of converted
// again. The pixels come out byte for byte as the transform's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/colour_transform.h"

namespace tavlora {

// Not thread-safe: one memo serves one thread at a time (one per tile being
// converted). The transform under it stays shareable between threads and
// must outlive the memo.
class ColourMemo {
public:
    // log2 of the table's entries, 17 to 23: each 32-bit entry keeps the
    // colour's other 24 - kSlotBits bits and a mark in its top byte. On
    // decoded 4000 x 3000 photo-like tiles (Adobe-like into sRGB, alone or
    // four by turns) 2^17 entries (512 KB) served 85 to 88 % of the pixels,
    // at 4.4 to 5.5 ns a pixel against Little CMS's 8.6 to 9.4; 2^18 served
    // 90 to 92 % at 3.8 to 4.9 ns for twice the memory, and one memo is held
    // per tile being converted.
    static constexpr int kSlotBits = 17;
    static constexpr std::uint32_t kSlots = std::uint32_t{1} << kSlotBits;
    // A row's misses are gathered and converted in one call of the transform
    // per run of this many pixels: enough to pay its cost per call seldom,
    // few enough to keep the gather buffers small on the widest rows.
    static constexpr std::int32_t kGatherPixels = std::int32_t{1} << 16;

    // Allocates the table: std::bad_alloc when the memory is not there.
    explicit ColourMemo(const ColourTransform& transform);
    ~ColourMemo();
    ColourMemo(const ColourMemo&) = delete;
    ColourMemo& operator=(const ColourMemo&) = delete;

    // As ColourTransform::Convert: `count` rows of `width` RGB pixels, one row
    // every `stride` bytes, in place; the bytes between rows are left alone.
    // Grows the buffers a row's misses are gathered in first: std::bad_alloc
    // when the memory is not there, before any pixel changes.
    void Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count);

    // The most one memo holds (its table and the gather buffers) when it
    // converts rows of at most `width` pixels, for the join's memory plan:
    // no more than for kGatherPixels.
    static std::uint64_t MemoryBytes(std::int32_t width);

    // The table entry the colour red | green << 8 | blue << 16 is kept in.
    static std::uint32_t Slot(std::uint32_t colour);

private:
    // `pixels` pixels of a row; `followed` when more of the row lie after
    // them.
    void ConvertRun(std::uint8_t* run, std::int32_t pixels, bool followed);
    void Reserve(std::int32_t width);

    // Where a missed pixel's colour went in the gather buffer.
    struct Miss {
        std::int32_t pixel;
        std::int32_t gathered;
    };

    const ColourTransform& transform_;
    // Entry Slot(colour) of a remembered colour holds its converted colour
    // in bits 0-23, and in bits 24-31 the rest of the colour's scrambled
    // bits and the converted mark. One gathered in this run and waiting for
    // conversion holds its place in the gather buffer plus one instead, and
    // no mark. 0 is an empty entry.
    std::unique_ptr<std::uint32_t[]> table_;
    std::int32_t capacity_ = 0;
    // The distinct missed colours of a run, scrambled (gathered_keys_) and
    // packed for the transform (gathered_); each missed pixel (misses_).
    std::unique_ptr<std::uint32_t[]> gathered_keys_;
    std::unique_ptr<std::uint8_t[]> gathered_;
    std::unique_ptr<Miss[]> misses_;
};

}  // namespace tavlora

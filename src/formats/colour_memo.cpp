#include "formats/colour_memo.h"

#include <bit>
#include <cstring>

namespace tavlora {

namespace {

// A pixel's three bytes are read as the low three of a 32-bit word.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

constexpr std::uint32_t kColourBits = 0xFFFFFF;
constexpr std::uint64_t kConverted = std::uint64_t{1} << 24;
constexpr std::uint64_t kWaiting = std::uint64_t{2} << 24;
constexpr std::uint64_t kKeyBits = 0x3FFFFFF;
constexpr std::uint64_t kMissBytesPerPixel = sizeof(std::uint32_t) + 3 + 2 * sizeof(std::int32_t);

std::uint32_t Load3(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

void Store3(std::uint8_t* p, std::uint32_t colour) {
    p[0] = static_cast<std::uint8_t>(colour);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour >> 16);
}

}  // namespace

ColourMemo::ColourMemo(const ColourTransform& transform)
    : transform_(transform), table_(new std::uint64_t[kSlots]()) {}

ColourMemo::~ColourMemo() = default;

std::uint64_t ColourMemo::MemoryBytes(std::int32_t width) {
    const std::uint64_t pixels = width > 0 ? static_cast<std::uint64_t>(width) : 0;
    return std::uint64_t{kSlots} * sizeof(std::uint64_t) + pixels * kMissBytesPerPixel;
}

std::uint32_t ColourMemo::Slot(std::uint32_t colour) {
    // Fibonacci hashing: neighbouring colours of a smooth row, which differ
    // in their low bits, land far apart instead of on one entry.
    return (colour * 0x9E3779B1u) >> (32 - kSlotBits);
}

void ColourMemo::Reserve(std::int32_t width) {
    if (width <= capacity_) return;
    // The old buffers go first, so that at most MemoryBytes(width) is held
    // even while they grow; a failed allocation leaves none.
    capacity_ = 0;
    gathered_keys_.reset();
    gathered_.reset();
    misses_.reset();
    const auto pixels = static_cast<std::size_t>(width);
    gathered_keys_.reset(new std::uint32_t[pixels]);
    gathered_.reset(new std::uint8_t[pixels * 3]);
    misses_.reset(new Miss[pixels]);
    capacity_ = width;
}

void ColourMemo::Convert(std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t width, std::int32_t count) {
    if (width <= 0 || count <= 0) return;
    Reserve(width);
    for (std::int32_t i = 0; i < count; ++i) ConvertRow(rows + stride * i, width);
}

void ColourMemo::ConvertRow(std::uint8_t* row, std::int32_t width) {
    std::uint64_t* const table = table_.get();
    std::int32_t distinct = 0;
    std::int32_t missed = 0;
    // A colour missed twice in one row is gathered once: its entry waits with
    // its place in the gather buffer until the row's misses are converted.
    const auto miss = [&](std::int32_t x, std::uint32_t colour) {
        std::uint64_t& entry = table[Slot(colour)];
        std::int32_t gathered;
        if ((entry & kKeyBits) == (colour | kWaiting)) {
            gathered = static_cast<std::int32_t>(entry >> 32);
        } else {
            gathered = distinct++;
            gathered_keys_[static_cast<std::size_t>(gathered)] = colour;
            Store3(gathered_.get() + static_cast<std::ptrdiff_t>(gathered) * 3, colour);
            entry = colour | kWaiting | static_cast<std::uint64_t>(gathered) << 32;
        }
        misses_[static_cast<std::size_t>(missed++)] = {x, gathered};
    };

    // Every pixel but the last is read as a 32-bit word whose fourth byte,
    // the next pixel's first, is dropped. It is written as three bytes: a
    // word written over the next pixel's first byte would stall that
    // pixel's read, which the processor cannot take from the pending write.
    std::uint8_t* p = row;
    std::int32_t x = 0;
    for (; x + 1 < width; ++x, p += 3) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint32_t colour = word & kColourBits;
        const std::uint64_t entry = table[Slot(colour)];
        if ((entry & kKeyBits) == (colour | kConverted)) {
            Store3(p, static_cast<std::uint32_t>(entry >> 32));
        } else {
            miss(x, colour);
        }
    }
    const std::uint32_t last = Load3(p);
    const std::uint64_t entry = table[Slot(last)];
    if ((entry & kKeyBits) == (last | kConverted))
        Store3(p, static_cast<std::uint32_t>(entry >> 32));
    else
        miss(x, last);

    if (missed == 0) return;
    // One call for the row's misses: Little CMS's cost per call is paid once.
    std::uint8_t* const gathered = gathered_.get();
    transform_.Convert(gathered, static_cast<std::ptrdiff_t>(distinct) * 3, distinct, 1);
    for (std::int32_t i = 0; i < missed; ++i) {
        const Miss m = misses_[static_cast<std::size_t>(i)];
        std::memcpy(row + static_cast<std::ptrdiff_t>(m.pixel) * 3, gathered + static_cast<std::ptrdiff_t>(m.gathered) * 3,
                    3);
    }
    // Every waiting entry belongs to one of these colours and is replaced
    // here: none outlives the row.
    for (std::int32_t g = 0; g < distinct; ++g) {
        const std::uint32_t colour = gathered_keys_[static_cast<std::size_t>(g)];
        table[Slot(colour)] =
            colour | kConverted | static_cast<std::uint64_t>(Load3(gathered + static_cast<std::ptrdiff_t>(g) * 3)) << 32;
    }
}

}  // namespace tavlora

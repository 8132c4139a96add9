#include "formats/colour_memo.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavlora {

namespace {

// A pixel's three bytes are read as the low three of a 32-bit word.
static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
static_assert(ColourMemo::kSlotBits >= 17 && ColourMemo::kSlotBits <= 23, "the entry's top byte holds a tag and a mark");

constexpr std::uint32_t kColourBits = 0xFFFFFF;
constexpr int kTagBits = 24 - ColourMemo::kSlotBits;
constexpr std::uint32_t kTagMask = (std::uint32_t{1} << kTagBits) - 1;
constexpr std::uint32_t kConverted = std::uint32_t{1} << 7;
// A gather buffer place plus one must fit below the tag.
static_assert(ColourMemo::kGatherPixels < static_cast<std::int32_t>(kColourBits));
constexpr std::uint64_t kMissBytesPerPixel = sizeof(std::uint32_t) + 3 + 2 * sizeof(std::int32_t);

// A bijection of the 24-bit colours (times an odd factor, modulo 2^24). Each
// bit of the product mixes the colour's bits at and below it, so colours a
// few levels apart in any channel, as neighbours in a smooth row are, land in
// different entries. Its high kSlotBits bits pick the entry and the others
// are the entry's tag: entry and tag together tell the colour. The product's
// low 24 bits depend only on the factors' low 24 bits, so a pixel read with
// the next one's first byte on top scrambles as its colour alone.
std::uint32_t Scramble(std::uint32_t colour) { return (colour * 0x9E3779B1u) & kColourBits; }

std::uint32_t SlotOf(std::uint32_t scrambled) { return scrambled >> kTagBits; }

// The top byte of the entry of a converted colour.
std::uint32_t ConvertedTop(std::uint32_t scrambled) { return (scrambled & kTagMask) | kConverted; }

std::uint32_t Load3(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

void Store3(std::uint8_t* p, std::uint32_t colour) {
    const auto low = static_cast<std::uint16_t>(colour);
    std::memcpy(p, &low, sizeof low);
    p[2] = static_cast<std::uint8_t>(colour >> 16);
}

}  // namespace

ColourMemo::ColourMemo(const ColourTransform& transform)
    : transform_(transform), table_(new std::uint32_t[kSlots]()) {}

ColourMemo::~ColourMemo() = default;

std::uint64_t ColourMemo::MemoryBytes(std::int32_t width) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::clamp(width, 0, kGatherPixels));
    return std::uint64_t{kSlots} * sizeof(std::uint32_t) + pixels * kMissBytesPerPixel;
}

std::uint32_t ColourMemo::Slot(std::uint32_t colour) { return SlotOf(Scramble(colour & kColourBits)); }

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
    Reserve(std::min(width, kGatherPixels));
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* const row = rows + stride * i;
        for (std::int32_t x = 0; x < width;) {
            const std::int32_t pixels = std::min(width - x, kGatherPixels);
            ConvertRun(row + std::ptrdiff_t{x} * 3, pixels, pixels < width - x);
            x += pixels;
        }
    }
}

void ColourMemo::ConvertRun(std::uint8_t* run, std::int32_t pixels, bool followed) {
    std::uint32_t* const table = table_.get();
    std::int32_t distinct = 0;
    std::int32_t missed = 0;
    // A colour missed twice in one run is gathered once: its entry waits with
    // its place in the gather buffer until the run's misses are converted.
    const auto miss = [&](std::int32_t x, std::uint32_t scrambled) {
        std::uint32_t& entry = table[SlotOf(scrambled)];
        const std::uint32_t waiting_top = scrambled & kTagMask;
        std::int32_t gathered;
        if (entry >> 24 == waiting_top && (entry & kColourBits) != 0) {
            gathered = static_cast<std::int32_t>(entry & kColourBits) - 1;
        } else {
            gathered = distinct++;
            gathered_keys_[static_cast<std::size_t>(gathered)] = scrambled;
            // The transform reads the colour as it was.
            Store3(gathered_.get() + static_cast<std::ptrdiff_t>(gathered) * 3, Load3(run + std::ptrdiff_t{x} * 3));
            entry = waiting_top << 24 | static_cast<std::uint32_t>(gathered + 1);
        }
        misses_[static_cast<std::size_t>(missed++)] = {x, gathered};
    };

    // A pixel followed by another of the row is read as a 32-bit word whose
    // fourth byte, the next pixel's first, is dropped; the row's last is read
    // byte by byte. Each is written as three bytes: a word written over the
    // next pixel's first byte would stall that pixel's read, which the
    // processor cannot take from the pending write.
    const std::int32_t words = followed ? pixels : pixels - 1;
    std::uint8_t* p = run;
    std::int32_t x = 0;
    for (; x < words; ++x, p += 3) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint32_t scrambled = Scramble(word);
        const std::uint32_t entry = table[SlotOf(scrambled)];
        if (entry >> 24 == ConvertedTop(scrambled))
            Store3(p, entry);
        else
            miss(x, scrambled);
    }
    if (x < pixels) {
        const std::uint32_t scrambled = Scramble(Load3(p));
        const std::uint32_t entry = table[SlotOf(scrambled)];
        if (entry >> 24 == ConvertedTop(scrambled))
            Store3(p, entry);
        else
            miss(x, scrambled);
    }

    if (missed == 0) return;
    // One call for the run's misses: Little CMS's cost per call is paid once.
    std::uint8_t* const gathered = gathered_.get();
    transform_.Convert(gathered, static_cast<std::ptrdiff_t>(distinct) * 3, distinct, 1);
    for (std::int32_t i = 0; i < missed; ++i) {
        const Miss m = misses_[static_cast<std::size_t>(i)];
        std::memcpy(run + static_cast<std::ptrdiff_t>(m.pixel) * 3, gathered + static_cast<std::ptrdiff_t>(m.gathered) * 3,
                    3);
    }
    // Every waiting entry belongs to one of these colours and is replaced
    // here: none outlives the run.
    for (std::int32_t g = 0; g < distinct; ++g) {
        const std::uint32_t key = gathered_keys_[static_cast<std::size_t>(g)];
        table[SlotOf(key)] = ConvertedTop(key) << 24 | Load3(gathered + static_cast<std::ptrdiff_t>(g) * 3);
    }
}

}  // namespace tavlora

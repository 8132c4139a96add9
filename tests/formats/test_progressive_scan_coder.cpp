// Each scan coded from the coefficient store, whole or cut into parts of any
// size, is byte for byte the scan that libjpeg writes, tables and header
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_band_quantiser.h"
#include "formats/jpeg/jpeg_bit_stuffer.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_mcu_row_writer.h"
#include "formats/jpeg/progressive_scan_coder.h"
#include "formats/jpeg/progressive_script.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "memory_scratch_file.h"
#include "test_images.h"

using namespace tavlora;
using Bytes = std::vector<std::uint8_t>;
namespace ref = tavlora::testing;

namespace {

// Noise gives the largest coefficients (the longest codes, many 0xFF bytes
// to stuff); grey noise leaves chroma empty (long end-of-band runs); a photo
// mixes both; a solid picture codes almost nothing.
RgbImage Picture(int kind, std::int32_t w, std::int32_t h, unsigned seed) {
    switch (kind) {
        case 0: return testimages::MakePhotoLike(w, h, seed);
        case 1: return testimages::MakeSolid(w, h, 200, 30, 90);
        default: break;
    }
    RgbImage image = MakeRgbImage(w, h, 0, "noise");
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        const auto v = static_cast<std::uint8_t>(random());
        image.pixels[i] = v;
        image.pixels[i + 1] = kind == 3 ? v : static_cast<std::uint8_t>(random());
        image.pixels[i + 2] = kind == 3 ? v : static_cast<std::uint8_t>(random());
    }
    return image;
}

const char* kKinds[] = {"photo", "solid", "noise", "grey noise"};

// Blocks per part: one part for the scan; 40, whose correction bits (up to
// 2520) may outgrow what a part keeps of them; a few blocks, uneven against
// the rows and MCUs; one block (or MCU), so that every block boundary is a
// part boundary.
constexpr std::int64_t kBlocksPerPart[] = {std::int64_t{1} << 40, 40, 11, 5, 1};

// The bytes of scan `n` in libjpeg's file: its tables, header and data.
Bytes ReferenceScan(const Bytes& file, std::size_t n) {
    const std::vector<ref::JpegSegment> segments = ref::JpegSegments(file);
    std::size_t from = 0;
    std::size_t seen = 0;
    for (const ref::JpegSegment& s : segments) {
        if (s.marker == 0xC2) from = s.end;
        if (s.marker != 0xDA) continue;
        if (seen++ == n) return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(s.end));
        from = s.end;
    }
    ADD_FAILURE() << "libjpeg's file has no scan " << n;
    return {};
}

// The bytes of `scan` from its first DHT segment (or its scan header) to the
// end of its data, coded in parts of about `blocks_per_part` blocks: the
// parts counted, settled, coded and joined in order, as the encoder does.
Bytes CodeProgressiveScan(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
                          const ProgressiveScan& scan, std::int64_t blocks_per_part, const std::string& path) {
    ProgressiveScanCoder coder(script, coefficients, scan, blocks_per_part, path);
    for (std::size_t p = 0; p < coder.parts(); ++p) coder.CountPart(p);
    MemorySink sink;
    const Bytes header = coder.Settle();
    sink.Write(header.data(), header.size());
    JpegBitStuffer stuffer(sink);
    for (std::size_t p = 0; p < coder.parts(); ++p) stuffer.Append(coder.CodePart(p));
    stuffer.Flush();
    return sink.bytes();
}

// A coefficient store and the scratch file it keeps its blocks in.
struct Store {
    explicit Store(const ProgressiveScript& script) : coefficients(script, file, "out.jpg") {}
    ref::MemoryScratchFile file;
    ProgressiveCoefficients coefficients;
};

void Quantise(const RgbImage& image, int quality, ProgressiveCoefficients& coefficients) {
    ProgressiveMcuRowWriter writer(coefficients);
    QuantiseJpegBand({image.width, image.height, quality}, 0, image.pixels.data(),
                     static_cast<std::ptrdiff_t>(image.stride()), image.height, "out.jpg",
                     [&](std::int32_t row, std::int32_t column, const std::int16_t* const* blocks) {
                         writer.TakeMcu(row, column, blocks);
                     });
}

TEST(ProgressiveScanCoder, EveryScanIsLibjpegs) {
    struct Size {
        std::int32_t w, h;
    };
    // One pixel; off the 16-pixel MCU both ways (padding blocks in the DC
    // scans, a luminance block column and row that the AC scans leave out);
    // whole MCUs; several MCU rows and columns.
    const Size sizes[] = {{1, 1}, {9, 7}, {17, 33}, {32, 16}, {47, 61}, {100, 3}};
    for (int kind = 0; kind < 4; ++kind) {
        for (const Size s : sizes) {
            const RgbImage image = Picture(kind, s.w, s.h, static_cast<unsigned>(s.w * 31 + s.h));
            for (const int quality : {1, 30, 75, 95, 100}) {
                const Bytes reference = ref::LibjpegEncode(image, quality, true);
                const ProgressiveScript script = OutputProgressiveScript(s.w, s.h, quality, "out.jpg");
                ASSERT_EQ(script.scans.size(), 10u);
                Store store(script);
                Quantise(image, quality, store.coefficients);
                const ProgressiveCoefficients& coefficients = store.coefficients;
                for (std::size_t n = 0; n < script.scans.size(); ++n) {
                    const Bytes expected = ReferenceScan(reference, n);
                    for (const std::int64_t blocks_per_part : kBlocksPerPart) {
                        SCOPED_TRACE(::testing::Message() << kKinds[kind] << " " << s.w << " x " << s.h
                                                          << ", quality " << quality << ", scan " << n << ", "
                                                          << blocks_per_part << " blocks per part");
                        ASSERT_TRUE(CodeProgressiveScan(script, coefficients, script.scans[n], blocks_per_part, "out.jpg") ==
                                    expected);
                    }
                }
            }
        }
    }
}

// Natural-order blocks of any content the format allows, fed to the store as
// libjpeg's quantisation would: MCU by MCU, with its padding blocks (zero,
// with the DC value of the MCU's block before them).
void FillBlocks(const ref::BlockFiller& fill, ProgressiveCoefficients& coefficients) {
    const ProgressiveScript& script = coefficients.script();
    ProgressiveMcuRowWriter writer(coefficients);
    std::vector<std::int16_t> mcu(64 * 10);
    std::vector<const std::int16_t*> pointers;
    for (std::int32_t mr = 0; mr < script.mcus_high; ++mr) {
        for (std::int32_t mc = 0; mc < script.mcus_wide; ++mc) {
            pointers.clear();
            std::int16_t* block = mcu.data();
            for (int c = 0; c < static_cast<int>(script.components.size()); ++c) {
                const ProgressiveComponent& comp = script.components[static_cast<std::size_t>(c)];
                for (int v = 0; v < comp.v_samp; ++v) {
                    for (int h = 0; h < comp.h_samp; ++h) {
                        const std::int32_t row = mr * comp.v_samp + v;
                        const std::int32_t column = mc * comp.h_samp + h;
                        std::fill(block, block + 64, 0);
                        if (row < comp.blocks_high && column < comp.blocks_wide)
                            fill(c, row, column, block);
                        else
                            block[0] = block[-64];
                        pointers.push_back(block);
                        block += 64;
                    }
                }
            }
            writer.TakeMcu(mr, mc, pointers.data());
        }
    }
}

TEST(ProgressiveScanCoder, BlocksAtTheLimitsOfTheCodeAreCodedAsLibjpegCodes) {
    struct Pattern {
        const char* name;
        ref::BlockFiller fill;
    };
    const auto hash = [](int c, std::int32_t row, std::int32_t column, int k) {
        std::uint32_t x = static_cast<std::uint32_t>(c * 7919 + row * 104729 + column * 1299709 + k * 15485863);
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        return x ^ (x >> 15);
    };
    const Pattern patterns[] = {
        // Every AC coefficient +-2 or +-3: the last refinement holds only
        // correction bits (0 and 1), which force the end-of-band run out at
        // the buffer's limit.
        {"twos and threes",
         [&](int c, std::int32_t row, std::int32_t column, std::int16_t* b) {
             b[0] = static_cast<std::int16_t>(hash(c, row, column, 0) % 200) - 100;
             for (int k = 1; k < 64; ++k) {
                 const std::uint32_t h = hash(c, row, column, k);
                 b[k] = static_cast<std::int16_t>(((h & 2) ? 3 : 2) * ((h & 1) ? 1 : -1));
             }
         }},
        // The largest values: DC differences of 11 bits, AC of 10.
        {"extremes",
         [&](int c, std::int32_t row, std::int32_t column, std::int16_t* b) {
             b[0] = ((row + column + c) & 1) ? 1023 : -1023;
             for (int k = 1; k < 64; ++k) b[k] = static_cast<std::int16_t>(static_cast<int>(hash(c, row, column, k) % 2047) - 1023);
         }},
        // Sparse: long zero runs (runs of 16 in first and refining scans),
        // coefficients that appear in any of the bit planes.
        {"sparse",
         [&](int c, std::int32_t row, std::int32_t column, std::int16_t* b) {
             b[0] = static_cast<std::int16_t>(hash(c, row, column, 0) % 7) - 3;
             for (int k = 1; k < 64; ++k) {
                 const std::uint32_t h = hash(c, row, column, k);
                 if (h % 11 == 0) b[k] = static_cast<std::int16_t>(static_cast<int>(h >> 8) % 15 - 7);
             }
         }},
    };
    struct Size {
        std::int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {23, 17}, {64, 48}, {100, 37}};
    for (const Pattern& p : patterns) {
        for (const Size s : sizes) {
            const ProgressiveScript script = OutputProgressiveScript(s.w, s.h, 90, "out.jpg");
            const Bytes reference = ref::LibjpegProgressiveFromBlocks(s.w, s.h, 90, p.fill);
            Store store(script);
            FillBlocks(p.fill, store.coefficients);
            const ProgressiveCoefficients& coefficients = store.coefficients;
            for (std::size_t n = 0; n < script.scans.size(); ++n) {
                const Bytes expected = ReferenceScan(reference, n);
                for (const std::int64_t blocks_per_part : kBlocksPerPart) {
                    SCOPED_TRACE(::testing::Message() << p.name << " " << s.w << " x " << s.h << ", scan " << n << ", "
                                                      << blocks_per_part << " blocks per part");
                    ASSERT_TRUE(CodeProgressiveScan(script, coefficients, script.scans[n], blocks_per_part, "out.jpg") ==
                                expected);
                }
            }
        }
    }
}

TEST(ProgressiveScanCoder, EndOfBandRunsLongerThanACodeCanSayAreCutAsLibjpegCutsThem) {
    // 256 x 130 luminance blocks, all empty but a few: every AC scan runs
    // past 0x7FFF blocks of end-of-band.
    const ref::BlockFiller fill = [](int c, std::int32_t row, std::int32_t column, std::int16_t* b) {
        b[0] = static_cast<std::int16_t>(c * 10 + 5);
        if (c == 0 && row == 100 && column == 7) b[3] = 5;
    };
    const ProgressiveScript script = OutputProgressiveScript(2048, 1040, 90, "out.jpg");
    const Bytes reference = ref::LibjpegProgressiveFromBlocks(2048, 1040, 90, fill);
    Store store(script);
    FillBlocks(fill, store.coefficients);
    const ProgressiveCoefficients& coefficients = store.coefficients;
    for (std::size_t n = 0; n < script.scans.size(); ++n) {
        const Bytes expected = ReferenceScan(reference, n);
        // Parts of eight blocks: runs that cross thousands of parts, most
        // of them nothing but end-of-band.
        for (const std::int64_t blocks_per_part : {std::int64_t{1} << 40, std::int64_t{20000}, std::int64_t{8}}) {
            SCOPED_TRACE(::testing::Message() << "scan " << n << ", " << blocks_per_part << " blocks per part");
            ASSERT_TRUE(CodeProgressiveScan(script, coefficients, script.scans[n], blocks_per_part, "out.jpg") == expected);
        }
    }
}

TEST(ProgressiveScanCoder, ACoefficientOutOfRangeIsRefusedNamingTheFile) {
    const ref::BlockFiller fill = [](int, std::int32_t, std::int32_t, std::int16_t* b) { b[5] = 3000; };
    const ProgressiveScript script = OutputProgressiveScript(16, 16, 90, "out.jpg");
    Store store(script);
    FillBlocks(fill, store.coefficients);
    const ProgressiveCoefficients& coefficients = store.coefficients;
    try {
        CodeProgressiveScan(script, coefficients, script.scans[2], 1000, "/out/big.jpg");
        ADD_FAILURE() << "no error";
    } catch (const JoinError& e) {
        EXPECT_EQ(e.path(), "/out/big.jpg");
        EXPECT_NE(e.cause().find("out of range"), std::string::npos) << e.cause();
    }
}

}  // namespace

// The JPEG tile reader with the join's decode settings, as the join uses it:
// the header-only size read first, then the decoder row batch by row batch.
// Either step may refuse the file with a JoinError; neither may do more. A
// progressive file that the join rewrites as a sequential one must decode
// from that to the very same pixels, or fail the same way. The survey of its
// scans, made before the join, may refuse it with a JoinError; one that the
// rewrite takes whole must have been found whole by the survey, so that the
// join counted no coefficients it would hold unplanned.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_scan_survey.h"
#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "formats/memory_input_file.h"
#include "fuzz_check.h"
#include "memory_scratch_file.h"
#include "platform/join_error.h"

namespace {

// A header may claim up to 65535 x 65535 pixels in a few bytes, and the
// decoder fills missing data, so decoding costs time in the claimed size.
// Most mutations keep a large claim; beyond this each run takes long
// without reaching new code (4 megapixels gave ten times fewer runs).
constexpr std::uint64_t kMaxPixels = 1 << 18;
constexpr std::int32_t kBatch = 16;

// The rows a decoder gave, and the cause it failed with ("" if none).
struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::string failure;
    bool operator==(const Decoded&) const = default;
};

Decoded Decode(std::span<const std::uint8_t> bytes, const tavlora::JpegInfo& header) {
    Decoded out;
    try {
        tavlora::JpegTileDecoder decoder(bytes, "fuzz.jpg");
        const tavlora::JpegInfo& info = decoder.info();
        // The canvas is sized from the size read and the tile placed with the
        // decoder's: they must agree.
        FUZZ_CHECK(info.width == header.width && info.height == header.height);
        FUZZ_CHECK(info.progressive == header.progressive && info.components == header.components);

        const std::size_t stride = static_cast<std::size_t>(info.width) * 3;
        std::vector<std::uint8_t> rows(stride * kBatch);
        std::int32_t y = 0;
        while (y < info.height) {
            const std::int32_t want = std::min(kBatch, info.height - y);
            const std::int32_t got = decoder.ReadRows(rows.data(), static_cast<std::ptrdiff_t>(stride), want);
            FUZZ_CHECK(got >= 0 && got <= want);
            if (got == 0) break;
            // Grayscale files come out grey.
            if (info.components == 1)
                for (std::size_t i = 0; i < stride * static_cast<std::size_t>(got); i += 3)
                    FUZZ_CHECK(rows[i] == rows[i + 1] && rows[i] == rows[i + 2]);
            out.pixels.insert(out.pixels.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(stride) * got);
            y += got;
        }
        decoder.Finish();
    } catch (const tavlora::JoinError& error) {
        FUZZ_CHECK(error.path() == "fuzz.jpg" && !error.cause().empty());
        out.failure = error.cause();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    const std::span<const std::uint8_t> bytes(data, size);

    tavlora::JpegInfo header;
    try {
        header = tavlora::ReadJpegInfo(bytes, "fuzz.jpg");
    } catch (const tavlora::JoinError& error) {
        FUZZ_CHECK(error.path() == "fuzz.jpg" && !error.cause().empty());
        return 0;
    }
    FUZZ_CHECK(header.width > 0 && header.height > 0);
    if (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) > kMaxPixels) return 0;

    const Decoded direct = Decode(bytes, header);
    if (!header.progressive) return 0;
    tavlora::MemoryInputFile file(bytes);
    tavlora::JpegScanSurvey survey;
    try {
        survey = tavlora::SurveyJpegScans(file, "fuzz.jpg");
    } catch (const tavlora::JoinError& error) {
        FUZZ_CHECK(error.path() == "fuzz.jpg" && !error.cause().empty());
        return 0;
    }
    FUZZ_CHECK(survey.passes >= 0 && survey.passes <= tavlora::kMaxJpegPasses);
    tavlora::testing::MemoryScratchFile scratch;
    const std::optional<std::uint64_t> written = tavlora::RewriteAsSequential(file, scratch);
    if (!written) return 0;
    FUZZ_CHECK(survey.complete);
    FUZZ_CHECK(*written == scratch.Size());
    std::vector<std::uint8_t> sequential(static_cast<std::size_t>(*written));
    FUZZ_CHECK(scratch.ReadAt(0, sequential.data(), sequential.size()) == sequential.size());
    tavlora::JpegInfo sequential_header = header;
    sequential_header.progressive = false;
    const tavlora::JpegInfo rewritten = tavlora::ReadJpegInfo(sequential, "fuzz.jpg");
    FUZZ_CHECK(rewritten.width == header.width && rewritten.height == header.height && !rewritten.progressive);
    FUZZ_CHECK(Decode(sequential, sequential_header) == direct);
    return 0;
}

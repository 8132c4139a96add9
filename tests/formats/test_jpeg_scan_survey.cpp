// The survey of a JPEG file's scans from its markers: the passes its scans
// make over the picture (blocks, not scans), and whether it is whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "counting_file.h"
#include "expect_join_error.h"
#include "formats/jpeg/jpeg_scan_survey.h"
#include "jpeg_segments.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using tavlora::testing::CountingFile;
using tavlora::testing::WithLastScanRepeated;
using Bytes = std::vector<std::uint8_t>;

namespace {

RgbImage Busy(std::int32_t width, std::int32_t height) {
    return testimages::MakePhotoLike(width, height, 3);
}

Bytes Grey(std::int32_t width, std::int32_t height, bool progressive) {
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return testimages::EncodeJpegSamples(samples, width, height, testimages::JpegColour::Grey,
                                         {.progressive = progressive});
}

JpegScanSurvey Survey(const Bytes& file) {
    CountingFile counted(file);
    const JpegScanSurvey survey = SurveyJpegScans(counted, "t.jpg");
    EXPECT_LE(counted.read(), file.size()) << "the file is read once";
    return survey;
}

TEST(SurveyJpegScans, CountsPassesByTheBlocksEachScanTouches) {
    const Bytes baseline = testimages::EncodeJpeg(Busy(200, 120), {.progressive = false});
    const Bytes progressive = testimages::EncodeJpeg(Busy(200, 120), {.progressive = true});
    struct Case {
        const char* what;
        Bytes file;
        double low, high;  // the passes expected
    };
    const Case cases[] = {
        {"baseline: one interleaved scan", baseline, 0.99, 1.1},
        // libjpeg's script: 10 scans, 4:2:0; the luma scans touch 4 of every
        // 6 blocks, the chroma scans 1.
        {"progressive colour", progressive, 5.2, 5.5},
        {"progressive grey: 6 scans of every block", Grey(200, 120, true), 5.99, 6.01},
        // The last scan (luma refinement) 10 times more: 10 x 4/6 passes.
        {"a scan repeated 10 times", WithLastScanRepeated(progressive, 10), 11.8, 12.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JpegScanSurvey survey = Survey(c.file);
        EXPECT_GE(survey.passes, c.low);
        EXPECT_LE(survey.passes, c.high);
        EXPECT_TRUE(survey.complete);
    }
}

// Whether libjpeg will have every coefficient whole: cut short, without its
// end marker or with a band of coefficients never sent, it is not.
TEST(SurveyJpegScans, TellsAFileCutShortFromAWholeOne) {
    const Bytes progressive = testimages::EncodeJpeg(Busy(200, 120), {.progressive = true});
    const auto without_last_scan = [&] {
        const auto segments = tavlora::testing::JpegSegments(progressive);
        // Everything before the last scan's header, then the end marker.
        std::size_t last_scan = 0;
        for (const auto& s : segments)
            if (s.marker == 0xDA) last_scan = s.start;
        Bytes b(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(last_scan));
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    }();
    struct Case {
        const char* what;
        Bytes file;
        bool complete;
    };
    const Case cases[] = {
        {"whole", progressive, true},
        {"cut in the middle", Bytes(progressive.begin(), progressive.begin() + progressive.size() / 2), false},
        {"only the end marker missing", Bytes(progressive.begin(), progressive.end() - 2), false},
        {"the last refinement never sent", without_last_scan, false},
        {"cut before its first scan ends", Bytes(progressive.begin(), progressive.begin() + 700), false},
        {"not a JPEG file", Bytes{'B', 'M', 0, 0}, false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Survey(c.file).complete, c.complete);
    }
}

// A file whose scans would cost more than the limit is refused from its
// markers alone, naming the file and the cause, however small it is.
TEST(SurveyJpegScans, RefusesScansBeyondTheLimitOfPasses) {
    const Bytes progressive = testimages::EncodeJpeg(Busy(64, 48), {.progressive = true});
    const Bytes grey = Grey(64, 48, true);
    for (const Bytes& bomb : {WithLastScanRepeated(progressive, 1000), WithLastScanRepeated(grey, 15)}) {
        CountingFile counted(bomb);
        const JoinError e = tavlora::testing::ExpectJoinError([&] { SurveyJpegScans(counted, "/t/bomb.jpg"); });
        EXPECT_EQ(e.path(), "/t/bomb.jpg");
        EXPECT_EQ(e.cause(),
                  "its scans pass over the picture more than 20 times (encoders write about 5), refused as too costly "
                  "to decode");
    }
    // Just under the limit: 6 + 13 passes of grey.
    EXPECT_LT(Survey(WithLastScanRepeated(grey, 13)).passes, kMaxJpegPasses);
}

}  // namespace

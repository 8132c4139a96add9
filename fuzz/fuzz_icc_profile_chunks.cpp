// ICC profile assembly from APP2 segments on any bytes. The input is a list
// of segments, each a 2-byte big-endian length and that many bytes (the
// last one cut where the input ends). Checks: a profile comes exactly when
// the ICC chunks are numbered 1..count in order with one count, and it is
// their data joined; cut again and read back it is the same; put into a
// JPEG file as its APP2 segments, the header read finds the same.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/image.h"
#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_writer.h"
#include "fuzz_check.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 12> kSignature = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// The most data one APP2 segment holds after its length.
constexpr std::size_t kMaxSegmentData = 65533;

bool IsIccChunk(const Bytes& s) {
    return s.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), s.begin());
}

// The profile as the rules say, written apart from IccProfileChunks.
std::optional<Bytes> Expected(const std::vector<Bytes>& segments, bool& any_chunk) {
    Bytes profile;
    unsigned expected_sequence = 1, count = 0;
    any_chunk = false;
    for (const Bytes& s : segments) {
        if (!IsIccChunk(s)) continue;
        any_chunk = true;
        if (s.size() < 14) return std::nullopt;
        if (s[13] == 0 || s[12] != expected_sequence || (count != 0 && s[13] != count)) return std::nullopt;
        count = s[13];
        ++expected_sequence;
        profile.insert(profile.end(), s.begin() + 14, s.end());
    }
    if (count == 0 || expected_sequence != count + 1 || profile.empty()) return std::nullopt;
    return profile;
}

// A small baseline JPEG file: start of image and its JFIF segment first.
const Bytes& BaseJpeg() {
    static const Bytes file = [] {
        tavlora::MemorySink sink;
        tavlora::WriteJpeg(sink, tavlora::MakeRgbImage(8, 8, 128, "fuzz"), 50, false, "fuzz.jpg");
        return sink.bytes();
    }();
    return file;
}

Bytes WithSegments(const std::vector<Bytes>& segments) {
    const Bytes& base = BaseJpeg();
    // SOI, then the JFIF segment of 2 + its length bytes.
    const std::size_t after_jfif = 4 + ((std::size_t{base[4]} << 8) | base[5]);
    Bytes file(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(after_jfif));
    for (const Bytes& s : segments) {
        const std::size_t length = s.size() + 2;
        file.insert(file.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        file.insert(file.end(), s.begin(), s.end());
    }
    file.insert(file.end(), base.begin() + static_cast<std::ptrdiff_t>(after_jfif), base.end());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    std::vector<Bytes> segments;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = std::min<std::size_t>((std::size_t{data[at]} << 8) | data[at + 1], kMaxSegmentData);
        at += 2;
        const std::size_t take = std::min(length, size - at);
        segments.emplace_back(data + at, data + at + take);
        at += take;
    }

    tavlora::IccProfileChunks chunks;
    for (const Bytes& s : segments) chunks.Add(s);
    const std::optional<Bytes> profile = chunks.Profile();
    bool any_chunk = false;
    FUZZ_CHECK(profile == Expected(segments, any_chunk));
    FUZZ_CHECK(chunks.broken() == (any_chunk && !profile));

    if (profile) {
        tavlora::IccProfileChunks again;
        for (const Bytes& s : tavlora::IccProfileSegments(*profile)) {
            FUZZ_CHECK(s.size() <= kMaxSegmentData);
            again.Add(s);
        }
        FUZZ_CHECK(again.Profile() == profile);
    }

    tavlora::JpegIccProfile read;
    try {
        const tavlora::JpegInfo info = tavlora::ReadJpegInfo(WithSegments(segments), "fuzz.jpg", &read);
        FUZZ_CHECK(info.width == 8 && info.height == 8);
    } catch (const tavlora::JoinError&) {
        FUZZ_CHECK(false);  // the segments are whole: libjpeg passes over any APP2 data
    }
    FUZZ_CHECK(read.bytes == profile.value_or(Bytes()));
    FUZZ_CHECK(read.broken == chunks.broken());
    return 0;
}

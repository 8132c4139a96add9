/*
 * Makes ICC profiles in memory with Little CMS, converts pictures between them, and puts APP2
 * segments into JPEG bytes or takes them out. A profile is built as a Little CMS handle, turned
 * into bytes by Saved, and later turned back into a handle by Open, so callers only ever hold
 * bytes and pictures. To embed a profile, its bytes go through IccChunks, whose payloads WithApp2
 * inserts; App2Payloads and WithoutApp2 undo that from the finished file. No state is kept between
 * calls. Where Little CMS refuses to make, open or save a profile, the helpers throw
 * std::runtime_error.
 */
#include "colour_profiles.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "jpeg_segments.h"

namespace tavlora::testing {

namespace {

// An empty span stands for sRGB, which lets callers of Converted name it without building a
// profile. The result is never null, and the caller must close it.
cmsHPROFILE Open(std::span<const std::uint8_t> bytes) {
    cmsHPROFILE profile = bytes.empty() ? cmsCreate_sRGBProfile()
                                        : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile) throw std::runtime_error("Little CMS cannot open the test's profile");
    return profile;
}

// A colour table of `grid` points a side sampled from `transform` (16-bit
// in, 16-bit out, three channels each way).
cmsStage* SampledTable(cmsHTRANSFORM transform, cmsUInt32Number grid) {
    // Three inputs at 17 points a side give 17 x 17 x 17 = 4913 nodes of three outputs each. The
    // caller owns the returned stage until it is inserted into a pipeline; null means that it
    // could not be made.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, grid, 3, 3, nullptr);
    if (!table) return nullptr;
    // Little CMS calls this once for each node with the node's input values. It takes a plain
    // function pointer, so the lambda captures nothing and the transform travels through the cargo
    // pointer.
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> int {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
        return TRUE;
    };
    if (!cmsStageSampleCLut16bit(table, sample, transform, 0)) {
        cmsStageFree(table);
        return nullptr;
    }
    return table;
}

// Takes over `profile` and closes it, also when saving fails. The null check here serves the
// callers, which pass on the result of a create call unchecked.
std::vector<std::uint8_t> Saved(cmsHPROFILE profile) {
    if (!profile) throw std::runtime_error("Little CMS cannot make the test's profile");
    cmsUInt32Number size = 0;
    // Without a buffer the call only reports the size needed; the second call then fills a buffer
    // of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    const bool saved = cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    if (!saved) throw std::runtime_error("Little CMS cannot save the test's profile");
    bytes.resize(size);
    return bytes;
}

// A profile of three tone curves and a matrix.
std::vector<std::uint8_t> MatrixProfile(TestProfile which, std::uint32_t curve_points) {
    cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsCIExyY d50{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // White point and gamma start as D65 and 2.2, and the cases below change only what differs.
    cmsCIExyY white = d65;
    double gamma = 2.2;
    switch (which) {
        case TestProfile::Srgb:
            break;
        case TestProfile::AdobeLike:
            primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
            break;
        case TestProfile::ProPhotoLike:
            primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
            white = d50;
            gamma = 1.8;
            break;
        case TestProfile::WideGamma:
            gamma = 1.4;
            break;
        case TestProfile::AdobeLikeTables:
            break;
    }
    cmsHPROFILE profile = nullptr;
    // Little CMS's own sRGB is used only when no table is asked for. With `curve_points`, Srgb
    // gets a table of plain gamma 2.2 on the sRGB primaries instead, so its tones are not exactly
    // those of the built-in profile.
    if (which == TestProfile::Srgb && curve_points == 0) {
        profile = cmsCreate_sRGBProfile();
    } else {
        cmsToneCurve* curve = nullptr;
        if (curve_points == 0) {
            curve = cmsBuildGamma(nullptr, gamma);
        } else {
            std::vector<cmsUInt16Number> table(curve_points);
            // Point i holds (i / (n - 1)) to the power gamma, scaled to 16 bits, so the ends are
            // exactly 0 and 65535. Three points at gamma 2.2 give 0, 14263 and 65535. The division
            // needs at least two points.
            for (std::uint32_t i = 0; i < curve_points; ++i)
                table[i] = static_cast<cmsUInt16Number>(
                    std::lround(65535.0 * std::pow(static_cast<double>(i) / (curve_points - 1), gamma)));
            curve = cmsBuildTabulatedToneCurve16(nullptr, curve_points, table.data());
        }
        // Three objects, so that each channel's table is stored (one object
        // would be stored once and linked).
        cmsToneCurve* curves[3] = {curve, cmsDupToneCurve(curve), cmsDupToneCurve(curve)};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        // The profile keeps its own copies of the curves, so these are freed before it is saved.
        for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
    }
    return Saved(profile);
}

// The Adobe-like profile's colours in an RGB profile of tables: device to
// Lab and Lab to device, each one colour table.
std::vector<std::uint8_t> TableProfile() {
    const std::vector<std::uint8_t> matrix_profile = MatrixProfile(TestProfile::AdobeLike, 0);
    cmsHPROFILE rgb = Open(matrix_profile);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab = cmsCreateTransform(rgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM from_lab = cmsCreateTransform(lab, TYPE_Lab_16, rgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The transforms are complete once created and do not need the profiles any more.
    cmsCloseProfile(rgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsPipeline* device_to_lab = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipeline* lab_to_device = cmsPipelineAlloc(nullptr, 3, 3);
    // The handles are checked together, so that the release code further down serves success and
    // failure alike.
    bool made = to_lab && from_lab && profile && device_to_lab && lab_to_device;
    if (made) {
        // The table back from Lab is finer, 33 points a side against 17.
        cmsStage* forward = SampledTable(to_lab, 17);
        cmsStage* backward = SampledTable(from_lab, 33);
        // Stored as curves, table, curves (ICC's lutAtoB and lutBtoA), the
        // curves straight.
        made = forward && backward && cmsPipelineInsertStage(device_to_lab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
               cmsPipelineInsertStage(device_to_lab, cmsAT_END, forward) &&
               cmsPipelineInsertStage(device_to_lab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
               cmsPipelineInsertStage(lab_to_device, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
               cmsPipelineInsertStage(lab_to_device, cmsAT_END, backward) &&
               cmsPipelineInsertStage(lab_to_device, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    }
    if (made) {
        // From version 4 on, Little CMS writes these tags as lutAtoB and lutBtoA; an older version
        // number would select the older table types.
        cmsSetProfileVersion(profile, 4.3);
        cmsSetDeviceClass(profile, cmsSigDisplayClass);
        cmsSetColorSpace(profile, cmsSigRgbData);
        cmsSetPCS(profile, cmsSigLabData);
        // Writing a tag stores a copy of the pipeline, so both pipelines can be freed below before
        // the profile is saved.
        made = cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
               cmsWriteTag(profile, cmsSigAToB0Tag, device_to_lab) && cmsWriteTag(profile, cmsSigBToA0Tag, lab_to_device);
    }
    if (device_to_lab) cmsPipelineFree(device_to_lab);
    if (lab_to_device) cmsPipelineFree(lab_to_device);
    if (to_lab) cmsDeleteTransform(to_lab);
    if (from_lab) cmsDeleteTransform(from_lab);
    if (!made) {
        if (profile) cmsCloseProfile(profile);
        throw std::runtime_error("Little CMS cannot make the test's table profile");
    }
    return Saved(profile);
}

}  // namespace

// `curve_points` has no effect on AdobeLikeTables, which has no tone curves of its own to
// tabulate.
std::vector<std::uint8_t> MakeProfile(TestProfile which, std::uint32_t curve_points) {
    return which == TestProfile::AdobeLikeTables ? TableProfile() : MatrixProfile(which, curve_points);
}


RgbImage Converted(const RgbImage& picture, std::span<const std::uint8_t> from, std::span<const std::uint8_t> to) {
    cmsHPROFILE source = Open(from);
    cmsHPROFILE target = Open(to);
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    if (!transform) throw std::runtime_error("Little CMS cannot convert between the test's profiles");
    // The copy provides the size and row layout; the loop then overwrites its pixels row by row.
    RgbImage out = picture;
    for (std::int32_t y = 0; y < picture.height; ++y)
        cmsDoTransform(transform, picture.row(y), out.row(y), static_cast<cmsUInt32Number>(picture.width));
    cmsDeleteTransform(transform);
    return out;
}

std::vector<std::vector<std::uint8_t>> IccChunks(std::span<const std::uint8_t> profile, std::size_t chunk_bytes) {
    // Rounds up, so a last, shorter chunk is counted: 150000 bytes at 65519 make three chunks, the
    // last of 18962 bytes. An empty profile gives none.
    const std::size_t count = (profile.size() + chunk_bytes - 1) / chunk_bytes;
    std::vector<std::vector<std::uint8_t>> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        // The identifier with its closing zero takes 12 bytes, and number and count one byte each,
        // 14 in all. With the default 65519 profile bytes and the two length bytes this comes to
        // 65535, the most a segment can state. One-byte numbering also means that a profile must
        // fit in 255 chunks.
        std::vector<std::uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        chunk.push_back(static_cast<std::uint8_t>(i + 1));
        chunk.push_back(static_cast<std::uint8_t>(count));
        const std::size_t from = i * chunk_bytes;
        const std::size_t to = std::min(profile.size(), from + chunk_bytes);
        chunk.insert(chunk.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                     profile.begin() + static_cast<std::ptrdiff_t>(to));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<std::uint8_t> WithApp2(std::span<const std::uint8_t> jpeg,
                                   const std::vector<std::vector<std::uint8_t>>& payloads) {
    const JpegSegment jfif = FindSegment(jpeg, 0xE0);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jfif.end));
    for (const std::vector<std::uint8_t>& payload : payloads) {
        // A segment's length counts its own two bytes but not the marker, and is stored high byte
        // first. A payload of 300 bytes has length 302 and starts FF E2 01 2E.
        const std::size_t length = payload.size() + 2;
        if (length > 0xFFFF) throw std::logic_error("an APP2 payload longer than a segment holds");
        out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(jfif.end), jpeg.end());
    return out;
}

std::vector<std::vector<std::uint8_t>> App2Payloads(std::span<const std::uint8_t> jpeg, std::size_t* first) {
    std::vector<std::vector<std::uint8_t>> payloads;
    // Set before the search, so that 0 means none was found; no segment can start there, as a JPEG
    // file opens with its two-byte start marker.
    if (first) *first = 0;
    for (const JpegSegment& s : JpegSegments(jpeg)) {
        if (s.marker != 0xE2) continue;
        if (first && payloads.empty()) *first = s.start;
        // Skips the two marker bytes and the two length bytes. Every APP2 segment is returned,
        // whether or not it holds part of an ICC profile.
        payloads.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(s.start + 4),
                              jpeg.begin() + static_cast<std::ptrdiff_t>(s.data));
    }
    return payloads;
}

std::vector<std::uint8_t> WithoutApp2(std::span<const std::uint8_t> jpeg) {
    // The start marker is copied first, and `at` then marks the first byte not yet dealt with.
    // Each APP2 segment ends a run to be copied: with one at 20 to 120 in a file of 1000 bytes,
    // bytes 2 to 20 and then 120 to 1000 are kept.
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    for (const JpegSegment& s : JpegSegments(jpeg)) {
        if (s.marker == 0xE2) {
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(s.start));
            at = s.end;
        }
    }
    // Copies what follows the last APP2 segment, or everything after the start marker when there
    // was none.
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

// The rectangle must lie wholly inside `picture`, since the rows are copied without clipping.
RgbImage Cropped(const RgbImage& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    RgbImage out = MakeRgbImage(width, height, 0, "crop");
    for (std::int32_t i = 0; i < height; ++i)
        std::memcpy(out.row(i), picture.row(y + i) + static_cast<std::size_t>(x) * 3, static_cast<std::size_t>(width) * 3);
    return out;
}

// Averages over samples, not pixels: two pictures of 2 x 1 that differ by 6 in a single channel
// give 6 / 6 = 1.
double MeanDifference(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height) throw std::logic_error("pictures of different sizes");
    double sum = 0;
    for (std::int32_t y = 0; y < a.height; ++y)
        for (std::int32_t x = 0; x < a.width * 3; ++x) sum += std::abs(int{a.row(y)[x]} - int{b.row(y)[x]});
    return sum / (static_cast<double>(a.width) * a.height * 3);
}

}  // namespace tavlora::testing

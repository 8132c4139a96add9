// The join that composes the whole picture on a canvas before it writes it:
// every tile decoded onto the canvas in list order (its rows that land on
// it; one that shows nowhere is not decoded; a photo whose EXIF orientation
// asks for it decoded whole and turned pixel by pixel, apart from the
// program's own turning), one notice each, in the output's colours
// (PlanColours), then the saving notice and the output file. The band-by-band join must
// write exactly its bytes, post its notices and fail where it fails; the
// tests compare the two.
#pragma once

#include <cstdint>

#include "formats/image.h"
#include "join/join.h"

namespace tavlora::testing {

// Joins `job` on a canvas; the outcome is that of JoinImages, also for
// every failure.
JoinOutcome JoinOnCanvas(const JoinJob& job, const JoinContext& ctx);

// Copies `width` RGB pixels from `src` onto the canvas with the first one at
// (x, y); what falls outside the canvas is dropped.
void CopyRowClipped(RgbImage& canvas, const std::uint8_t* src, std::int32_t width, std::int64_t x, std::int64_t y);

}  // namespace tavlora::testing

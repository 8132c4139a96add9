// One scan of the progressive JPEG output, coded from the coefficients
// exactly as libjpeg codes it inside jpeg_finish_compress: its Huffman
// tables optimised from the scan's own symbols (libjpeg's
// jpeg_gen_optimal_table), written in DHT segments as jcmarker.c writes
// them, then the scan header and the entropy-coded data as jcphuff.c makes
// them (runs of end-of-band, correction bits held back up to its buffer's
// limit, the last byte completed with one bits). Scans do not depend on one
// another, so they can be coded on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_script.h"

namespace tavlora {

// The bytes of `scan` from its first DHT segment (or its scan header) to the
// end of its data, 0xFF bytes stuffed. Throws JoinError naming `path` on a
// coefficient out of JPEG's range.
std::vector<std::uint8_t> CodeProgressiveScan(const ProgressiveScript& script,
                                              const ProgressiveCoefficients& coefficients,
                                              const ProgressiveScan& scan, const std::string& path);

// The work of coding `scan`, in arbitrary units, for sharing scans among
// threads: the blocks it codes times the coefficients of its band, three
// times as much for a refinement, which codes every nonzero coefficient's
// bit. Measured on photo-like pictures, it orders the scans as their times
// do, apart from small ones.
std::uint64_t ProgressiveScanCost(const ProgressiveScript& script, const ProgressiveScan& scan);

}  // namespace tavlora

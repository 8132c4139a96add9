// One scan of the progressive JPEG output, coded from the coefficients
// exactly as libjpeg codes it inside jpeg_finish_compress: its Huffman
// tables optimised from the scan's own symbols (libjpeg's
// jpeg_gen_optimal_table), written in DHT segments as jcmarker.c writes
// them, then the scan header and the entropy-coded data as jcphuff.c makes
// them (runs of end-of-band, correction bits held back up to its buffer's
// limit, the last byte completed with one bits).
//
// A scan is cut into parts of whole blocks (MCUs when it holds several
// components), which threads count and code apart: what one block hands the
// next (the DC predictions, the run of end-of-band and its correction
// bits) is settled between the two: Settle adds up the parts' counts and
// runs the end-of-band blocks at the start of each part on from where the
// part before ended, which is all that the counting of a part from an
// unknown start leaves open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_script.h"

namespace tavlora {

class ProgressiveScanCoder {
public:
    // Parts of about `blocks_per_part` blocks, whole MCUs when the scan holds
    // several components. The script, the coefficients and the scan must
    // outlive the coder.
    ProgressiveScanCoder(const ProgressiveScript& script, const ProgressiveCoefficients& coefficients,
                         const ProgressiveScan& scan, std::int64_t blocks_per_part, const std::string& path);
    ~ProgressiveScanCoder();
    ProgressiveScanCoder(const ProgressiveScanCoder&) = delete;
    ProgressiveScanCoder& operator=(const ProgressiveScanCoder&) = delete;

    std::size_t parts() const;
    // Counts the symbols of a part; parts may be counted on several threads
    // at once, each once. Throws JoinError naming the path on a coefficient
    // out of JPEG's range.
    void CountPart(std::size_t part);
    // Once every part is counted: makes the tables and returns the scan's
    // DHT segments and header.
    std::vector<std::uint8_t> Settle();
    // After Settle, on any thread: the bits of a part, without 0xFF
    // stuffing; the last part's end with the scan's last run of end-of-band.
    BitString CodePart(std::size_t part) const;

    // What counting a scan of `blocks` blocks in parts of `blocks_per_part`
    // holds at most until Settle: each part's symbol counts and the end of
    // its leading runs of end-of-band.
    static std::uint64_t CountingBytes(std::int64_t blocks, std::int64_t blocks_per_part);

private:
    struct Part;
    struct Tables;
    bool HasTables() const;

    const ProgressiveScript& script_;
    const ProgressiveCoefficients& coefficients_;
    const ProgressiveScan& scan_;
    std::string path_;
    std::vector<Part> parts_;
    std::unique_ptr<Tables> tables_;
};

}  // namespace tavlora

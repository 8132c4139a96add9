// Progressive JPEG output made by several threads, byte for byte the file
// that JpegEncoder writes in one libjpeg pass with jpeg_simple_progression.
//
// libjpeg quantises the whole picture into its coefficient store while the
// rows come and codes every scan inside jpeg_finish_compress, one after the
// other on one core. Here the rows are cut into bands of whole MCU rows
// whose blocks libjpeg quantises on the helper threads (QuantiseJpegBand)
// into a ProgressiveCoefficients store; at Finish the scans are coded on the
// helper threads at once (CodeProgressiveScan) and written in the script's
// order behind the markers that libjpeg writes before the first scan.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_script.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"

namespace tavlora {

class ProgressiveJpegEncoder : public RowSink {
public:
    // Rows per band: a band's own compressor start costs little next to
    // four MCU rows of pixels, and the bands in flight stay small.
    static constexpr std::int32_t kBandRows = 4 * kJpegMcuRows;

    // `threads` helper threads (at least one). `path` names the output in
    // errors; `icc_profile`, when not empty, is the colour profile the file
    // carries.
    ProgressiveJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                           const std::string& path, std::span<const std::uint8_t> icc_profile = {});
    ~ProgressiveJpegEncoder() override;
    ProgressiveJpegEncoder(const ProgressiveJpegEncoder&) = delete;
    ProgressiveJpegEncoder& operator=(const ProgressiveJpegEncoder&) = delete;

    // Feeds `count` RGB rows, one every `stride` bytes, in picture order.
    // Returns once they are copied; may wait for earlier bands.
    void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override;
    // Codes and writes every scan and the end of the file; every row must
    // have come.
    void Finish() override;

    // What the encoder holds at most: the coefficient store and the bands
    // in flight.
    static std::uint64_t MemoryFor(std::int32_t width, std::int32_t height, unsigned threads);

private:
    struct Job {
        bool is_scan = false;
        std::size_t scan = 0;
        std::int32_t top = 0;
        std::int32_t count = 0;
        std::vector<std::uint8_t> rows;
    };

    void Work();
    void Submit();
    // Waits until at most `in_flight` bands are being quantised; rethrows
    // the first failure of a helper.
    void WaitForBands(std::size_t in_flight);
    void WriteHeader(const std::vector<std::uint8_t>& baseline_header);
    void Stop();

    ByteSink& sink_;
    JpegOutputSettings settings_;
    std::string path_;
    std::vector<std::vector<std::uint8_t>> app2_segments_;
    ProgressiveScript script_;
    ProgressiveCoefficients coefficients_;
    std::size_t stride_ = 0;
    std::size_t max_in_flight_ = 1;
    Job filling_;
    std::int32_t rows_given_ = 0;
    std::size_t bands_submitted_ = 0;
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::deque<Job> waiting_;
    std::size_t bands_done_ = 0;
    std::vector<std::uint8_t> header_;  // from the first band
    std::map<std::size_t, std::vector<std::uint8_t>> scans_done_;
    std::exception_ptr error_;
    std::vector<std::vector<std::uint8_t>> spare_rows_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tavlora

// Baseline JPEG output compressed by several threads: the rows are cut into
// bands of whole MCU rows, each band is compressed on one of the threads,
// each with a compressor of its own (JpegBandEncoder), and the bands are joined in order on the thread that
// feeds the rows (JpegBandSplicer). The file is byte for byte the one that
// JpegEncoder writes in one pass with the same quality, not progressive.
//
// The top rows may instead go through one libjpeg pass on the feeding
// thread as they come, written out as they are compressed (a leading band),
// and only the rows below them in bands: where the rows cost the join much
// work at first (its decoders busy on every core) and little at the end,
// the one pass costs less CPU while the cores are busy, the bands use the
// cores that the decoders leave idle.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "formats/jpeg/jpeg_band_splicer.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"

namespace tavlora {

class ParallelJpegEncoder : public RowSink {
public:
    // Rows per band: two MCU rows, enough that a band's own compressor costs
    // little next to its pixels, few enough that the bands in flight stay small.
    static constexpr std::int32_t kBandRows = 2 * kJpegMcuRows;

    // `threads` compressing threads (at least one). `path` names the output in
    // errors; `icc_profile`, when not empty, is the colour profile the file
    // carries. The first `leading_rows` rows (0, or whole MCU rows above the
    // picture's last one) go through one pass on the feeding thread.
    ParallelJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                        const std::string& path, std::span<const std::uint8_t> icc_profile = {},
                        std::int32_t leading_rows = 0);
    ~ParallelJpegEncoder() override;
    ParallelJpegEncoder(const ParallelJpegEncoder&) = delete;
    ParallelJpegEncoder& operator=(const ParallelJpegEncoder&) = delete;

    // Feeds `count` RGB rows, one every `stride` bytes, in picture order.
    // Returns once they are copied; may wait for earlier bands to be written.
    void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override;
    // Writes what is left and the end of the file; every row must have come.
    void Finish() override;

private:
    struct Band {
        std::int64_t index = 0;
        std::int32_t top = 0;
        std::int32_t count = 0;
        std::vector<std::uint8_t> rows;
    };
    struct Result {
        EncodedJpegBand band;
        std::exception_ptr error;
    };

    void Compress();
    void Submit();
    // Splices the next band; waits for it when `wait`, else only if done.
    bool SpliceNext(bool wait);
    void Stop();

    JpegOutputSettings settings_;
    std::string path_;
    JpegBandSplicer splicer_;
    // The leading band's compressor while its rows come.
    std::unique_ptr<JpegBandEncoder> leader_;
    std::int32_t leading_rows_ = 0;
    std::size_t stride_ = 0;
    std::size_t max_in_flight_ = 1;
    Band filling_;
    std::int32_t rows_given_ = 0;
    std::int64_t next_index_ = 0;   // of the next band submitted
    std::int64_t next_splice_ = 0;  // of the next band to join to the file
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::deque<Band> waiting_;
    std::map<std::int64_t, Result> done_;
    std::vector<std::vector<std::uint8_t>> spare_rows_;
    std::vector<std::vector<std::uint8_t>> spare_bits_;  // of bands spliced
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tavlora

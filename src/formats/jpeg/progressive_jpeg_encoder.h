// Progressive JPEG output made by several threads, byte for byte the file
// that JpegEncoder writes in one libjpeg pass with jpeg_simple_progression.
//
// libjpeg quantises the whole picture into its coefficient store while the
// rows come and codes every scan inside jpeg_finish_compress, one after the
// other on one core. Here the rows are cut into bands of whole MCU rows
// whose blocks libjpeg quantises on the helper threads (QuantiseJpegBand)
// into a ProgressiveCoefficients store, which keeps the AC coefficients in a
// scratch file; at Finish the scans, cut into parts, are counted and coded
// on the helper threads (ProgressiveScanCoder), each part reading its blocks
// back, and written in the script's order behind the markers that libjpeg
// writes before the first scan, each part as soon as those before it are.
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

#include "formats/jpeg/jpeg_band_quantiser.h"
#include "formats/jpeg/progressive_coefficients.h"
#include "formats/jpeg/progressive_mcu_row_writer.h"
#include "formats/jpeg/progressive_scan_coder.h"
#include "formats/jpeg/progressive_script.h"
#include "formats/row_sink.h"
#include "platform/byte_sink.h"
#include "platform/file_system.h"

namespace tavlora {

class ProgressiveJpegEncoder : public RowSink {
public:
    // Rows per band: a band's own compressor start costs little next to
    // four MCU rows of pixels, and the bands in flight stay small.
    static constexpr std::int32_t kBandRows = 4 * kJpegMcuRows;

    // Blocks in a part of a scan: enough that a part's own start costs
    // little, few enough that the parts waiting for their turn stay small.
    static constexpr std::int64_t kBlocksPerPart = 8192;

    // `threads` helper threads (at least one). `path` names the output in
    // errors; the coefficients wait in `scratch` (from its start, whatever
    // it held); `icc_profile`, when not empty, is the colour profile the
    // file carries. Scans are cut into parts of about `blocks_per_part`
    // blocks.
    ProgressiveJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                           const std::string& path, std::unique_ptr<ScratchFile> scratch,
                           std::span<const std::uint8_t> icc_profile = {},
                           std::int64_t blocks_per_part = kBlocksPerPart);
    ~ProgressiveJpegEncoder() override;
    ProgressiveJpegEncoder(const ProgressiveJpegEncoder&) = delete;
    ProgressiveJpegEncoder& operator=(const ProgressiveJpegEncoder&) = delete;

    // Feeds `count` RGB rows, one every `stride` bytes, in picture order.
    // Returns once they are copied; may wait for earlier bands.
    void WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override;
    // Codes and writes every scan and the end of the file; every row must
    // have come.
    void Finish() override;

    // What the encoder holds in memory at most: the coefficients' DC values
    // and index, the bands in flight and the coded MCU rows of those being
    // quantised, the helpers' read buffers, the coded parts that wait for
    // their turn and the counts of one scan's parts.
    static std::uint64_t MemoryFor(std::int32_t width, std::int32_t height, unsigned threads);

private:
    enum class JobKind { Band, Count };
    struct Job {
        JobKind kind = JobKind::Band;
        std::size_t scan = 0;  // Count: the part of the scan to count
        std::size_t part = 0;
        std::int32_t top = 0;  // Band: its rows
        std::int32_t count = 0;
        std::vector<std::uint8_t> rows;
    };
    struct ScanProgress {
        std::size_t counted = 0;
        bool settled = false;
        std::vector<std::uint8_t> header;  // its tables and scan header
        std::map<std::size_t, BitString> coded;
    };

    void Work();
    // Runs one job off the lock; a failure is kept for the feeding thread.
    void Run(std::unique_lock<std::mutex>& lock, Job job);
    void Code(std::unique_lock<std::mutex>& lock, std::size_t scan, std::size_t part);
    void QueueCounting(std::size_t scan);
    bool CodeReady() const;
    void Submit();
    // Waits until at most `in_flight` bands are being quantised; rethrows
    // the first failure of a helper.
    void WaitForBands(std::size_t in_flight);
    void WriteHeader(const std::vector<std::uint8_t>& baseline_header);
    void WriteScans();
    void Stop();

    ByteSink& sink_;
    JpegOutputSettings settings_;
    std::string path_;
    std::vector<std::vector<std::uint8_t>> app2_segments_;
    ProgressiveScript script_;
    std::unique_ptr<ScratchFile> scratch_;
    ProgressiveCoefficients coefficients_;
    std::size_t stride_ = 0;
    std::size_t max_in_flight_ = 1;
    std::size_t max_parts_held_ = 1;
    std::int64_t blocks_per_part_ = kBlocksPerPart;
    Job filling_;
    std::int32_t rows_given_ = 0;
    std::size_t bands_submitted_ = 0;
    bool failed_ = false;
    // Made at Finish, before the helpers may count; fixed from then on.
    std::vector<std::unique_ptr<ProgressiveScanCoder>> coders_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::deque<Job> waiting_;
    std::size_t bands_done_ = 0;
    std::vector<std::uint8_t> header_;  // from the first band
    std::vector<ScanProgress> scans_;
    // The next part to code, in file order, and how many parts were handed
    // out and written: coded parts wait in memory until their turn.
    std::size_t next_code_scan_ = 0;
    std::size_t next_code_part_ = 0;
    std::size_t parts_handed_out_ = 0;
    std::size_t parts_written_ = 0;
    std::exception_ptr error_;
    std::vector<std::vector<std::uint8_t>> spare_rows_;
    // The writers of bands quantised before, kept for the next ones.
    std::vector<std::unique_ptr<ProgressiveMcuRowWriter>> spare_writers_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tavlora

#include "formats/jpeg/progressive_jpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_writer.h"
#include "formats/jpeg/progressive_scan_coder.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

// The largest side libjpeg can write (JPEG_MAX_DIMENSION).
constexpr std::int32_t kMaxJpegSide = 65500;

// Checked before the coefficient store is sized from them.
const JpegOutputSettings& Checked(const JpegOutputSettings& settings, const std::string& path) {
    if (settings.width < 1 || settings.height < 1 || settings.width > kMaxJpegSide || settings.height > kMaxJpegSide)
        throw JoinError(path, "a JPEG picture must be 1 to " + std::to_string(kMaxJpegSide) +
                                  " pixels wide and high, not " + std::to_string(settings.width) + " x " +
                                  std::to_string(settings.height));
    return settings;
}

}  // namespace

ProgressiveJpegEncoder::ProgressiveJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                                               const std::string& path, std::span<const std::uint8_t> icc_profile)
    : sink_(sink),
      settings_(Checked(settings, path)),
      path_(path),
      app2_segments_(IccProfileSegments(icc_profile)),
      script_(OutputProgressiveScript(settings.width, settings.height, settings.quality, path)),
      coefficients_(script_) {
    stride_ = static_cast<std::size_t>(settings.width) * 3;
    threads = std::max(threads, 1u);
    max_in_flight_ = threads + 1;
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.push_back(StartHelperThread(path, [this] { Work(); }));
    } catch (...) {
        Stop();
        throw;
    }
}

ProgressiveJpegEncoder::~ProgressiveJpegEncoder() { Stop(); }

void ProgressiveJpegEncoder::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

std::uint64_t ProgressiveJpegEncoder::MemoryFor(std::int32_t width, std::int32_t height, unsigned threads) {
    const std::uint64_t band = static_cast<std::uint64_t>(std::max(width, 0)) * 3u * kBandRows;
    return ProgressiveOutputBytes(width, height) + (std::max(threads, 1u) + 1u) * band;
}

void ProgressiveJpegEncoder::WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    if (count < 0 || count > settings_.height - rows_given_)
        throw JoinError(path_, "JPEG encoder: " + std::to_string(count) + " rows given, " +
                                   std::to_string(settings_.height - rows_given_) + " expected");
    try {
        while (count > 0) {
            if (filling_.rows.empty()) {
                {
                    std::lock_guard lock(mutex_);
                    if (!spare_rows_.empty()) {
                        filling_.rows = std::move(spare_rows_.back());
                        spare_rows_.pop_back();
                    }
                }
                filling_.rows.resize(stride_ * kBandRows);
                filling_.top = rows_given_;
                filling_.count = 0;
            }
            const std::int32_t take = std::min(count, kBandRows - filling_.count);
            for (std::int32_t i = 0; i < take; ++i)
                std::memcpy(filling_.rows.data() + stride_ * static_cast<std::size_t>(filling_.count + i),
                            rows + stride * i, stride_);
            rows += stride * take;
            count -= take;
            filling_.count += take;
            rows_given_ += take;
            if (filling_.count == kBandRows || rows_given_ == settings_.height) Submit();
        }
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void ProgressiveJpegEncoder::Submit() {
    // Bounded: the rows of few bands wait at once.
    WaitForBands(max_in_flight_ - 1);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(filling_));
    }
    ++bands_submitted_;
    changed_.notify_all();
    filling_ = Job{};
}

void ProgressiveJpegEncoder::WaitForBands(std::size_t in_flight) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || bands_submitted_ - bands_done_ <= in_flight; });
    if (error_) std::rethrow_exception(error_);
}

void ProgressiveJpegEncoder::Finish() {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    if (rows_given_ != settings_.height)
        throw JoinError(path_, "JPEG encoder: finished after " + std::to_string(rows_given_) + " of " +
                                   std::to_string(settings_.height) + " rows");
    try {
        WaitForBands(0);
        std::vector<std::uint8_t> header;
        {
            // Every band is in the store: the scans may read it.
            std::lock_guard lock(mutex_);
            header = std::move(header_);
            // The longest first, so that the threads end together.
            std::vector<std::size_t> order(script_.scans.size());
            for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
            std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
                return ProgressiveScanCost(script_, script_.scans[a]) > ProgressiveScanCost(script_, script_.scans[b]);
            });
            for (const std::size_t s : order) waiting_.push_back(Job{true, s, 0, 0, {}});
        }
        changed_.notify_all();
        WriteHeader(header);
        for (std::size_t s = 0; s < script_.scans.size(); ++s) {
            std::vector<std::uint8_t> scan;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return error_ || scans_done_.count(s) != 0; });
                if (error_) std::rethrow_exception(error_);
                scan = std::move(scans_done_[s]);
                scans_done_.erase(s);
            }
            sink_.Write(scan.data(), scan.size());
        }
        const std::uint8_t end[2] = {0xFF, 0xD9};
        sink_.Write(end, sizeof end);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

// The first band's markers are those of a baseline file: the same up to its
// frame header, whose marker says progressive instead; the baseline
// tables and scan header after it are not the progressive file's. The
// colour profile goes right after the JFIF segment, where libjpeg puts it.
void ProgressiveJpegEncoder::WriteHeader(const std::vector<std::uint8_t>& baseline_header) {
    std::vector<std::uint8_t> out;
    std::size_t at = 2;
    bool framed = false;
    if (baseline_header.size() < 2 || baseline_header[0] != 0xFF || baseline_header[1] != 0xD8)
        throw JoinError(path_, "JPEG encoder: the first band does not start with a start of image");
    out.insert(out.end(), baseline_header.begin(), baseline_header.begin() + 2);
    while (!framed) {
        if (at + 4 > baseline_header.size() || baseline_header[at] != 0xFF)
            throw JoinError(path_, "JPEG encoder: the first band's markers hold no frame header");
        const std::uint8_t marker = baseline_header[at + 1];
        const std::size_t end = at + 2 + ((static_cast<std::size_t>(baseline_header[at + 2]) << 8) | baseline_header[at + 3]);
        if (end > baseline_header.size()) throw JoinError(path_, "JPEG encoder: the first band's markers are cut short");
        const std::size_t first = out.size();
        out.insert(out.end(), baseline_header.begin() + static_cast<std::ptrdiff_t>(at),
                   baseline_header.begin() + static_cast<std::ptrdiff_t>(end));
        if (marker == 0xE0) {
            for (const std::vector<std::uint8_t>& segment : app2_segments_) {
                const std::size_t length = segment.size() + 2;
                const std::uint8_t head[4] = {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                                              static_cast<std::uint8_t>(length)};
                out.insert(out.end(), head, head + 4);
                out.insert(out.end(), segment.begin(), segment.end());
            }
        } else if (marker == 0xC0) {
            out[first + 1] = 0xC2;
            framed = true;
        }
        at = end;
    }
    sink_.Write(out.data(), out.size());
}

void ProgressiveJpegEncoder::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        std::exception_ptr error;
        std::vector<std::uint8_t> bytes;
        try {
            if (job.is_scan) {
                bytes = CodeProgressiveScan(script_, coefficients_, script_.scans[job.scan], path_);
            } else {
                bytes = QuantiseJpegBand(settings_, job.top, job.rows.data(), static_cast<std::ptrdiff_t>(stride_),
                                         job.count, path_,
                                         [this](std::int32_t row, std::int32_t column, const std::int16_t* const* blocks) {
                                             coefficients_.TakeMcu(row, column, blocks);
                                         });
            }
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !error_) error_ = error;
        if (job.is_scan) {
            scans_done_.emplace(job.scan, std::move(bytes));
        } else {
            if (job.top == 0) header_ = std::move(bytes);
            ++bands_done_;
            spare_rows_.push_back(std::move(job.rows));
        }
        changed_.notify_all();
    }
}

}  // namespace tavlora

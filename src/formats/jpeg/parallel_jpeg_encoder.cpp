/*
 * Rows are copied on the feeding thread into bands, which pass through waiting_ to the helper
 * threads; these leave their results in done_ by band index, and the feeding thread takes them out
 * in index order and appends them to the file. Both queues, the spare buffers and stop_ are shared
 * under mutex_, and one condition variable wakes both sides. The band being filled, the counters,
 * the splicer and failed_ are touched by the feeding thread alone and need no lock. Finish must
 * follow the last row, and once writing has failed both calls throw.
 */
#include "formats/jpeg/parallel_jpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "formats/jpeg/icc_profile_chunks.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

namespace tavlora {

ParallelJpegEncoder::ParallelJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                                         const std::string& path, std::span<const std::uint8_t> icc_profile,
                                         std::int32_t leading_rows)
    : settings_(settings), path_(path), splicer_(sink, path, icc_profile), leading_rows_(leading_rows) {
    if (settings.width < 1 || settings.height < 1)
        throw JoinError(path, "a JPEG picture must be at least 1 x 1 pixels, not " + std::to_string(settings.width) +
                                  " x " + std::to_string(settings.height));
    // If kJpegMcuRows is 16, a height of 100 gives 99 / 16 * 16 = 96 and a height of 96 gives 80,
    // so the leading rows can never be the whole picture and at least one band follows them.
    const std::int32_t last_mcu_row = (settings.height - 1) / kJpegMcuRows * kJpegMcuRows;
    if (leading_rows < 0 || leading_rows % kJpegMcuRows != 0 || leading_rows > last_mcu_row)
        throw JoinError(path, "JPEG encoder: " + std::to_string(leading_rows) +
                                  " leading rows are no whole MCU rows above the last of a picture " +
                                  std::to_string(settings.height) + " rows high");
    if (leading_rows > 0) {
        leader_ = std::make_unique<JpegBandEncoder>(settings, path);
        leader_->StartLeadingBand(sink, IccProfileSegments(icc_profile));
    }
    stride_ = static_cast<std::size_t>(settings.width) * 3;
    threads = std::max(threads, 1u);
    // Every thread busy with one band while the next one fills.
    max_in_flight_ = threads + 1;
    try {
        // Started last: the threads read settings_, path_ and stride_ without the lock, so these
        // must be set by now and not change later.
        for (unsigned i = 0; i < threads; ++i) threads_.push_back(StartHelperThread(path, [this] { Compress(); }));
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread ends the program, so the threads already started are joined here.
        Stop();
        throw;
    }
}

ParallelJpegEncoder::~ParallelJpegEncoder() { Stop(); }

// Bands still waiting are dropped; a thread busy with a band completes it before it sees the flag.
void ParallelJpegEncoder::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or a thread that has just tested its condition but does not sleep
        // yet could miss the wake-up.
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void ParallelJpegEncoder::WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    if (count < 0 || count > settings_.height - rows_given_)
        throw JoinError(path_, "JPEG encoder: " + std::to_string(count) + " rows given, " +
                                   std::to_string(settings_.height - rows_given_) + " expected");
    try {
        if (leader_) {
            // Compressed straight from the caller's rows.
            const std::int32_t take = std::min(count, leading_rows_ - rows_given_);
            leader_->LeadRows(rows, stride, take);
            rows += stride * take;
            count -= take;
            rows_given_ += take;
            if (rows_given_ == leading_rows_) {
                // The leader wrote to the sink itself, so the splicer must take over its end state
                // before the first band is appended. Without leader_, all later rows go to bands.
                splicer_.ContinueFrom(leader_->EndLeadingBand());
                leader_.reset();
            }
        }
        while (count > 0) {
            // Empty rows mark a band not yet begun; Submit leaves filling_ that way.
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
            // With bands of 32 rows, 20 of them filled, 50 new rows are taken as 12, 32 and 6: two
            // bands are submitted and the third stays open.
            const std::int32_t take = std::min(count, kBandRows - filling_.count);
            for (std::int32_t i = 0; i < take; ++i)
                std::memcpy(filling_.rows.data() + stride_ * static_cast<std::size_t>(filling_.count + i), rows + stride * i,
                            stride_);
            rows += stride * take;
            count -= take;
            filling_.count += take;
            rows_given_ += take;
            if (filling_.count == kBandRows || rows_given_ == settings_.height) Submit();
        }
        // Writes what is ready without waiting, up to the first band not yet done.
        while (SpliceNext(false)) {
        }
    } catch (...) {
        // A failed band has already left done_ while next_splice_ still points at it, so another
        // wait for it would never end; the flag makes later calls throw instead.
        failed_ = true;
        throw;
    }
}

// With 4 threads, 5 bands may be under way; a sixth first waits for the oldest to be spliced. That
// one has been submitted, so the wait ends.
void ParallelJpegEncoder::Submit() {
    // Bounded: the file is written while the rows come.
    while (static_cast<std::size_t>(next_index_ - next_splice_) >= max_in_flight_) SpliceNext(true);
    filling_.index = next_index_++;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(filling_));
    }
    changed_.notify_all();
    filling_ = Band{};
}

// Bands finish in any order, hence the lookup by index. With `wait`, the band must have been
// submitted, or nothing would ever wake the caller.
bool ParallelJpegEncoder::SpliceNext(bool wait) {
    Result result;
    {
        std::unique_lock lock(mutex_);
        if (wait) changed_.wait(lock, [this] { return done_.count(next_splice_) != 0; });
        const auto it = done_.find(next_splice_);
        if (it == done_.end()) return false;
        result = std::move(it->second);
        done_.erase(it);
    }
    // A helper's error surfaces here, on the feeding thread, when the band's turn comes.
    if (result.error) std::rethrow_exception(result.error);
    // Appended without the lock, so that the helpers go on while the file is written.
    splicer_.Append(result.band);
    ++next_splice_;
    {
        // The next band's bits go into the same memory.
        std::lock_guard lock(mutex_);
        spare_bits_.push_back(std::move(result.band.rest.bytes));
    }
    return true;
}

void ParallelJpegEncoder::Finish() {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    // The last band, even a short one, was submitted by WriteRows when the final row came, so only
    // splicing is left.
    if (rows_given_ != settings_.height)
        throw JoinError(path_, "JPEG encoder: finished after " + std::to_string(rows_given_) + " of " +
                                   std::to_string(settings_.height) + " rows");
    try {
        while (next_splice_ < next_index_) SpliceNext(true);
        splicer_.Finish();
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void ParallelJpegEncoder::Compress() {
    // The thread's own compressor, kept from band to band.
    JpegBandEncoder encoder(settings_, path_);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        Band band = std::move(waiting_.front());
        waiting_.pop_front();
        std::vector<std::uint8_t> bits;
        if (!spare_bits_.empty()) {
            bits = std::move(spare_bits_.back());
            spare_bits_.pop_back();
        }
        lock.unlock();
        Result result;
        try {
            result.band = encoder.Encode(band.top, band.rows.data(), static_cast<std::ptrdiff_t>(stride_), band.count,
                                         std::move(bits));
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it travels in the
            // result.
            result.error = std::current_exception();
        }
        lock.lock();
        done_.emplace(band.index, std::move(result));
        spare_rows_.push_back(std::move(band.rows));
        // Idle helpers and the feeding thread wait on the same condition; waking just one could
        // pick a helper and leave the feeder asleep.
        changed_.notify_all();
    }
}

}  // namespace tavlora

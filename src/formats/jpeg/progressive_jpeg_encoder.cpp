/*
 * Turns RGB rows into a progressive JPEG in two phases that share the helper threads, one mutex
 * and one condition variable. WriteRows fills bands that the helpers quantise into the coefficient
 * store; Finish waits for the last of them before it builds the scan coders. From then on helpers
 * count a scan's parts, the last one to count settles it and queues the next scan, and parts of
 * settled scans are coded while the calling thread writes them in file order. A helper's failure
 * is kept in error_ and surfaces at the calling thread's next wait.
 */
#include "formats/jpeg/progressive_jpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "formats/jpeg/icc_profile_chunks.h"
#include "formats/jpeg/jpeg_bit_stuffer.h"
#include "formats/jpeg/progressive_block_reader.h"
#include "formats/jpeg/progressive_scan_coder.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

namespace tavlora {
namespace {

// The largest side libjpeg can write (JPEG_MAX_DIMENSION).
constexpr std::int32_t kMaxJpegSide = 65500;

// The most a block's coding can take: 63 coefficients of a 16-bit code and
// 10 bits of value, every byte stuffed.
constexpr std::uint64_t kMaxBytesPerBlock = 63 * 26 / 8 * 2 + 2;

// Checked before the coefficient store is sized from them.
const JpegOutputSettings& Checked(const JpegOutputSettings& settings, const std::string& path) {
    if (settings.width < 1 || settings.height < 1 || settings.width > kMaxJpegSide || settings.height > kMaxJpegSide)
        throw JoinError(path, "a JPEG picture must be 1 to " + std::to_string(kMaxJpegSide) +
                                  " pixels wide and high, not " + std::to_string(settings.width) + " x " +
                                  std::to_string(settings.height));
    return settings;
}

}  // namespace

// The initialisers run in the order the members are declared, and coefficients_ keeps references
// to script_ and *scratch_, so both must be declared before it. The scratch pointer is
// dereferenced here and must not be null.
ProgressiveJpegEncoder::ProgressiveJpegEncoder(ByteSink& sink, const JpegOutputSettings& settings, unsigned threads,
                                               const std::string& path, std::unique_ptr<ScratchFile> scratch,
                                               std::span<const std::uint8_t> icc_profile,
                                               std::int64_t blocks_per_part)
    : sink_(sink),
      settings_(Checked(settings, path)),
      path_(path),
      app2_segments_(IccProfileSegments(icc_profile)),
      script_(OutputProgressiveScript(settings.width, settings.height, settings.quality, path)),
      scratch_(std::move(scratch)),
      coefficients_(script_, *scratch_, path) {
    stride_ = static_cast<std::size_t>(settings.width) * 3;
    threads = std::max(threads, 1u);
    max_in_flight_ = threads + 1;
    max_parts_held_ = 2 * threads + 2;
    blocks_per_part_ = std::max<std::int64_t>(blocks_per_part, 1);
    // A constructor that throws gets no destructor call, and destroying a std::thread that is
    // still joinable ends the program, so helpers already started are joined here.
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.push_back(StartHelperThread(path, [this] { Work(); }));
    } catch (...) {
        Stop();
        throw;
    }
}

ProgressiveJpegEncoder::~ProgressiveJpegEncoder() { Stop(); }

// The flag is set under the mutex so that a helper between testing its condition and going to
// sleep cannot miss it. Each helper finishes the job in hand; jobs still queued are dropped.
void ProgressiveJpegEncoder::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

// The limit on parts is the constructor's: with 4 helpers 10 may be held, each reckoned as 8192
// blocks of 410 bytes, about 3.4 MB. Negative sides are taken as 0 before they become unsigned.
std::uint64_t ProgressiveJpegEncoder::MemoryFor(std::int32_t width, std::int32_t height, unsigned threads) {
    const std::uint64_t band = static_cast<std::uint64_t>(std::max(width, 0)) * 3u * kBandRows;
    const std::uint64_t part = kBlocksPerPart * kMaxBytesPerBlock;
    const unsigned t = std::max(threads, 1u);
    // The counting of one scan at a time: the largest codes every
    // luminance block.
    const auto blocks = [](std::int32_t side) { return (static_cast<std::int64_t>(std::max(side, 0)) + 7) / 8; };
    const std::uint64_t counts = ProgressiveScanCoder::CountingBytes(blocks(width) * blocks(height), kBlocksPerPart);
    // The blocks' layout does not depend on the quality.
    const ProgressiveScript script = OutputProgressiveScript(width, height, 95, "");
    // Each helper quantises a band through its writer or reads a part's
    // blocks; the writers go once the last band is in the store, before any
    // part is read.
    const std::uint64_t helper =
        std::max(ProgressiveMcuRowWriter::MemoryFor(script), ProgressiveBlockReader::kMemoryBytes);
    return ProgressiveCoefficients::MemoryFor(script) + (t + 1u) * band + t * helper + (2u * t + 2u) * part + counts;
}

void ProgressiveJpegEncoder::WriteRows(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    // Comparing with the rows left avoids a sum that could overflow. A wrong count is refused
    // before the try block, so it leaves the encoder usable.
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

// Leaving room for one more band before queueing keeps those in flight at max_in_flight_ or below.
// The wait is also where a failed helper's exception reaches WriteRows.
void ProgressiveJpegEncoder::Submit() {
    // Bounded: the rows of few bands wait at once.
    WaitForBands(max_in_flight_ - 1);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(filling_));
    }
    // Needs no lock: the calling thread alone reads and writes this count, even if a helper has
    // finished the band already.
    ++bands_submitted_;
    changed_.notify_all();
    filling_ = Job{};
}

void ProgressiveJpegEncoder::WaitForBands(std::size_t in_flight) {
    std::unique_lock lock(mutex_);
    // The error is tested too because helpers take no more jobs after a failure, so bands still
    // queued would never be done and the wait would not end.
    changed_.wait(lock, [&] { return error_ || bands_submitted_ - bands_done_ <= in_flight; });
    if (error_) std::rethrow_exception(error_);
}

void ProgressiveJpegEncoder::Finish() {
    if (failed_) throw JoinError(path_, "JPEG encoder: stopped after an earlier error");
    if (rows_given_ != settings_.height)
        throw JoinError(path_, "JPEG encoder: finished after " + std::to_string(rows_given_) + " of " +
                                   std::to_string(settings_.height) + " rows");
    try {
        // The scans may read the store only once the last row is in it, and header_ is set by the
        // band at row 0, so both depend on this wait.
        WaitForBands(0);
        std::vector<std::uint8_t> header;
        {
            // Every band is in the store: the scans may read it, and the
            // bands' rows and writers go before the parts take memory.
            std::lock_guard lock(mutex_);
            std::vector<std::vector<std::uint8_t>>().swap(spare_rows_);
            std::vector<std::unique_ptr<ProgressiveMcuRowWriter>>().swap(spare_writers_);
            header = std::move(header_);
            // Sized once, before a helper can count: Run keeps a reference to an element while the
            // mutex is released, and a later resize could leave it dangling.
            scans_.resize(script_.scans.size());
            for (const ProgressiveScan& scan : script_.scans)
                coders_.push_back(
                    std::make_unique<ProgressiveScanCoder>(script_, coefficients_, scan, blocks_per_part_, path_));
            // One scan is counted at a time, the next once it is settled:
            // the counts of few parts are held at once.
            QueueCounting(0);
        }
        changed_.notify_all();
        WriteHeader(header);
        WriteScans();
        const std::uint8_t end[2] = {0xFF, 0xD9};
        sink_.Write(end, sizeof end);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

// Runs on the calling thread and takes the parts in file order, whatever order the helpers finish
// them in. It waits for a scan's header first, since the tables in it come from counting the whole
// scan.
void ProgressiveJpegEncoder::WriteScans() {
    JpegBitStuffer stuffer(sink_);
    for (std::size_t s = 0; s < coders_.size(); ++s) {
        std::vector<std::uint8_t> header;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return error_ || scans_[s].settled; });
            if (error_) std::rethrow_exception(error_);
            header = std::move(scans_[s].header);
        }
        sink_.Write(header.data(), header.size());
        for (std::size_t p = 0; p < coders_[s]->parts(); ++p) {
            BitString bits;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return error_ || scans_[s].coded.count(p) != 0; });
                if (error_) std::rethrow_exception(error_);
                const auto it = scans_[s].coded.find(p);
                bits = std::move(it->second);
                scans_[s].coded.erase(it);
            }
            stuffer.Append(bits);
            {
                std::lock_guard lock(mutex_);
                // Counted after the append, because the part's bits stay in memory until then;
                // this lets CodeReady hand out another part.
                ++parts_written_;
            }
            changed_.notify_all();
        }
        // Parts may join in the middle of a byte, so the flush waits for the scan's end, where the
        // next marker must start on a whole byte.
        stuffer.Flush();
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
        // The two length bytes count themselves but not the marker: 00 11 means 17, so the segment
        // ends 19 bytes after `at`.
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

void ProgressiveJpegEncoder::QueueCounting(std::size_t scan) {
    for (std::size_t p = 0; p < coders_[scan]->parts(); ++p) waiting_.push_back(Job{JobKind::Count, scan, p, 0, 0, {}});
}

// Call with mutex_ held. Parts are handed out in file order, so the part WriteScans waits for is
// among those held or is the next to go, and the limit cannot block both sides. Before Finish,
// scans_ is empty and the answer is false.
bool ProgressiveJpegEncoder::CodeReady() const {
    return next_code_scan_ < scans_.size() && scans_[next_code_scan_].settled &&
           parts_handed_out_ - parts_written_ < max_parts_held_;
}

void ProgressiveJpegEncoder::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // After an error only stop_ ends this wait, so no new job starts; those already running
        // finish.
        changed_.wait(lock, [this] { return stop_ || (!error_ && (CodeReady() || !waiting_.empty())); });
        if (stop_) return;
        // The parts next in the file first: they free the feeding thread.
        if (CodeReady()) {
            const std::size_t scan = next_code_scan_;
            const std::size_t part = next_code_part_;
            // The part is claimed before Code releases the mutex, so no two helpers get the same
            // one. With 3 parts the cursor goes 0, 1, 2 and then to part 0 of the next scan.
            if (++next_code_part_ == coders_[scan]->parts()) {
                ++next_code_scan_;
                next_code_part_ = 0;
            }
            ++parts_handed_out_;
            Code(lock, scan, part);
        } else {
            Job job = std::move(waiting_.front());
            waiting_.pop_front();
            Run(lock, std::move(job));
        }
    }
}

void ProgressiveJpegEncoder::Code(std::unique_lock<std::mutex>& lock, std::size_t scan, std::size_t part) {
    lock.unlock();
    std::exception_ptr error;
    BitString bits;
    try {
        bits = coders_[scan]->CodePart(part);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    // Added even after a failure, then with empty bits: WriteScans looks at error_ first, which
    // was set under the same lock, and so does not write them.
    scans_[scan].coded.emplace(part, std::move(bits));
    changed_.notify_all();
}

// Entered and left with the lock held; the heavy work and Settle run without it. A failed count
// leaves its scan unsettled for good, so that scan's parts are never handed out.
void ProgressiveJpegEncoder::Run(std::unique_lock<std::mutex>& lock, Job job) {
    std::unique_ptr<ProgressiveMcuRowWriter> writer;
    if (job.kind == JobKind::Band && !spare_writers_.empty()) {
        writer = std::move(spare_writers_.back());
        spare_writers_.pop_back();
    }
    lock.unlock();
    std::exception_ptr error;
    std::vector<std::uint8_t> header;
    try {
        if (job.kind == JobKind::Band && !writer) writer = std::make_unique<ProgressiveMcuRowWriter>(coefficients_);
        if (job.kind == JobKind::Count) {
            coders_[job.scan]->CountPart(job.part);
        } else {
            header = QuantiseJpegBand(settings_, job.top, job.rows.data(), static_cast<std::ptrdiff_t>(stride_),
                                      job.count, path_,
                                      [&writer](std::int32_t row, std::int32_t column, const std::int16_t* const* blocks) {
                                          writer->TakeMcu(row, column, blocks);
                                      });
        }
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (job.kind == JobKind::Count && !error) {
        ScanProgress& progress = scans_[job.scan];
        // Incremented under the lock, so exactly one thread sees the count reach the number of
        // parts: with 3 parts it is the third to finish, whichever part it had.
        if (++progress.counted == coders_[job.scan]->parts()) {
            // The last part counted: this thread settles the scan, which no
            // other touches until it is marked settled.
            lock.unlock();
            try {
                header = coders_[job.scan]->Settle();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            progress.header = std::move(header);
            progress.settled = !error;
            if (!error && job.scan + 1 < coders_.size()) QueueCounting(job.scan + 1);
        }
    } else if (job.kind == JobKind::Band) {
        if (job.top == 0) header_ = std::move(header);
        ++bands_done_;
        spare_rows_.push_back(std::move(job.rows));
        // Null when making it failed. A writer whose band broke off can be kept, as TakeMcu drops
        // its unfinished rows at the next column 0.
        if (writer) spare_writers_.push_back(std::move(writer));
    }
    if (error && !error_) error_ = error;
    changed_.notify_all();
}

}  // namespace tavlora

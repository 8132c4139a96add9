#include "join/stream_join.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "join/bmp_writer.h"
#include "join/join_error.h"
#include "join/jpeg_writer.h"
#include "join/memory_guard.h"

namespace tavlora {

namespace {

// Scanlines per band: two rows of 4:2:0 MCUs, so that each band the encoder
// takes is compressed at once, and long enough that the hand-over between
// threads costs little next to the decoding.
constexpr std::int32_t kBandRows = 32;

// Where finished canvas rows go, top row first.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void Write(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) = 0;
    virtual void Finish() = 0;
};

class JpegRows : public RowWriter {
public:
    JpegRows(ByteSink& out, std::int32_t width, std::int32_t height, int quality, const std::string& path)
        : encoder_(out, width, height, quality, false, path) {}
    void Write(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override {
        encoder_.WriteRows(rows, stride, count);
    }
    void Finish() override { encoder_.Finish(); }

private:
    JpegEncoder encoder_;
};

// The BMP format stores the bottom row first, so each band lands at its own
// place in the file, its rows in reverse order.
class BmpRows : public RowWriter {
public:
    BmpRows(ByteSink& out, std::int32_t width, std::int32_t height, const std::string& path)
        : out_(out), width_(width), height_(height), row_bytes_(BmpRowBytes(width)) {
        const auto header = MakeBmpHeader(width, height, path);
        out_.Write(header.data(), header.size());
        // Zero from the start: the padding at the end of each row stays so.
        block_.assign(static_cast<std::size_t>(row_bytes_) * kBandRows, 0);
    }

    void Write(const std::uint8_t* rows, std::ptrdiff_t stride, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i)
            StoreBmpRow(rows + stride * i, width_,
                        block_.data() + static_cast<std::size_t>(count - 1 - i) * row_bytes_);
        const std::int64_t bottom = next_y_ + count - 1;
        const std::uint64_t offset = 54 + static_cast<std::uint64_t>(height_ - 1 - bottom) * row_bytes_;
        out_.WriteAt(offset, block_.data(), static_cast<std::size_t>(row_bytes_) * static_cast<std::size_t>(count));
        next_y_ += count;
    }

    void Finish() override {}

private:
    ByteSink& out_;
    std::int32_t width_;
    std::int32_t height_;
    std::uint64_t row_bytes_;
    std::int64_t next_y_ = 0;
    std::vector<std::uint8_t> block_;
};

// One tile of the grid row being decoded.
struct OpenTile {
    std::int64_t index = 0;  // list position
    std::int64_t x = 0;      // left edge on the canvas
    // The file before the decoder that reads it, so that it is released last.
    std::vector<std::uint8_t> data;
    std::unique_ptr<JpegTileDecoder> decoder;
    std::int32_t next_band = 0;  // bands of this tile decoded so far
    bool busy = false;           // a thread is decoding its next band
    std::exception_ptr error;
};

class StreamJoiner {
public:
    StreamJoiner(const JoinJob& job, const JoinContext& ctx, std::span<const std::string> paths, TileSize tile,
                 RowWriter& writer, unsigned threads, const std::string& output_path)
        : job_(job),
          ctx_(ctx),
          paths_(paths),
          tile_(tile),
          writer_(writer),
          width_(static_cast<std::int64_t>(job.FCols) * tile.width),
          stride_(static_cast<std::ptrdiff_t>(width_) * 3),
          bands_per_row_((tile.height + kBandRows - 1) / kBandRows),
          total_bands_(static_cast<std::int64_t>(job.FRows) * bands_per_row_) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // More threads than tiles in a row plus the encoder would only wait.
        const unsigned useful = static_cast<unsigned>(std::min<std::int64_t>(job.FCols, 1 << 16)) + 1;
        threads_ = std::min(threads ? threads : cores, useful);
        // Enough bands in flight that every thread finds work while the
        // encoder is a few bands behind.
        slot_count_ = static_cast<std::int32_t>(std::max<std::int64_t>(
            4, 2 * ((threads_ + job.FCols - 1) / job.FCols) + 2));
        slot_bytes_ = static_cast<std::size_t>(stride_) * kBandRows;
        try {
            slots_.resize(static_cast<std::size_t>(slot_count_) * slot_bytes_);
        } catch (const std::bad_alloc&) {
            throw JoinError(output_path, "not enough memory for the row buffers of a picture " +
                                             std::to_string(width_) + " pixels wide");
        }
        slot_done_.assign(static_cast<std::size_t>(slot_count_), 0);
    }

    ~StreamJoiner() { StopWorkers(); }
    StreamJoiner(const StreamJoiner&) = delete;
    StreamJoiner& operator=(const StreamJoiner&) = delete;

    void Run() {
        for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
        for (std::int32_t row = 0; row < job_.FRows; ++row) {
            if (!WaitForRowDecoded()) break;
            if (!OpenRow(row)) break;
        }
        if (WaitForRowDecoded()) {
            ctx_.progress.Saving();
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || next_write_ == total_bands_; });
        }
        StopWorkers();
        if (const std::exception_ptr error = FirstError()) std::rethrow_exception(error);
        writer_.Finish();
    }

private:
    std::int64_t BandStart(std::int64_t band) const { return (band % bands_per_row_) * kBandRows; }
    std::int32_t BandCount(std::int64_t band) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(kBandRows, tile_.height - BandStart(band)));
    }
    std::uint8_t* Slot(std::int64_t band) {
        return slots_.data() + static_cast<std::size_t>(band % slot_count_) * slot_bytes_;
    }
    std::int32_t& SlotDone(std::int64_t band) { return slot_done_[static_cast<std::size_t>(band % slot_count_)]; }

    bool RowDecoded() const {
        return std::all_of(row_.begin(), row_.end(),
                           [this](const OpenTile& t) { return !t.busy && t.next_band == bands_per_row_; });
    }

    // Waits until every tile of the open row has been decoded; false when
    // the join stopped on a failure.
    bool WaitForRowDecoded() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || RowDecoded(); });
        return !stop_;
    }

    // Posts the notices of a grid row's tiles and opens them, in list order;
    // each file is read only after its notice. False on a failure.
    bool OpenRow(std::int32_t row) {
        {
            // The previous row is finished: its files and decoders go first.
            std::vector<OpenTile> done;
            std::lock_guard lock(mutex_);
            done.swap(row_);
        }
        std::vector<OpenTile> tiles(static_cast<std::size_t>(job_.FCols));
        const std::int64_t n = static_cast<std::int64_t>(paths_.size());
        for (std::int32_t col = 0; col < job_.FCols; ++col) {
            OpenTile& t = tiles[static_cast<std::size_t>(col)];
            t.index = static_cast<std::int64_t>(row) * job_.FCols + col;
            t.x = static_cast<std::int64_t>(col) * tile_.width;
            try {
                ctx_.progress.TileStarted(ProgressPercent(t.index, n));
                const std::string& path = paths_[static_cast<std::size_t>(t.index)];
                t.data = ctx_.fs.ReadFile(path);
                RequireTileMemory(ReadJpegInfo(t.data, path), AvailableMemory(ctx_), path);
                t.decoder = std::make_unique<JpegTileDecoder>(t.data, path);
                CheckUnchanged(t.decoder->info(), t.index == n - 1, path);
            } catch (...) {
                // The tiles opened before it have not been decoded yet; a
                // failure among them comes first (see FirstError).
                t.error = std::current_exception();
                tiles.resize(static_cast<std::size_t>(col) + 1);
                std::lock_guard lock(mutex_);
                row_.swap(tiles);
                stop_ = true;
                changed_.notify_all();
                return false;
            }
        }
        std::lock_guard lock(mutex_);
        row_.swap(tiles);
        row_first_band_ = static_cast<std::int64_t>(row) * bands_per_row_;
        changed_.notify_all();
        return true;
    }

    // The headers were read once before the join started; a file replaced
    // since then must not put a tile of another size into the grid.
    void CheckUnchanged(const JpegInfo& info, bool last, const std::string& path) const {
        if (info.width != tile_.width || info.height != tile_.height)
            throw JoinError(path, "the file changed during the join: now " + std::to_string(info.width) + " x " +
                                      std::to_string(info.height) + " pixels, before " +
                                      std::to_string(tile_.width) + " x " + std::to_string(tile_.height));
        if (last && info.progressive)
            throw JoinError(path, "the file changed during the join: it is now progressive");
    }

    // The tile whose next band is the earliest one that may be decoded now:
    // not being decoded, and its band's buffer free.
    OpenTile* PickTile() {
        OpenTile* best = nullptr;
        for (OpenTile& t : row_) {
            if (t.busy || t.next_band == bands_per_row_) continue;
            if (row_first_band_ + t.next_band >= next_write_ + slot_count_) continue;
            if (!best || t.next_band < best->next_band) best = &t;
        }
        return best;
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_ || next_write_ == total_bands_) return;
            // The encoder is the one part that cannot be shared out, so it
            // goes first whenever its next band is ready.
            if (!writing_ && SlotDone(next_write_) == job_.FCols) {
                WriteBand(lock);
                continue;
            }
            if (OpenTile* t = PickTile()) {
                DecodeBand(*t, lock);
                continue;
            }
            changed_.wait(lock);
        }
    }

    void WriteBand(std::unique_lock<std::mutex>& lock) {
        const std::int64_t band = next_write_;
        writing_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            writer_.Write(Slot(band), stride_, BandCount(band));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        if (error) {
            output_error_ = error;
            stop_ = true;
        } else {
            SlotDone(band) = 0;
            ++next_write_;
        }
        changed_.notify_all();
    }

    void DecodeBand(OpenTile& t, std::unique_lock<std::mutex>& lock) {
        const std::int64_t band = row_first_band_ + t.next_band;
        t.busy = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            DecodeRows(t, Slot(band) + t.x * 3, stride_, BandCount(band));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        t.busy = false;
        if (error) {
            t.error = error;
            stop_ = true;
        } else {
            ++SlotDone(band);
        }
        changed_.notify_all();
    }

    // Decodes the tile's next band; the last band also reads the end of the
    // file and releases the tile's memory. Runs without the lock: while a
    // tile is busy no other thread reads or writes its fields.
    void DecodeRows(OpenTile& t, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
        const std::string& path = paths_[static_cast<std::size_t>(t.index)];
        const std::int32_t got = t.decoder->ReadRows(dest, stride, count);
        if (got != count)
            throw JoinError(path, "the JPEG decoder stopped after " +
                                      std::to_string(t.next_band * kBandRows + got) + " rows");
        ++t.next_band;
        if (t.next_band == bands_per_row_) {
            t.decoder->Finish();
            t.decoder.reset();
            t.data = {};
        }
    }

    void StopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& w : workers_) w.join();
        workers_.clear();
    }

    // After the workers have ended: the failure to report. Among the tiles of
    // the open row the first failing one in list order, as a walk that
    // decodes each tile whole before opening the next would have met it; so
    // tiles before a failed one that are not finished are decoded to their
    // end here. Then a failure of the output.
    std::exception_ptr FirstError() {
        const auto failed =
            std::find_if(row_.begin(), row_.end(), [](const OpenTile& t) { return t.error != nullptr; });
        if (failed == row_.end()) return output_error_;
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(tile_.width) * 3 * kBandRows);
        for (auto t = row_.begin(); t != failed; ++t) {
            try {
                while (t->decoder && t->next_band < bands_per_row_)
                    DecodeRows(*t, scratch.data(), static_cast<std::ptrdiff_t>(tile_.width) * 3,
                               BandCount(t->next_band));
            } catch (...) {
                return std::current_exception();
            }
        }
        return failed->error;
    }

    const JoinJob& job_;
    const JoinContext& ctx_;
    std::span<const std::string> paths_;
    TileSize tile_;
    RowWriter& writer_;
    std::int64_t width_;
    std::ptrdiff_t stride_;
    std::int32_t bands_per_row_;
    std::int64_t total_bands_;
    unsigned threads_ = 1;
    std::int32_t slot_count_ = 4;
    std::size_t slot_bytes_ = 0;
    // slot_count_ band buffers, one after the other; band b lives in slot
    // b % slot_count_ until it has been written.
    std::vector<std::uint8_t> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::vector<OpenTile> row_;
    std::int64_t row_first_band_ = 0;
    std::vector<std::int32_t> slot_done_;  // tiles that have filled their part of the slot's band
    std::int64_t next_write_ = 0;          // next band for the writer, in picture order
    bool writing_ = false;
    bool stop_ = false;
    std::exception_ptr output_error_;
    std::vector<std::thread> workers_;
};

}  // namespace

bool StreamingLayout(TileKind kind, bool by_columns) { return kind == TileKind::Jpeg && !by_columns; }

HeaderScan ScanTileHeaders(const FileSystem& fs, std::span<const std::string> paths) {
    HeaderScan scan;
    for (const std::string& path : paths) {
        try {
            const std::vector<std::uint8_t> data = fs.ReadFile(path);
            scan.headers.push_back(ReadJpegInfo(data, path));
        } catch (const JoinError&) {
            // Not reported here: the walk meets the same file after the
            // notices of the tiles before it and fails there.
            return scan;
        }
        // One tile of another size settles it; the rest need not be read.
        const JpegInfo& first = scan.headers.front();
        if (scan.headers.back().width != first.width || scan.headers.back().height != first.height) return scan;
    }
    scan.complete = true;
    return scan;
}

std::optional<TileSize> StreamableTileSize(std::int32_t cols, std::int32_t rows, Extent extent,
                                           const HeaderScan& scan) {
    if (scan.headers.empty()) return std::nullopt;
    const TileSize tile{scan.headers.front().width, scan.headers.front().height};
    for (const JpegInfo& info : scan.headers)
        if (info.width != tile.width || info.height != tile.height) return std::nullopt;
    if (extent.width != static_cast<std::int64_t>(cols) * tile.width ||
        extent.height != static_cast<std::int64_t>(rows) * tile.height)
        return std::nullopt;
    if (scan.complete && scan.headers.back().progressive) return std::nullopt;
    return tile;
}

void StreamJoin(const JoinJob& job, const JoinContext& ctx, std::span<const std::string> paths, TileSize tile,
                ByteSink& out, const std::string& output_path, const StreamSettings& settings) {
    const std::int32_t width = static_cast<std::int32_t>(static_cast<std::int64_t>(job.FCols) * tile.width);
    const std::int32_t height = static_cast<std::int32_t>(static_cast<std::int64_t>(job.FRows) * tile.height);
    std::unique_ptr<RowWriter> writer;
    if (job.FKind == 0)
        writer = std::make_unique<JpegRows>(out, width, height, job.FQual, output_path);
    else
        writer = std::make_unique<BmpRows>(out, width, height, output_path);
    StreamJoiner joiner(job, ctx, paths, tile, *writer, settings.threads, output_path);
    joiner.Run();
}

}  // namespace tavlora

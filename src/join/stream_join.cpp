#include "join/stream_join.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "formats/bmp/bmp_reader.h"
#include "formats/jpeg/jpeg_scan_survey.h"
#include "formats/jpeg/jpeg_sequential_rewrite.h"
#include "formats/upright.h"
#include "join/band_schedule.h"
#include "join/memory_guard.h"
#include "join/open_file_pool.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

namespace tavlora {

namespace {

// Rows per band: two MCU rows of the output, the band of ParallelJpegEncoder,
// long enough that handing a band between threads costs little next to
// decoding it.
constexpr std::int32_t kBandRows = 32;

// One tile while it is decoded: its decoder (or BMP reader) and how far it
// got. Only the thread running the tile's step touches it.
struct OpenTile {
    // A progressive tile rewritten as a sequential file, which `jpeg` reads.
    std::vector<std::uint8_t> sequential;
    std::unique_ptr<JpegTileDecoder> jpeg;
    std::unique_ptr<BmpTileReader> bmp;
    // A tile decoded whole, as stored, to give its rows upright.
    std::optional<RgbImage> whole;
    std::int32_t rows_read = 0;
    bool finished = false;
    std::exception_ptr error;
};

std::vector<PlacedTile> Place(const JoinJob& job, const std::vector<JpegInfo>& headers) {
    PlacementWalk walk(job.columns, job.rows, job.order == TileOrder::ByColumns);
    std::vector<PlacedTile> placed;
    placed.reserve(headers.size());
    for (const JpegInfo& h : headers) {
        // Upright: a turned photo takes its shown width and height.
        const TileSize size = PlacedSize(h, job);
        placed.push_back({walk.Place(size), size});
    }
    return placed;
}

// How each tile gives its rows (PlacedOrientation).
std::vector<std::uint8_t> Orientations(const JoinJob& job, const std::vector<JpegInfo>& headers) {
    std::vector<std::uint8_t> orientations;
    orientations.reserve(headers.size());
    for (const JpegInfo& h : headers) orientations.push_back(static_cast<std::uint8_t>(PlacedOrientation(h, job)));
    return orientations;
}

// How many of each tile's rows, from its top, fall on the picture: a tile
// is decoded no further (0: it shows nowhere and is not opened).
std::vector<std::int32_t> ShownRows(const std::vector<PlacedTile>& placed, Extent picture) {
    std::vector<std::int32_t> shown;
    for (const PlacedTile& p : placed) {
        const bool shows = p.origin.x < picture.width && p.origin.x + p.size.width > 0 &&
                           p.origin.y < picture.height && p.origin.y + p.size.height > 0;
        shown.push_back(shows ? static_cast<std::int32_t>(std::min<std::int64_t>(p.size.height,
                                                                                 picture.height - p.origin.y))
                              : 0);
    }
    return shown;
}

class TileDecoding {
public:
    // At most `rewrites` progressive tiles are rewritten at once, each
    // holding its coefficients meanwhile. Tile k gives its rows in
    // `orientations[k]` (PlacedOrientation); `shown_rows` says how far each
    // tile is decoded; `cut_short` marks the progressive tiles that are
    // decoded as they are, without a rewrite.
    TileDecoding(const JoinContext& ctx, const TileList& tiles, const std::vector<JpegInfo>& headers,
                 std::vector<std::uint8_t> orientations, std::int32_t rewrites, std::vector<std::int32_t> shown_rows,
                 std::vector<bool> cut_short, std::span<const ColourTransform* const> colours = {})
        : ctx_(ctx),
          tiles_(tiles),
          headers_(headers),
          orientations_(std::move(orientations)),
          shown_rows_(std::move(shown_rows)),
          cut_short_(std::move(cut_short)),
          colours_(colours),
          files_(ctx.fs, OpenFileBudget()),
          open_(headers.size()),
          rewrites_free_(rewrites) {}

    OpenTile& tile(std::int64_t k) { return open_[static_cast<std::size_t>(k)]; }
    const std::string& path(std::int64_t k) const { return tiles_.paths[static_cast<std::size_t>(k)]; }

    // Rows no one sees are not decoded: a tile that shows nowhere is not
    // even opened, so a damaged part there no longer fails the join.
    std::int32_t shown_rows(std::int64_t k) const { return shown_rows_[static_cast<std::size_t>(k)]; }

    void Open(std::int64_t k) {
        if (shown_rows(k) == 0) return;
        OpenTile& t = tile(k);
        const JpegInfo& header = headers_[static_cast<std::size_t>(k)];
        TileSize now;
        if (tiles_.kind == TileKind::Jpeg) {
            if (header.progressive) OpenProgressive(k);
            else t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
            now = {t.jpeg->info().width, t.jpeg->info().height};
        } else {
            t.bmp = std::make_unique<BmpTileReader>(files_.Open(path(k)), path(k));
            now = t.bmp->size();
        }
        // The headers were read before the join started; a file replaced
        // since then must not put a tile of another size into the picture.
        if (now.width != header.width || now.height != header.height)
            throw JoinError(path(k), "the file changed during the join: now " + std::to_string(now.width) + " x " +
                                         std::to_string(now.height) + " pixels, before " +
                                         std::to_string(header.width) + " x " + std::to_string(header.height));
        if (!UprightInStoredOrder(orientation(k))) DecodeWhole(k);
    }

    // The tile's next `count` rows, upright, into dest, in the output's
    // colours.
    void Read(std::int64_t k, std::uint8_t* dest, std::ptrdiff_t stride, std::int32_t count) {
        OpenTile& t = tile(k);
        if (t.whole) {
            UprightRows(*t.whole, orientation(k), t.rows_read, count, dest, stride);
        } else if (t.jpeg) {
            const std::int32_t got = t.jpeg->ReadRows(dest, stride, count);
            if (got != count)
                throw JoinError(path(k), "the JPEG decoder stopped after " + std::to_string(t.rows_read + got) +
                                             " rows");
            if (orientation(k) == 2) MirrorRows(dest, stride, t.jpeg->info().width, count);
        } else {
            t.bmp->ReadRows(dest, stride, count);
        }
        if (!colours_.empty() && colours_[static_cast<std::size_t>(k)]) {
            const JpegInfo& stored = header(k);
            const std::int32_t width = UprightSize({stored.width, stored.height}, orientation(k)).width;
            colours_[static_cast<std::size_t>(k)]->Convert(dest, stride, width, count);
        }
        t.rows_read += count;
    }

    // Decodes the rows that are left of those shown, reads the end of the
    // file where every row was shown, and releases the tile.
    void Finish(std::int64_t k) {
        OpenTile& t = tile(k);
        if (!t.jpeg && !t.bmp && !t.whole) Open(k);
        const JpegInfo& header = headers_[static_cast<std::size_t>(k)];
        const std::int32_t shown = shown_rows(k);
        // A tile decoded whole to be turned has given all it had.
        if (!t.whole && t.rows_read < shown) {
            std::vector<std::uint8_t> scratch(static_cast<std::size_t>(header.width) * 3 * kBandRows);
            while (t.rows_read < shown)
                Read(k, scratch.data(), static_cast<std::ptrdiff_t>(header.width) * 3,
                     std::min(kBandRows, shown - t.rows_read));
        }
        if (t.jpeg && shown == header.height) t.jpeg->Finish();
        t.jpeg.reset();
        t.bmp.reset();
        t.whole.reset();
        std::vector<std::uint8_t>().swap(t.sequential);
        t.finished = true;
    }

    const JpegInfo& header(std::int64_t k) const { return headers_[static_cast<std::size_t>(k)]; }
    std::int64_t count() const { return static_cast<std::int64_t>(open_.size()); }
    int orientation(std::int64_t k) const { return orientations_[static_cast<std::size_t>(k)]; }

private:
    // Decodes the opened tile's stored rows whole and lets its decoder go.
    void DecodeWhole(std::int64_t k) {
        OpenTile& t = tile(k);
        const JpegInfo& info = t.jpeg->info();
        try {
            t.whole = MakeRgbImage(info.width, info.height, 0, path(k));
        } catch (const std::bad_alloc&) {
            throw JoinError(path(k), "not enough memory to turn a picture of " + std::to_string(info.width) + " x " +
                                         std::to_string(info.height) + " pixels upright");
        }
        for (std::int32_t y = 0; y < info.height;) {
            const std::int32_t got = t.jpeg->ReadRows(t.whole->row(y), static_cast<std::ptrdiff_t>(t.whole->stride()),
                                                      info.height - y);
            if (got == 0) throw JoinError(path(k), "the JPEG decoder stopped after " + std::to_string(y) + " rows");
            y += got;
        }
        t.jpeg->Finish();
        t.jpeg.reset();
        std::vector<std::uint8_t>().swap(t.sequential);
    }

    // A progressive tile is rewritten as a sequential file as it is opened
    // (so that it holds its coefficients only meanwhile) and then decoded
    // row by row like a baseline tile. A file that ends early, is damaged
    // or leaves coefficients unsent is decoded as it is, holding its
    // coefficients until it is finished, as libjpeg then smooths its blocks.
    void OpenProgressive(std::int64_t k) {
        OpenTile& t = tile(k);
        // Known before the join to be cut short: counted with its
        // coefficients, and a rewrite would only fail.
        if (!cut_short_.empty() && cut_short_[static_cast<std::size_t>(k)]) {
            t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
            return;
        }
        std::optional<std::vector<std::uint8_t>> sequential;
        {
            const RewriteSlot slot(*this);
            sequential = RewriteAsSequential(*ctx_.fs.OpenFile(path(k)));
        }
        if (sequential) {
            t.sequential = std::move(*sequential);
            t.jpeg = std::make_unique<JpegTileDecoder>(t.sequential, path(k));
            return;
        }
        RequireTileMemory(header(k), AvailableMemory(ctx_), path(k));
        t.jpeg = std::make_unique<JpegTileDecoder>(files_.Open(path(k)), path(k));
    }

    // One of the rewrites that may run at once, waited for.
    class RewriteSlot {
    public:
        explicit RewriteSlot(TileDecoding& owner) : owner_(owner) {
            std::unique_lock lock(owner_.rewrite_mutex_);
            owner_.rewrite_freed_.wait(lock, [this] { return owner_.rewrites_free_ > 0; });
            --owner_.rewrites_free_;
        }
        ~RewriteSlot() {
            {
                const std::lock_guard lock(owner_.rewrite_mutex_);
                ++owner_.rewrites_free_;
            }
            owner_.rewrite_freed_.notify_one();
        }
        RewriteSlot(const RewriteSlot&) = delete;
        RewriteSlot& operator=(const RewriteSlot&) = delete;

    private:
        TileDecoding& owner_;
    };

    const JoinContext& ctx_;
    const TileList& tiles_;
    const std::vector<JpegInfo>& headers_;
    std::vector<std::uint8_t> orientations_;
    const std::vector<std::int32_t> shown_rows_;
    const std::vector<bool> cut_short_;
    std::span<const ColourTransform* const> colours_;
    // The open tiles' files; before open_, whose decoders read through it.
    OpenFilePool files_;
    std::vector<OpenTile> open_;
    std::mutex rewrite_mutex_;
    std::condition_variable rewrite_freed_;
    std::int32_t rewrites_free_;  // guarded by rewrite_mutex_
};

class BandJoiner {
public:
    BandJoiner(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const std::vector<JpegInfo>& headers,
               Extent picture, RowSink& sink, const StreamSettings& settings)
        : ctx_(ctx),
          output_path_(job.output_name),
          picture_(picture),
          sink_(sink),
          threads_(DecodingThreads(settings)),
          stride_(static_cast<std::size_t>(picture.width) * 3),
          placed_(Place(job, headers)),
          available_(AvailableMemory(ctx)),
          counted_(Count(job, ctx, tiles, headers, placed_, picture, available_)),
          plan_(PlanBandJoin(counted_, picture, kBandRows, static_cast<std::int32_t>(2 * threads_ + 2), threads_,
                             settings.output_memory, available_, job.output_name)),
          decoding_(ctx, tiles, headers, Orientations(job, headers), plan_.rewrites, ShownRows(placed_, picture),
                    CutShort(counted_), settings.tile_colours),
          window_(plan_.window),
          schedule_(picture, placed_, kBandRows, window_) {
        try {
            bands_.resize(static_cast<std::size_t>(window_) * stride_ * kBandRows);
        } catch (const std::bad_alloc&) {
            throw JoinError(job.output_name, "not enough memory for the bands of a picture " +
                                                 std::to_string(picture.width) + " pixels wide");
        }
    }

    ~BandJoiner() { StopDecoders(); }
    BandJoiner(const BandJoiner&) = delete;
    BandJoiner& operator=(const BandJoiner&) = delete;

    void Run() {
        {
            // Notice 0 comes before any work.
            std::lock_guard lock(mutex_);
            PostDueNotices();
            PostSavingIfDue();
        }
        for (unsigned i = 0; i < threads_; ++i)
            decoders_.push_back(StartHelperThread(output_path_, [this] { Decode(); }));
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [this] { return stop_ || schedule_.NextWrite() || schedule_.Finished(); });
                if (stop_ || schedule_.Finished()) break;
                const std::int64_t band = *schedule_.NextWrite();
                lock.unlock();
                std::exception_ptr error;
                try {
                    sink_.WriteRows(Band(band), static_cast<std::ptrdiff_t>(stride_), schedule_rows(band));
                } catch (...) {
                    error = std::current_exception();
                }
                lock.lock();
                if (error) {
                    output_error_ = error;
                    stop_ = true;
                } else {
                    schedule_.Written(band);
                }
                changed_.notify_all();
            }
        }
        StopDecoders();
        if (const std::exception_ptr error = FirstError()) std::rethrow_exception(error);
        sink_.Finish();
    }

private:
    // Before the first notice, what each tile will hold: every progressive
    // tile that shows must fit with its coefficients while it is rewritten,
    // and its scans must be affordable, and every tile to be turned must fit
    // decoded whole (the first tile in list order that fails is named); one
    // cut short keeps its coefficients while open. Then all that the join
    // holds at once must fit, with as many bands open as keep every decoder
    // busy (two per thread and two for the writer) or fewer where memory is
    // short.
    static std::vector<BandJoinTile> Count(const JoinJob& job, const JoinContext& ctx, const TileList& tiles,
                                           const std::vector<JpegInfo>& headers,
                                           const std::vector<PlacedTile>& placed, Extent picture,
                                           std::uint64_t available) {
        const std::vector<std::int32_t> shown = ShownRows(placed, picture);
        std::vector<BandJoinTile> counted(headers.size());
        for (std::size_t k = 0; k < headers.size(); ++k) {
            BandJoinTile& tile = counted[k];
            tile.place = placed[k];
            tile.info = headers[k];
            tile.bmp = tiles.kind == TileKind::Bmp;
            tile.whole = shown[k] > 0 && !UprightInStoredOrder(PlacedOrientation(tile.info, job));
            if (tile.whole) RequireWholeTileMemory(tile.info, available, tiles.paths[k]);
            if (tile.bmp || !tile.info.progressive || shown[k] == 0) continue;
            RequireTileMemory(tile.info, available, tiles.paths[k]);
            std::unique_ptr<InputFile> file;
            try {
                file = ctx.fs.OpenFile(tiles.paths[k]);
            } catch (const JoinError&) {
                // Gone since its header was read: the join meets the failure
                // where a walk tile by tile would, after the notices before it.
                continue;
            }
            tile.file_bytes = file->Size();
            tile.keeps_coefficients = !SurveyJpegScans(*file, tiles.paths[k]).complete;
        }
        return counted;
    }

    static std::vector<bool> CutShort(const std::vector<BandJoinTile>& counted) {
        std::vector<bool> cut_short;
        for (const BandJoinTile& tile : counted) cut_short.push_back(tile.keeps_coefficients);
        return cut_short;
    }

    std::uint8_t* Band(std::int64_t band) {
        return bands_.data() + static_cast<std::size_t>(band % window_) * stride_ * kBandRows;
    }
    // Fixed once the schedule is made; read without the lock.
    std::int32_t schedule_rows(std::int64_t band) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(kBandRows, picture_.height - band * kBandRows));
    }

    // Under the lock, so that notices keep their order between threads.
    void PostNoticesThrough(std::int64_t last) {
        for (; notices_posted_ <= last; ++notices_posted_)
            ctx_.progress.TileStarted(ProgressPercent(notices_posted_, decoding_.count()));
    }
    // The notices follow the work done, not the opening of the files: a
    // band opens every tile that crosses it at once.
    void PostDueNotices() { PostNoticesThrough(schedule_.NoticesDue() - 1); }

    void PostSavingIfDue() {
        if (saving_posted_ || stop_ || !schedule_.TilesFinished()) return;
        PostDueNotices();
        ctx_.progress.Saving();
        saving_posted_ = true;
    }

    void Decode() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_ || schedule_.Finished()) return;
            const std::optional<BandStep> step = schedule_.NextStep();
            if (!step) {
                changed_.wait(lock);
                continue;
            }
            lock.unlock();
            std::exception_ptr error;
            try {
                RunStep(*step);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                if (step->kind == BandStep::kDecode)
                    decoding_.tile(step->tile).error = error;
                else
                    output_error_ = error;
                stop_ = true;
            } else {
                schedule_.Done(*step);
                if (!stop_) PostDueNotices();
                PostSavingIfDue();
            }
            changed_.notify_all();
        }
    }

    void RunStep(const BandStep& step) {
        if (step.kind == BandStep::kFill) {
            std::memset(Band(step.band), 255, stride_ * static_cast<std::size_t>(schedule_rows(step.band)));
            return;
        }
        const std::int64_t k = step.tile;
        if (step.opens) decoding_.Open(k);
        if (step.band != kNoBand && step.rows > 0) {
            const Point origin = placed_[static_cast<std::size_t>(k)].origin;
            const TileSize upright = placed_[static_cast<std::size_t>(k)].size;
            const std::int64_t band_top = step.band * kBandRows;
            std::uint8_t* first = Band(step.band) + static_cast<std::size_t>(origin.y + step.first_row - band_top) * stride_;
            if (origin.x + upright.width <= picture_.width) {
                decoding_.Read(k, first + origin.x * 3, static_cast<std::ptrdiff_t>(stride_), step.rows);
            } else {
                // Cut at the right edge: decoded aside, the part that shows copied.
                const std::size_t tile_stride = static_cast<std::size_t>(upright.width) * 3;
                std::vector<std::uint8_t> rows(tile_stride * static_cast<std::size_t>(step.rows));
                decoding_.Read(k, rows.data(), static_cast<std::ptrdiff_t>(tile_stride), step.rows);
                const std::size_t shown = static_cast<std::size_t>(picture_.width - origin.x) * 3;
                for (std::int32_t i = 0; i < step.rows; ++i)
                    std::memcpy(first + static_cast<std::size_t>(i) * stride_ + origin.x * 3,
                                rows.data() + static_cast<std::size_t>(i) * tile_stride, shown);
            }
        }
        if (step.finishes) decoding_.Finish(k);
    }

    void StopDecoders() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : decoders_) t.join();
        decoders_.clear();
    }

    // After the decoders have ended: the failure to report. The first
    // failing tile in list order, as a walk that decodes each tile whole
    // before opening the next would have met it; so the tiles before a
    // failed one that are not finished are decoded to their end here, and
    // the notices through the failing tile come before its failure. Then a
    // failure of the output.
    std::exception_ptr FirstError() {
        std::int64_t failed = -1;
        for (std::int64_t k = 0; k < decoding_.count() && failed < 0; ++k)
            if (decoding_.tile(k).error) failed = k;
        if (failed < 0) return output_error_;
        for (std::int64_t k = 0; k < failed; ++k) {
            const JpegInfo& h = decoding_.header(k);
            if (decoding_.tile(k).finished || h.width <= 0 || h.height <= 0) continue;
            try {
                decoding_.Finish(k);
            } catch (...) {
                // Decoded to here, as the walk would have.
                PostNoticesThrough(k);
                return std::current_exception();
            }
        }
        PostNoticesThrough(failed);
        return decoding_.tile(failed).error;
    }

    const JoinContext& ctx_;
    std::string output_path_;  // names the output in errors
    Extent picture_;
    RowSink& sink_;
    unsigned threads_;
    std::size_t stride_;
    std::vector<PlacedTile> placed_;
    std::uint64_t available_;
    std::vector<BandJoinTile> counted_;
    BandJoinPlan plan_;
    TileDecoding decoding_;
    std::int32_t window_;
    // window_ band buffers; band b lives in buffer b % window_ until written.
    std::vector<std::uint8_t> bands_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    BandSchedule schedule_;
    bool stop_ = false;
    bool saving_posted_ = false;
    std::int64_t notices_posted_ = 0;
    std::exception_ptr output_error_;
    std::vector<std::thread> decoders_;
};

// The scan stopped at a tile: the walk decodes the tiles before it one by
// one, posting their notices, and then meets it.
void WalkToTheFailure(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const HeaderScan& scan,
                      Extent picture) {
    // The pixels go nowhere: decoded as stored, and a turned tile that shows
    // at all is decoded whole, as the join would.
    std::vector<std::int32_t> shown = ShownRows(Place(job, scan.headers), picture);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] > 0 && !UprightInStoredOrder(PlacedOrientation(scan.headers[k], job)))
            shown[k] = scan.headers[k].height;
    }
    TileDecoding decoding(ctx, tiles, scan.headers, std::vector<std::uint8_t>(scan.headers.size(), 1), 1,
                          std::move(shown), {});
    const auto n = static_cast<std::int64_t>(tiles.paths.size());
    for (std::int64_t k = 0; k < decoding.count(); ++k) {
        ctx.progress.TileStarted(ProgressPercent(k, n));
        if (decoding.header(k).width <= 0 || decoding.header(k).height <= 0 || decoding.shown_rows(k) == 0) continue;
        // One tile at a time: a progressive one holds its coefficients while rewritten.
        if (tiles.kind == TileKind::Jpeg) RequireTileMemory(decoding.header(k), AvailableMemory(ctx), decoding.path(k));
        decoding.Finish(k);
    }
    ctx.progress.TileStarted(ProgressPercent(decoding.count(), n));
    std::rethrow_exception(scan.failure);
}

}  // namespace

JpegInfo ReadTileHeader(InputFile& file, TileKind kind, const std::string& path, JpegIccProfile* icc_profile) {
    if (icc_profile) *icc_profile = {};
    if (kind == TileKind::Jpeg) {
        const JpegInfo info = ReadJpegInfo(file, path, icc_profile);
        // Grey and CMYK tiles keep their own rules; only colour tiles' profiles count.
        if (icc_profile && info.components != 3) *icc_profile = {};
        return info;
    }
    const TileSize size = ReadBmpInfo(file, path);
    return {size.width, size.height, 3, false};
}

int PlacedOrientation(const JpegInfo& header, const JoinJob& job) {
    return job.orientation == TileOrientation::Upright ? header.orientation : 1;
}

TileSize PlacedSize(const JpegInfo& header, const JoinJob& job) {
    return UprightSize({header.width, header.height}, PlacedOrientation(header, job));
}

void HeaderScan::Add(const JpegInfo& header, JpegIccProfile found) {
    headers.push_back(header);
    std::vector<std::uint8_t>& profile = found.bytes;
    if (profile.empty()) {
        profile_of.push_back(found.broken ? kBrokenProfile : kNoProfile);
        return;
    }
    // Tiles of one camera carry one profile: each is kept once.
    const auto same = std::find(profiles.begin(), profiles.end(), profile);
    if (same != profiles.end()) {
        profile_of.push_back(static_cast<std::int32_t>(same - profiles.begin()));
        return;
    }
    profile_of.push_back(static_cast<std::int32_t>(profiles.size()));
    profiles.push_back(std::move(profile));
}

void ScanTileHeaders(const FileSystem& fs, TileKind kind, std::span<const std::string> paths, HeaderScan& scan) {
    while (!scan.failure && scan.headers.size() < paths.size()) {
        try {
            const std::string& path = paths[scan.headers.size()];
            JpegIccProfile profile;
            const JpegInfo info = ReadTileHeader(*fs.OpenFile(path), kind, path, &profile);
            scan.Add(info, std::move(profile));
        } catch (const JoinError&) {
            scan.failure = std::current_exception();
        }
    }
}

unsigned DecodingThreads(const StreamSettings& settings) {
    return settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
}

void StreamJoin(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const HeaderScan& scan,
                Extent picture, RowSink& sink, const StreamSettings& settings) {
    if (!scan.complete(tiles.paths.size())) WalkToTheFailure(job, ctx, tiles, scan, picture);
    BandJoiner joiner(job, ctx, tiles, scan.headers, picture, sink, settings);
    joiner.Run();
}

}  // namespace tavlora

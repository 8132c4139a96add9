/*
 * Joins the tiles in bands of kBandRows rows: decoder threads take steps from schedule_ and fill a
 * ring of window_ bands, while the thread in Run hands ready bands to the sink. One mutex guards
 * the schedule, the staging states, the notices and the stop flag; decoding and writing happen
 * with it released, and changed_ wakes the waiting threads after each change. Decoders without a
 * step may open turned tiles ahead. A failure sets stop_, and once the decoders are joined Run
 * chooses which error to throw.
 */
#include "join/band_joiner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "formats/jpeg/jpeg_scan_survey.h"
#include "formats/upright.h"
#include "platform/helper_thread.h"
#include "platform/join_error.h"

namespace tavlora {

// Members are initialised in the order the class declares them, whatever the order here, and many
// read earlier ones: counted_ needs placed_ and available_, plan_ needs counted_ and threads_,
// window_ and decoding_ need plan_, schedule_ needs window_. Moving a declaration can make one
// read a member not yet set.
BandJoiner::BandJoiner(const JoinJob& job, const JoinContext& ctx, const TileList& tiles,
                       const std::vector<JpegInfo>& headers, Extent picture, RowSink& sink,
                       const StreamSettings& settings)
    : ctx_(ctx),
      output_path_(job.output_name),
      picture_(picture),
      sink_(sink),
      threads_(DecodingThreads(settings)),
      stride_(static_cast<std::size_t>(picture.width) * 3),
      placed_(Place(job, headers)),
      available_(AvailableMemory(ctx)),
      counted_(Count(job, ctx, tiles, headers, placed_, picture, available_, settings.tile_colours)),
      plan_(PlanBandJoin(counted_, picture, kBandRows, static_cast<std::int32_t>(2 * threads_ + 2), threads_,
                         settings.output_memory, available_, job.output_name)),
      decoding_(ctx, job.output_name, tiles, headers, Orientations(job, headers), plan_.rewrites, ShownRows(placed_, picture),
                CutShort(counted_), settings.tile_colours),
      window_(plan_.window),
      schedule_(picture, placed_, kBandRows, window_),
      staging_(headers.size(), Staging::kNotYet) {
    if (plan_.stagers > 0) {
        for (std::size_t k = 0; k < counted_.size(); ++k)
            if (counted_[k].turned) stage_order_.push_back(static_cast<std::int64_t>(k));
        // Where the bands first meet them; stable: list order among equals.
        std::stable_sort(stage_order_.begin(), stage_order_.end(), [this](std::int64_t a, std::int64_t b) {
            // A tile that begins above the picture has a negative y and counts as meeting band 0.
            return std::max<std::int64_t>(placed_[static_cast<std::size_t>(a)].origin.y, 0) / kBandRows <
                   std::max<std::int64_t>(placed_[static_cast<std::size_t>(b)].origin.y, 0) / kBandRows;
        });
    }
    try {
        bands_.resize(static_cast<std::size_t>(window_) * stride_ * kBandRows);
    } catch (const std::bad_alloc&) {
        throw JoinError(job.output_name, "not enough memory for the bands of a picture " +
                                             std::to_string(picture.width) + " pixels wide");
    }
}

void BandJoiner::Run() {
    {
        // Notice 0 comes before any work.
        std::lock_guard lock(mutex_);
        PostDueNotices();
        // The decoders ask this only after a completed step, so a schedule with no tile work left
        // at the start is covered here.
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
            // The sink reads the band without the lock, so decoders go on meanwhile. The schedule
            // hears Written only after the sink has taken the rows, since the band's place in the
            // ring is reused later.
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
    // The threads must be joined first: FirstError reads the tiles' errors and finishes tiles
    // without taking the lock.
    StopDecoders();
    if (const std::exception_ptr error = FirstError()) std::rethrow_exception(error);
    sink_.Finish();
}

// Gathers for each tile what the memory plan weighs. Only progressive JPEG tiles with rows in the
// picture have their files opened, to survey their scans.
std::vector<BandJoinTile> BandJoiner::Count(const JoinJob& job, const JoinContext& ctx, const TileList& tiles,
                                            const std::vector<JpegInfo>& headers,
                                            const std::vector<PlacedTile>& placed, Extent picture,
                                            std::uint64_t available,
                                            std::span<const ColourTransform* const> colours) {
    const std::vector<std::int32_t> shown = ShownRows(placed, picture);
    std::vector<BandJoinTile> counted(headers.size());
    for (std::size_t k = 0; k < headers.size(); ++k) {
        BandJoinTile& tile = counted[k];
        tile.place = placed[k];
        tile.info = headers[k];
        tile.bmp = tiles.kind == TileKind::Bmp;
        tile.turned = shown[k] > 0 && !UprightInStoredOrder(PlacedOrientation(tile.info, job));
        tile.colour_memo = shown[k] > 0 && k < colours.size() && colours[k] && ConvertsThroughMemo(tile.place.size);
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
        // An incomplete set of scans marks the tile here, and CutShort passes the same mark on to
        // decoding_.
        tile.keeps_coefficients = !SurveyJpegScans(*file, tiles.paths[k]).complete;
    }
    return counted;
}

std::vector<bool> BandJoiner::CutShort(const std::vector<BandJoinTile>& counted) {
    std::vector<bool> cut_short;
    for (const BandJoinTile& tile : counted) cut_short.push_back(tile.keeps_coefficients);
    return cut_short;
}

// Bands share memory in a ring: with a window of 6, bands 1 and 7 both lie at place 1. The two
// must therefore not be in use at once.
std::uint8_t* BandJoiner::Band(std::int64_t band) {
    return bands_.data() + static_cast<std::size_t>(band % window_) * stride_ * kBandRows;
}

// The last band may be shorter: were bands 64 rows, a picture of 150 would have bands of 64, 64
// and 22.
std::int32_t BandJoiner::schedule_rows(std::int64_t band) const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(kBandRows, picture_.height - band * kBandRows));
}

// notices_posted_ is the next notice due, so each is posted once and in order, and a call for an
// earlier tile does nothing.
void BandJoiner::PostNoticesThrough(std::int64_t last) {
    for (; notices_posted_ <= last; ++notices_posted_)
        ctx_.progress.TileStarted(ProgressPercent(notices_posted_, decoding_.count()));
}

// Called with the lock held. Tile notices still due go out before the saving notice, which is
// posted once and not after a stop.
void BandJoiner::PostSavingIfDue() {
    if (saving_posted_ || stop_ || !schedule_.TilesFinished()) return;
    PostDueNotices();
    ctx_.progress.Saving();
    saving_posted_ = true;
}

// The loop of each decoder thread. It holds the lock except while waiting, running a step or
// staging a tile, and looks at the schedule afresh after each of these.
void BandJoiner::Decode() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_ || schedule_.Finished()) return;
        const std::optional<BandStep> step = schedule_.NextStep();
        if (!step) {
            if (const std::optional<std::int64_t> k = NextToStage())
                StageAhead(*k, lock);
            else
                changed_.wait(lock);
            continue;
        }
        // A turned tile that this step opens is decoded whole here, and its
        // work counts as done with the step; one turned ahead counts with
        // its rows, as the bands take them.
        bool turns_here = false;
        if (step->opens) {
            const auto k = static_cast<std::size_t>(step->tile);
            // Being turned by another decoder: its step waits for it.
            changed_.wait(lock, [&] { return staging_[k] != Staging::kRunning; });
            // The stop may have come during the wait, even from the failed staging of this very
            // tile.
            if (stop_) return;
            // Opening a staged tile frees a place under the limit in NextToStage.
            if (staging_[k] == Staging::kDone) --staged_unopened_;
            turns_here = counted_[k].turned && staging_[k] == Staging::kNotYet;
            staging_[k] = Staging::kOpened;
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
            // A decoding error is kept with its tile, so that FirstError can choose by list order
            // rather than by which thread failed first. A fill belongs to no tile.
            if (step->kind == BandStep::kDecode)
                decoding_.tile(step->tile).error = error;
            else
                output_error_ = error;
            stop_ = true;
        } else {
            if (turns_here)
                schedule_.DoneDecodingTheWholeTile(*step);
            else
                schedule_.Done(*step);
            // After a tile has failed, FirstError posts the notices itself, up to the tile it
            // reports.
            if (!stop_) PostDueNotices();
            PostSavingIfDue();
        }
        changed_.notify_all();
    }
}

// Called with the lock held. Running and staged tiles count together: with 4 threads, 8 of them
// bar another.
std::optional<std::int64_t> BandJoiner::NextToStage() {
    // Staged tiles waiting for their bands hold their scratch files: no
    // more than two for each decoder.
    if (stop_ || stagers_ >= plan_.stagers || stagers_ + staged_unopened_ >= static_cast<std::int32_t>(2 * threads_))
        return std::nullopt;
    // No tile goes back to kNotYet, so those passed over here need no second look.
    while (stage_next_ < stage_order_.size()) {
        const auto k = static_cast<std::size_t>(stage_order_[stage_next_]);
        if (staging_[k] == Staging::kNotYet) return static_cast<std::int64_t>(k);
        ++stage_next_;
    }
    return std::nullopt;
}

// Takes and returns the lock held, releasing it for the decoding. kRunning is set before the
// release, so no other decoder stages the tile and a step that opens it waits.
void BandJoiner::StageAhead(std::int64_t k, std::unique_lock<std::mutex>& lock) {
    const auto i = static_cast<std::size_t>(k);
    staging_[i] = Staging::kRunning;
    ++stagers_;
    lock.unlock();
    std::exception_ptr error;
    try {
        decoding_.Open(k);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    --stagers_;
    if (error) {
        // Reported as if its first band had opened it (FirstError).
        staging_[i] = Staging::kFailed;
        decoding_.tile(k).error = error;
        stop_ = true;
    } else {
        staging_[i] = Staging::kDone;
        ++staged_unopened_;
    }
    changed_.notify_all();
}

// Runs without the lock, relying on the schedule to keep steps that run together off the same
// rows.
void BandJoiner::RunStep(const BandStep& step) {
    if (step.kind == BandStep::kFill) {
        std::memset(Band(step.band), 255, stride_ * static_cast<std::size_t>(schedule_rows(step.band)));
        return;
    }
    const std::int64_t k = step.tile;
    // A tile staged ahead is already open and must not be opened twice.
    if (step.opens && !decoding_.IsOpen(k)) decoding_.Open(k);
    // A step may carry no rows and only open or finish its tile.
    if (step.band != kNoBand && step.rows > 0) {
        const Point origin = placed_[static_cast<std::size_t>(k)].origin;
        const TileSize upright = placed_[static_cast<std::size_t>(k)].size;
        const std::int64_t band_top = step.band * kBandRows;
        // first_row counts from the tile's top. Were bands 64 rows, a tile at y 100 with first_row
        // 30 would start at picture row 130, which is row 2 of band 2.
        std::uint8_t* first = Band(step.band) + static_cast<std::size_t>(origin.y + step.first_row - band_top) * stride_;
        if (origin.x + upright.width <= picture_.width) {
            decoding_.Read(k, first + origin.x * 3, static_cast<std::ptrdiff_t>(stride_), step.rows);
        } else {
            // Cut at the right edge: decoded aside, the part that shows copied.
            const std::size_t tile_stride = static_cast<std::size_t>(upright.width) * 3;
            std::vector<std::uint8_t> rows(tile_stride * static_cast<std::size_t>(step.rows));
            decoding_.Read(k, rows.data(), static_cast<std::ptrdiff_t>(tile_stride), step.rows);
            // In a picture 1000 wide, a tile 200 wide at x 900 shows 100 pixels: 300 of each row's
            // 600 bytes are copied.
            const std::size_t shown = static_cast<std::size_t>(picture_.width - origin.x) * 3;
            for (std::int32_t i = 0; i < step.rows; ++i)
                std::memcpy(first + static_cast<std::size_t>(i) * stride_ + origin.x * 3,
                            rows.data() + static_cast<std::size_t>(i) * tile_stride, shown);
        }
    }
    if (step.finishes) decoding_.Finish(k);
}

void BandJoiner::StopDecoders() {
    {
        // Setting the flag under the lock keeps a decoder that has just checked it from going to
        // sleep and missing the wake-up.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : decoders_) t.join();
    decoders_.clear();
}

// Chooses the error a walk through the tiles in list order would meet first. A tile's error goes
// before one of the output, which is returned only when no tile failed.
std::exception_ptr BandJoiner::FirstError() {
    std::int64_t failed = -1;
    for (std::int64_t k = 0; k < decoding_.count() && failed < 0; ++k)
        if (decoding_.tile(k).error) failed = k;
    if (failed < 0) return output_error_;
    // Earlier tiles may have been stopped midway. Finishing them can bring up an error of their
    // own, which then comes first; tiles already finished or without a size are passed over.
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

}  // namespace tavlora

// The band loop of the join: decoders on helper threads take the steps of
// the BandSchedule into a window of bands, the calling thread writes the
// finished bands in order to the RowSink, and the progress notices follow
// the work done. Made before the first notice, it refuses there what the
// memory cannot hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_reader.h"
#include "formats/row_sink.h"
#include "join/band_schedule.h"
#include "join/join.h"
#include "join/layout.h"
#include "join/memory_guard.h"
#include "join/stream_join.h"
#include "join/tile_decoding.h"
#include "join/tile_list.h"

namespace tavlora {

class BandJoiner {
public:
    BandJoiner(const JoinJob& job, const JoinContext& ctx, const TileList& tiles, const std::vector<JpegInfo>& headers,
               Extent picture, RowSink& sink, const StreamSettings& settings);

    ~BandJoiner() { StopDecoders(); }
    BandJoiner(const BandJoiner&) = delete;
    BandJoiner& operator=(const BandJoiner&) = delete;

    void Run();

private:
    // Before the first notice, what each tile will hold: every progressive
    // tile that shows must fit with its coefficients while it is rewritten,
    // and its scans must be affordable (the first tile in list order that
    // fails is named); one cut short keeps its coefficients while open, and
    // one to be turned its strips. Then all that the join holds at once must
    // fit, with as many bands open as keep every decoder busy (two per
    // thread and two for the writer) and tiles turned ahead, or fewer where
    // memory is short.
    static std::vector<BandJoinTile> Count(const JoinJob& job, const JoinContext& ctx, const TileList& tiles,
                                           const std::vector<JpegInfo>& headers,
                                           const std::vector<PlacedTile>& placed, Extent picture,
                                           std::uint64_t available,
                                           std::span<const ColourTransform* const> colours);

    static std::vector<bool> CutShort(const std::vector<BandJoinTile>& counted);

    std::uint8_t* Band(std::int64_t band);
    // Fixed once the schedule is made; read without the lock.
    std::int32_t schedule_rows(std::int64_t band) const;

    // Under the lock, so that notices keep their order between threads.
    void PostNoticesThrough(std::int64_t last);
    // The notices follow the work done, not the opening of the files: a
    // band opens every tile that crosses it at once.
    void PostDueNotices() { PostNoticesThrough(schedule_.NoticesDue() - 1); }

    void PostSavingIfDue();

    void Decode();

    // A turned tile to decode into its scratch file now, ahead of its first
    // band, by a decoder that has no step to take; nothing when none may.
    // Under the lock.
    std::optional<std::int64_t> NextToStage();
    // Stages tile k with the lock let go meanwhile.
    void StageAhead(std::int64_t k, std::unique_lock<std::mutex>& lock);

    void RunStep(const BandStep& step);

    void StopDecoders();

    // After the decoders have ended: the failure to report. The first
    // failing tile in list order, as a walk that decodes each tile whole
    // before opening the next would have met it; so the tiles before a
    // failed one that are not finished are decoded to their end here, and
    // the notices through the failing tile come before its failure. Then a
    // failure of the output.
    std::exception_ptr FirstError();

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

    // A turned tile is decoded whole into its scratch file before its first
    // band can take a row of it, so a grid row of them would keep the
    // writer waiting while the decoders turn, and then the decoders waiting
    // while the writer encodes. Decoders with no step to take turn the next
    // grid row's tiles meanwhile, in the order their bands come, leaving one
    // decoder for the steps. Guarded by mutex_:
    // kOpened: its first step has taken it, turned ahead or not.
    enum class Staging : std::uint8_t { kNotYet, kRunning, kDone, kFailed, kOpened };
    std::vector<Staging> staging_;
    std::vector<std::int64_t> stage_order_;   // the turned tiles, by first band, then list order
    std::size_t stage_next_ = 0;              // the first of them that may not have been taken
    std::int32_t stagers_ = 0;                // decoders staging now
    std::int32_t staged_unopened_ = 0;        // staged, waiting for their first band
};

}  // namespace tavlora

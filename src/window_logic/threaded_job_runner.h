// The job runner of the windows: one join on a thread that the runner owns.
// The join's notices and its outcome reach the listener through one
// UiThreadPoster, in the order the join made them.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "join/join.h"
#include "window_logic/job_runner.h"
#include "window_logic/ui_thread_poster.h"

namespace tavlora {

class JoinThread;

// The runner hears the join's notices itself (as its JoinProgress) and
// carries them on.
class ThreadedJobRunner final : public JobRunner, private JoinProgress {
public:
    // The join reads and writes through `fs` and orders names with
    // `collator`; its notices and outcome travel through `ui`. All must
    // outlive the runner.
    ThreadedJobRunner(FileSystem& fs, const Collator& collator, UiThreadPoster& ui);
    // Stops a running job (waiting for its thread); the listener hears
    // nothing more.
    ~ThreadedJobRunner() override;

    // Stop waits through UiThreadPoster::WaitUntil: the listener hears the
    // job's notices while its picture is written. What the join sent and
    // the listener has not heard yet is delivered before Stop returns, an
    // outcome handed over before the stop request came included.

    void Start(const JoinJob& job, JobListener& listener) override;
    bool Running() const override;
    void Stop() override;

private:
    struct TileStartedNotice {
        unsigned percent;
    };
    struct SavingNotice {};
    // What the join sends, in the order it sends it: notices, then maybe the outcome.
    using Sent = std::variant<TileStartedNotice, SavingNotice, JoinOutcome>;

    // JoinProgress, on the join's thread.
    void TileStarted(unsigned percent) override;
    void Saving() override;

    // On the join's thread: queues what the join sent and posts its delivery.
    void Send(Sent sent);
    // The posted delivery, on the user-interface thread.
    void DeliverSent();
    // Hands the listener the notices queued, in order, up to the outcome.
    // Returns the outcome, taken from the queue, when it is next and
    // `take_outcome` holds; nothing otherwise.
    std::optional<JoinOutcome> DeliverNotices(bool take_outcome);
    // The job is over: the listener, forgotten, hears its outcome.
    void Finish(const JoinOutcome& outcome);

    FileSystem& fs_;
    const Collator& collator_;
    UiThreadPoster& ui_;
    std::unique_ptr<JoinThread> thread_;
    JobListener* listener_ = nullptr;
    bool stopping_ = false;
    // What the join's thread has sent and the listener has not had yet.
    std::mutex sent_mutex_;
    std::deque<Sent> sent_;
};

}  // namespace tavlora

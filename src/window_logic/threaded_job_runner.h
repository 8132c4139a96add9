// The job runner of the windows: one join on a thread that the runner owns.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "join/join.h"
#include "window_logic/job_runner.h"

namespace tavlora {

class JoinThread;

// Carries a routine from a worker thread to the user-interface thread.
class UiThreadPoster {
public:
    virtual ~UiThreadPoster() = default;
    // Callable from any thread; never waits. `routine` runs later on the
    // user-interface thread, after everything posted to that thread before
    // it (progress messages included). What is still on its way when the
    // runner that posted it is destroyed must be dropped (Qt: the window
    // owning the runner as the routine's context).
    virtual void Post(std::function<void()> routine) = 0;
    // On the user-interface thread: returns once `done` holds. Meanwhile the
    // window keeps painting and handling posted messages and routines, but
    // takes no user input. Each routine posted makes it look at `done` again.
    virtual void WaitUntil(const std::function<bool()>& done) = 0;
};

class ThreadedJobRunner final : public JobRunner {
public:
    // The join reads and writes through `fs`, orders names with `collator`
    // and reports to `progress` (on its own thread); the outcome travels
    // through `ui`. All must outlive the runner.
    ThreadedJobRunner(FileSystem& fs, const Collator& collator, JoinProgress& progress, UiThreadPoster& ui);
    // Stops a running job (waiting for its thread).
    ~ThreadedJobRunner() override;

    // Stop waits through UiThreadPoster::WaitUntil: the window shows the
    // job's last notices while its picture is written. An outcome that the
    // join handed over before the stop request came is still given to the
    // listener, before Stop returns (not when the runner is destroyed).

    void Start(const JoinJob& job, JobListener& listener) override;
    bool Running() const override;
    void Stop() override;

private:
    void Deliver(std::uint64_t job_number);

    FileSystem& fs_;
    const Collator& collator_;
    JoinProgress& progress_;
    UiThreadPoster& ui_;
    std::unique_ptr<JoinThread> thread_;
    JobListener* listener_ = nullptr;
    // Tells an outcome of a stopped job, still on its way, from the current one.
    std::uint64_t job_number_ = 0;
    bool stopping_ = false;
    // The outcome handed over by the join's thread, until it is applied.
    std::mutex handed_over_mutex_;
    std::optional<JoinOutcome> handed_over_;
};

}  // namespace tavlora

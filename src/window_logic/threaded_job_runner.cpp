#include "window_logic/threaded_job_runner.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "join/join_thread.h"

namespace tavlora {

ThreadedJobRunner::ThreadedJobRunner(FileSystem& fs, const Collator& collator, JoinProgress& progress,
                                     UiThreadPoster& ui)
    : fs_(fs), collator_(collator), progress_(progress), ui_(ui) {}

ThreadedJobRunner::~ThreadedJobRunner() {
    // The window is going away: nobody is left to apply an outcome.
    listener_ = nullptr;
    Stop();
}

void ThreadedJobRunner::Start(const JoinJob& job, JobListener& listener) {
    if (Running()) throw std::logic_error("a job is already running");
    const std::uint64_t number = ++job_number_;
    handed_over_.reset();
    try {
        thread_ = std::make_unique<JoinThread>(
            job, JoinContext{fs_, progress_, collator_},
            [this, number](const JoinOutcome& outcome) {
                // On the join's thread: the outcome travels by copy, and
                // stays where a Stop that comes now still finds it.
                {
                    const std::lock_guard lock(handed_over_mutex_);
                    handed_over_ = outcome;
                }
                ui_.Post([this, number] { Deliver(number); });
            },
            // Wakes a Stop that waits for the end.
            [this] { ui_.Post([] {}); });
    } catch (const std::system_error& e) {
        throw JobStartError(std::string("The join could not be started: ") + e.what());
    }
    listener_ = &listener;
}

bool ThreadedJobRunner::Running() const { return thread_ != nullptr; }

void ThreadedJobRunner::Stop() {
    if (!thread_) return;
    stopping_ = true;
    thread_->RequestStop();
    ui_.WaitUntil([this] { return thread_->Ended(); });
    thread_->Wait();
    thread_.reset();
    stopping_ = false;
    // The routine of an outcome still queued is dropped: the outcome is
    // applied here or not at all.
    ++job_number_;
    JobListener* listener = std::exchange(listener_, nullptr);
    std::optional<JoinOutcome> outcome;
    {
        const std::lock_guard lock(handed_over_mutex_);
        outcome = std::exchange(handed_over_, std::nullopt);
    }
    // A join that handed its outcome over before the stop request came has
    // it applied still: the wait serves the hand-over.
    if (outcome && listener) listener->JobFinished(*outcome);
}

void ThreadedJobRunner::Deliver(std::uint64_t job_number) {
    // An outcome of a job stopped since, or of one before it, is dropped;
    // one that comes while Stop waits is Stop's to apply.
    if (!thread_ || job_number != job_number_ || stopping_) return;
    // The thread has handed its outcome over; it ends without waiting.
    thread_->Wait();
    thread_.reset();
    std::optional<JoinOutcome> outcome;
    {
        const std::lock_guard lock(handed_over_mutex_);
        outcome = std::exchange(handed_over_, std::nullopt);
    }
    JobListener* listener = std::exchange(listener_, nullptr);
    if (outcome && listener) listener->JobFinished(*outcome);
}

}  // namespace tavlora

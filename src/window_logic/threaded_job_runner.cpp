#include "window_logic/threaded_job_runner.h"

#include <stdexcept>
#include <system_error>

#include "join/join_thread.h"

namespace tavlora {

ThreadedJobRunner::ThreadedJobRunner(FileSystem& fs, const Collator& collator, JoinProgress& progress,
                                     UiThreadPoster& ui)
    : fs_(fs), collator_(collator), progress_(progress), ui_(ui) {}

ThreadedJobRunner::~ThreadedJobRunner() { Stop(); }

void ThreadedJobRunner::Start(const JoinJob& job, JobListener& listener) {
    if (Running()) throw std::logic_error("a job is already running");
    const std::uint64_t number = ++job_number_;
    try {
        thread_ = std::make_unique<JoinThread>(
            job, JoinContext{fs_, progress_, collator_},
            [this, number](const JoinOutcome& outcome) {
                // On the join's thread: the outcome travels by copy.
                ui_.Post([this, number, outcome] { Deliver(number, outcome); });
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
    // An outcome on its way, or one that comes during the wait, is dropped.
    ++job_number_;
    listener_ = nullptr;
    thread_->RequestStop();
    ui_.WaitUntil([this] { return thread_->Ended(); });
    thread_->Wait();
    thread_.reset();
}

void ThreadedJobRunner::Deliver(std::uint64_t job_number, const JoinOutcome& outcome) {
    // An outcome of a job stopped since, or of one before it, is dropped.
    if (!thread_ || job_number != job_number_) return;
    // The thread has handed its outcome over; it ends without waiting.
    thread_->Wait();
    thread_.reset();
    JobListener* listener = listener_;
    listener_ = nullptr;
    listener->JobFinished(outcome);
}

}  // namespace tavlora

#include "window_logic/threaded_job_runner.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "join/join_thread.h"

namespace tavlora {

ThreadedJobRunner::ThreadedJobRunner(FileSystem& fs, const Collator& collator, UiThreadPoster& ui)
    : fs_(fs), collator_(collator), ui_(ui) {}

ThreadedJobRunner::~ThreadedJobRunner() {
    // The window is going away: nobody is left to hear the job.
    listener_ = nullptr;
    Stop();
}

void ThreadedJobRunner::Start(const JoinJob& job, JobListener& listener) {
    if (Running()) throw std::logic_error("a job is already running");
    try {
        thread_ = std::make_unique<JoinThread>(
            job, JoinContext{fs_, *this, collator_},
            // On the join's thread: the outcome travels by copy, behind the
            // notices, and stays queued where a Stop that comes now still
            // finds it.
            [this](const JoinOutcome& outcome) { Send(outcome); },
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
    // The thread has ended: what it sent and is still queued is all there
    // is. Deliveries still posted find nothing left. A join that handed its
    // outcome over before the stop request came has it applied still, after
    // its notices: the wait serves the hand-over.
    if (const auto outcome = DeliverNotices(true)) {
        Finish(*outcome);
    } else {
        listener_ = nullptr;
    }
}

void ThreadedJobRunner::TileStarted(unsigned percent) { Send(TileStartedNotice{percent}); }

void ThreadedJobRunner::Saving() { Send(SavingNotice{}); }

void ThreadedJobRunner::Send(Sent sent) {
    {
        const std::lock_guard lock(sent_mutex_);
        sent_.push_back(std::move(sent));
    }
    // Each delivery hands over everything queued by then; one that comes
    // later, or after the runner is gone (the poster drops it), finds
    // nothing. A delivery that cannot be posted leaves its notice to the
    // next one.
    ui_.Post([this] { DeliverSent(); });
}

void ThreadedJobRunner::DeliverSent() {
    // While Stop waits the notices still show; the outcome is Stop's to
    // apply once the thread has ended.
    const auto outcome = DeliverNotices(!stopping_);
    if (!outcome) return;
    // The thread has handed its outcome over; it ends without waiting.
    thread_->Wait();
    thread_.reset();
    Finish(*outcome);
}

std::optional<JoinOutcome> ThreadedJobRunner::DeliverNotices(bool take_outcome) {
    for (;;) {
        Sent next;
        {
            const std::lock_guard lock(sent_mutex_);
            if (sent_.empty()) return std::nullopt;
            if (!take_outcome && std::holds_alternative<JoinOutcome>(sent_.front())) return std::nullopt;
            next = std::move(sent_.front());
            sent_.pop_front();
        }
        if (auto* outcome = std::get_if<JoinOutcome>(&next)) return std::move(*outcome);
        if (listener_ == nullptr) continue;
        if (const auto* tile = std::get_if<TileStartedNotice>(&next)) {
            listener_->TileStarted(tile->percent);
        } else {
            listener_->Saving();
        }
    }
}

void ThreadedJobRunner::Finish(const JoinOutcome& outcome) {
    JobListener* listener = std::exchange(listener_, nullptr);
    if (listener) listener->JobFinished(outcome);
}

}  // namespace tavlora

#include "join/join_thread.h"

#include <exception>
#include <new>
#include <utility>

namespace tavlora {

JoinOutcome RunJoin(const JoinJob& job, const JoinContext& context) {
    JoinOutcome outcome;
    try {
        return JoinImages(job, context);
    } catch (const std::bad_alloc&) {
        outcome.error = job.FOutputName + ": not enough memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    } catch (...) {
        outcome.error = job.FInputDir + ": the join failed for an unknown reason";
    }
    outcome.result = jrError;
    outcome.failed = true;
    return outcome;
}

JoinThread::JoinThread(JoinJob job, JoinContext context, Finished finished)
    : job_(std::move(job)),
      context_(std::move(context)),
      finished_(std::move(finished)),
      thread_([this] { Run(); }) {}

JoinThread::~JoinThread() { Stop(); }

void JoinThread::Run() {
    {
        // The priority applies from the first step; Stop may already have
        // raised it.
        const std::lock_guard lock(mutex_);
        priority_control_.Attach();
        priority_control_.Apply(priority_);
        // Stopped before the body began: no join at all.
        if (stop_requested_) {
            priority_control_.Detach();
            return;
        }
    }
    const JoinOutcome outcome = RunJoin(job_, context_);
    bool hand_over;
    {
        const std::lock_guard lock(mutex_);
        priority_control_.Detach();
        hand_over = !stop_requested_;
    }
    // A stop request that comes after this point finds the outcome on its
    // way; the owner tells it apart.
    if (hand_over) finished_(outcome);
}

ThreadPriority JoinThread::Priority() const {
    const std::lock_guard lock(mutex_);
    return priority_;
}

void JoinThread::Stop() {
    if (!thread_.joinable()) return;
    {
        // One step: whoever sees the normal priority sees the request too.
        // A priority the system refuses changes only how soon the wait ends.
        const std::lock_guard lock(mutex_);
        priority_ = ThreadPriority::Normal;
        priority_control_.Apply(priority_);
        stop_requested_ = true;
    }
    thread_.join();
}

void JoinThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tavlora

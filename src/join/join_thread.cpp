#include "join/join_thread.h"

#include <optional>
#include <utility>

namespace tavlora {

JoinThread::JoinThread(JoinJob job, JoinContext context, Finished finished, std::function<void()> ended)
    : job_(std::move(job)),
      context_(std::move(context)),
      finished_(std::move(finished)),
      ended_(std::move(ended)),
      thread_([this] { Run(); }) {}

JoinThread::~JoinThread() { Stop(); }

void JoinThread::Run() {
    bool join;
    std::optional<ThreadPriorityGroup::Membership> member;
    {
        // The priority applies from the first step; a stop request may
        // already have raised it.
        const std::lock_guard lock(mutex_);
        member.emplace(&priority_group_);
        join = !stop_requested_;
    }
    // Stopped before the body began: no join at all.
    if (join) {
        const JoinOutcome outcome = JoinImages(job_, context_);
        bool hand_over;
        {
            const std::lock_guard lock(mutex_);
            hand_over = !stop_requested_;
        }
        // A stop request that comes after this point finds the outcome on its
        // way; the owner tells it apart.
        if (hand_over) finished_(outcome);
    }
    {
        const std::lock_guard lock(mutex_);
        member.reset();
    }
    ended_flag_.store(true, std::memory_order_release);
    if (ended_) ended_();
}

ThreadPriority JoinThread::Priority() const {
    const std::lock_guard lock(mutex_);
    return priority_;
}

void JoinThread::RequestStop() {
    // One step: whoever sees the normal priority sees the request too. A
    // priority the system refuses changes only how soon the join ends.
    const std::lock_guard lock(mutex_);
    priority_ = ThreadPriority::Normal;
    priority_group_.Apply(priority_);
    stop_requested_ = true;
}

void JoinThread::Stop() {
    RequestStop();
    Wait();
}

void JoinThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tavlora

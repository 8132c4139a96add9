/*
 * Keeps the threads of one job at one level: a Membership registers its thread's control with the
 * group, and Apply sets them all under mutex_. The thread-local current_group lets code on a
 * member thread find its group.
 */
#include "platform/thread_priority.h"

#include <algorithm>

namespace tavlora {

namespace {
thread_local ThreadPriorityGroup* current_group = nullptr;
}  // namespace

bool ThreadPriorityGroup::Apply(ThreadPriority level) {
    const std::lock_guard lock(mutex_);
    level_ = level;
    bool ok = true;
    // The member's Apply stands before `&& ok`, so one refusal does not skip the remaining
    // threads.
    for (ThreadPriorityControl* member : members_) ok = member->Apply(level) && ok;
    return ok;
}

ThreadPriorityGroup* ThreadPriorityGroup::OfThisThread() { return current_group; }

ThreadPriorityGroup::Membership::Membership(ThreadPriorityGroup* group) : group_(group), previous_(current_group) {
    if (!group_) return;
    const std::lock_guard lock(group_->mutex_);
    if (group_->members_.empty())
        control_.Attach();
    else
        control_.AttachLike(*group_->members_.front());
    control_.Apply(group_->level_);
    group_->members_.push_back(&control_);
    current_group = group_;
}

ThreadPriorityGroup::Membership::~Membership() {
    if (!group_) return;
    const std::lock_guard lock(group_->mutex_);
    auto& members = group_->members_;
    members.erase(std::find(members.begin(), members.end(), &control_));
    control_.Detach();
    current_group = previous_;
}

}  // namespace tavlora

// The scheduling level of one thread, set through the system's own calls.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tavlora {

// Lowest: Windows THREAD_PRIORITY_LOWEST. On Linux the thread's policy goes
// from SCHED_OTHER to SCHED_BATCH (an unprivileged thread may switch back),
// and its nice value rises by 2 only when the process is allowed to lower
// it again afterwards (RLIMIT_NICE or CAP_SYS_NICE); neither nice nor
// SCHED_IDLE alone could be undone by an ordinary user.
enum class ThreadPriority { Lowest, Normal };

// The level of the thread that attached itself. Not thread-safe: its owner
// guards every call with one lock.
class ThreadPriorityControl {
public:
    ThreadPriorityControl();
    ~ThreadPriorityControl();
    ThreadPriorityControl(const ThreadPriorityControl&) = delete;
    ThreadPriorityControl& operator=(const ThreadPriorityControl&) = delete;

    // Called by the thread itself when it begins, and when it ends.
    void Attach();
    // Attach for a thread started by the one `model` controls: its normal
    // level is the model's, whatever it inherited from its creator.
    void AttachLike(const ThreadPriorityControl& model);
    void Detach();
    // Sets the attached thread's level; true without a thread. False when
    // the system refused (the thread goes on at its current level).
    bool Apply(ThreadPriority priority);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// The threads that do one job: the job's own thread and the helpers it
// starts. They share one level, so that raising the job (as a stop does)
// raises every thread whose work it waits for.
class ThreadPriorityGroup {
public:
    explicit ThreadPriorityGroup(ThreadPriority level) : level_(level) {}
    ThreadPriorityGroup(const ThreadPriorityGroup&) = delete;
    ThreadPriorityGroup& operator=(const ThreadPriorityGroup&) = delete;

    // Sets the level of every member, now and for members that come later.
    // False when the system refused it for one of them.
    bool Apply(ThreadPriority level);
    // The group of the calling thread; null when it belongs to none.
    static ThreadPriorityGroup* OfThisThread();

    // The calling thread belongs to `group` (none when null) while this
    // lives, at the group's level. The first member is the job's own thread.
    class Membership {
    public:
        explicit Membership(ThreadPriorityGroup* group);
        ~Membership();
        Membership(const Membership&) = delete;
        Membership& operator=(const Membership&) = delete;

    private:
        ThreadPriorityGroup* group_;
        ThreadPriorityGroup* previous_;
        ThreadPriorityControl control_;
    };

private:
    std::mutex mutex_;
    ThreadPriority level_;
    std::vector<ThreadPriorityControl*> members_;
};

}  // namespace tavlora

// The scheduling level of one thread, set through the system's own calls.
#pragma once

#include <memory>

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
    void Detach();
    // Sets the attached thread's level; true without a thread. False when
    // the system refused (the thread goes on at its current level).
    bool Apply(ThreadPriority priority);

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace tavlora

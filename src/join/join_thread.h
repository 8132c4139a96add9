// One join on a thread of its own, owned by the object that started it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "join/join.h"
#include "platform/thread_priority.h"

namespace tavlora {

class JoinThread {
public:
    // Receives the outcome on the join's thread; it must not wait for the
    // thread that owns this object.
    using Finished = std::function<void(const JoinOutcome&)>;

    // Starts the join of `job` at once, at the lowest priority. `finished`
    // gets its outcome (JoinImages: every failure is one) unless a stop
    // request came before the join ended. `ended`, when given, is the
    // thread's last act, after Ended() has turned true, also after a stop
    // request; like `finished` it must not wait for the owner. The context's file system, progress and
    // collator must outlive the thread. Throws std::system_error when the
    // thread cannot be made.
    JoinThread(JoinJob job, JoinContext context, Finished finished, std::function<void()> ended = {});
    // Stops the thread and waits for it.
    ~JoinThread();
    JoinThread(const JoinThread&) = delete;
    JoinThread& operator=(const JoinThread&) = delete;

    // Raises the thread to normal priority and asks it to stop; returns at
    // once. The join does not look at the request: it runs on until its
    // output file is written; only `finished` is left out when the request
    // came first, and a join not yet begun does not begin.
    void RequestStop();
    // The join and `finished` are over (`ended` may still be running).
    bool Ended() const { return ended_flag_.load(std::memory_order_acquire); }
    // RequestStop, then Wait.
    void Stop();
    // Waits until the thread has ended, without a stop request.
    void Wait();
    ThreadPriority Priority() const;

private:
    void Run();

    JoinJob job_;
    JoinContext context_;
    Finished finished_;
    std::function<void()> ended_;
    std::atomic<bool> ended_flag_{false};
    mutable std::mutex mutex_;
    bool stop_requested_ = false;
    ThreadPriority priority_ = ThreadPriority::Lowest;
    // The join's thread and the helpers it starts.
    ThreadPriorityGroup priority_group_{ThreadPriority::Lowest};
    // Last: made when everything it uses is ready.
    std::thread thread_;
};

}  // namespace tavlora

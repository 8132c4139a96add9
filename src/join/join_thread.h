// One join on a thread of its own, owned by the object that started it.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "join/join.h"
#include "join/thread_priority.h"

namespace tavlora {

class JoinThread {
public:
    // Receives the outcome on the join's thread; it must not wait for the
    // thread that owns this object.
    using Finished = std::function<void(const JoinOutcome&)>;

    // Starts the join of `job` at once, at the lowest priority. `finished`
    // gets its outcome unless Stop came before the join ended: a failure
    // inside the join is the outcome jrError with `failed` set and the cause.
    // The context's file system, progress and collator must outlive the
    // thread. Throws std::system_error when the thread cannot be made.
    JoinThread(JoinJob job, JoinContext context, Finished finished);
    // Stops the thread and waits for it.
    ~JoinThread();
    JoinThread(const JoinThread&) = delete;
    JoinThread& operator=(const JoinThread&) = delete;

    // Raises the thread to normal priority, asks it to stop and waits until
    // it has ended. The join does not look at the request: the wait lasts
    // until its output file is written; only `finished` is left out when the
    // request came first.
    void Stop();
    // Waits until the thread has ended, without a stop request.
    void Wait();
    ThreadPriority Priority() const;

private:
    void Run();

    JoinJob job_;
    JoinContext context_;
    Finished finished_;
    mutable std::mutex mutex_;
    bool stop_requested_ = false;
    ThreadPriority priority_ = ThreadPriority::Lowest;
    ThreadPriorityControl priority_control_;
    // Last: made when everything it uses is ready.
    std::thread thread_;
};

// The join of `job` with a failure inside it turned into its outcome
// (jrError, `failed`, the cause naming the file).
JoinOutcome RunJoin(const JoinJob& job, const JoinContext& context);

}  // namespace tavlora

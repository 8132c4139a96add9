// A small thread class in the manner of a desktop toolkit's worker thread:
// created suspended, a priority, a stop request flag, Synchronize (run a
// routine on the main thread and wait), an end notification on the main
// thread, optional self-release, and a wait that keeps serving Synchronize.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "join/thread_priority.h"

namespace tavlora {

// The main thread's side of Synchronize. A worker queues a routine and
// blocks; the main thread runs queued routines in CheckSynchronize. `wake`
// is called (from the worker) after a routine is queued, so that an event
// loop can schedule CheckSynchronize; it must not block.
class MainThreadQueue {
public:
    explicit MainThreadQueue(std::function<void()> wake);
    // From a worker thread: runs fn on the main thread, returns when it has
    // run. What fn throws is thrown again here, on the worker.
    void RunAndWait(std::function<void()> fn);
    // On the main thread: runs every queued routine; returns whether any ran.
    bool CheckSynchronize();
    // On the main thread: blocks until `done` holds, running queued routines
    // meanwhile (and nothing else). `done` is evaluated under the queue lock
    // and must be cheap; call Notify() after changing what it reads.
    void WaitServing(const std::function<bool()>& done);
    void Notify();

private:
    struct Request;
    void Serve(const std::shared_ptr<Request>& request);

    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> queue_;
};

class WorkerThread {
public:
    using EndNotification = std::function<void(WorkerThread&)>;

    // Created suspended.
    explicit WorkerThread(MainThreadQueue& main);
    // A thread that is still running is waited for (serving Synchronize).
    // Never destroy a running thread with self-release on.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start();
    // Before Start the level is kept and applied when the thread begins.
    // Returns false when the system refused the change (the thread goes on
    // at its current level); on Linux an unprivileged process can always go
    // back to Normal.
    bool SetPriority(ThreadPriority priority);
    ThreadPriority Priority() const;
    // Asks the body to stop; it decides where to look at the flag.
    void Terminate();
    bool Terminated() const;
    // With self-release on, the object deletes itself after the end
    // notification. Switching it off takes effect whatever the thread is
    // doing, also while it is ending: the thread decides under the same lock.
    void SetFreeOnTerminate(bool free);
    void SetOnTerminate(EndNotification notification);
    // On the main thread: waits until the body and the end notification are
    // done, running Synchronize requests meanwhile. Not allowed with
    // self-release on (the object could vanish during the wait): throws
    // std::logic_error then. Returns at once for a thread never started.
    void WaitFor();
    // What escaped the body, if anything (kept, never rethrown).
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;
    void Synchronize(std::function<void()> fn);
    // For destructors of derived classes whose members the body uses: waits
    // for a running thread before those members go away.
    void EndBeforeDestruction();

private:
    void Run();
    bool ApplyPriority();
    // For a thread still owned here: waits until its body and end
    // notification are done, serving Synchronize meanwhile, and joins it.
    void JoinServing();

    MainThreadQueue& main_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    mutable std::mutex state_mutex_;
    bool started_ = false;
    bool free_on_terminate_ = false;
    bool finished_ = false;
    EndNotification on_terminate_;
    ThreadPriority priority_ = ThreadPriority::Normal;
    std::exception_ptr fatal_;
    // Attached by the thread itself when it begins and detached when its
    // body and end notification are done; every use is under state_mutex_.
    ThreadPriorityControl priority_control_;
};

}  // namespace tavlora

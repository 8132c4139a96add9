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

namespace tavlora {

// The main thread's side of Synchronize. A worker queues a routine and
// blocks; the main thread runs queued routines in CheckSynchronize. `wake`
// is called (from the worker) after a routine is queued, so that an event
// loop can schedule CheckSynchronize; it must not block.
class MainThreadQueue {
public:
    explicit MainThreadQueue(std::function<void()> wake);
    // From a worker thread: runs fn on the main thread, returns when it has run.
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
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Request>> queue_;
};

enum class ThreadPriority { Lowest, Normal };

class WorkerThread {
public:
    using EndNotification = std::function<void(WorkerThread&)>;

    // Created suspended.
    explicit WorkerThread(MainThreadQueue& main);
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start();
    // On Linux an unprivileged process must be able to go back to Normal.
    void SetPriority(ThreadPriority priority);
    ThreadPriority Priority() const;
    // Asks the body to stop; it decides where to look at the flag.
    void Terminate();
    bool Terminated() const;
    // With self-release on, the object deletes itself after the end
    // notification. Switching it off takes effect whatever the thread is
    // doing, also while it is ending.
    void SetFreeOnTerminate(bool free);
    void SetOnTerminate(EndNotification notification);
    // On the main thread: waits until the body and the end notification are
    // done, running Synchronize requests meanwhile.
    void WaitFor();
    // What escaped the body, if anything (kept, never rethrown).
    std::exception_ptr FatalException() const;

protected:
    virtual void Execute() = 0;
    void Synchronize(std::function<void()> fn);

private:
    void Run();

    MainThreadQueue& main_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    mutable std::mutex state_mutex_;
    bool free_on_terminate_ = false;
    bool finished_ = false;
    EndNotification on_terminate_;
    ThreadPriority priority_ = ThreadPriority::Normal;
    std::exception_ptr fatal_;
    struct NativeHandle;
    std::unique_ptr<NativeHandle> native_;
};

}  // namespace tavlora

/*
 * Lends the main thread to workers one routine at a time and runs each worker from start to end.
 * RunAndWait queues a request and sleeps until the main thread has served it, from
 * CheckSynchronize or from inside WaitServing. Run goes through the body and the end notification
 * before it sets finished_, which JoinServing watches while it serves, so a worker blocked in
 * Synchronize and the thread waiting for it do not block each other. The queue's mutex_ may be
 * held when state_mutex_ is taken, so nothing may take them the other way round.
 */
#include "join/worker_thread.h"

#include <stdexcept>
#include <utility>

namespace tavlora {

// ---------------------------------------------------------------------------
// MainThreadQueue

struct MainThreadQueue::Request {
    std::function<void()> fn;
    bool done = false;
    std::exception_ptr error;
};

MainThreadQueue::MainThreadQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void MainThreadQueue::RunAndWait(std::function<void()> fn) {
    auto request = std::make_shared<Request>();
    request->fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(request);
    }
    // WaitServing sleeps on the same condition; it must see the new request.
    changed_.notify_all();
    if (wake_) wake_();
    std::unique_lock lock(mutex_);
    // All waiters share one condition, so a worker woken by another's request checks its own flag
    // and sleeps on.
    changed_.wait(lock, [&] { return request->done; });
    if (request->error) std::rethrow_exception(request->error);
}

void MainThreadQueue::Serve(const std::shared_ptr<Request>& request) {
    try {
        // Runs without mutex_, so other workers can queue requests meanwhile.
        request->fn();
    } catch (...) {
        // Stored before done is set under the lock, so a worker that sees done also sees the
        // exception.
        request->error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        request->done = true;
    }
    changed_.notify_all();
}

bool MainThreadQueue::CheckSynchronize() {
    bool any = false;
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::lock_guard lock(mutex_);
            // The lock is taken anew for each request, so one queued while another runs is still
            // served in this call.
            if (queue_.empty()) break;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        Serve(request);
        any = true;
    }
    return any;
}

void MainThreadQueue::WaitServing(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checked before the queue: once it holds, requests still waiting stay queued for the next
        // call that serves.
        if (done()) return;
        if (!queue_.empty()) {
            auto request = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            Serve(request);
            lock.lock();
            continue;
        }
        changed_.wait(lock);
    }
}

// The empty lock waits out a WaitServing that has found done false but is not yet asleep; without
// it the wake-up could fall into that gap and be lost.
void MainThreadQueue::Notify() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// ---------------------------------------------------------------------------
// WorkerThread

WorkerThread::WorkerThread(MainThreadQueue& main) : main_(main) {}

// Does nothing when a derived destructor has already waited, since the thread is then no longer
// joinable.
WorkerThread::~WorkerThread() { EndBeforeDestruction(); }

void WorkerThread::EndBeforeDestruction() { JoinServing(); }

void WorkerThread::JoinServing() {
    // A self-released thread has detached itself before deleting the object,
    // so only a thread owned by its creator is joined here.
    if (!thread_.joinable()) return;
    main_.WaitServing([this] {
        std::lock_guard lock(state_mutex_);
        return finished_;
    });
    // finished_ is set shortly before Run returns, so this waits only for its last steps.
    thread_.join();
}

void WorkerThread::Start() {
    // The thread's first step takes this lock, so thread_ is assigned before
    // the thread can look at it (self-release detaches it).
    std::lock_guard lock(state_mutex_);
    if (started_) throw std::logic_error("worker thread started twice");
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

bool WorkerThread::SetPriority(ThreadPriority priority) {
    std::lock_guard lock(state_mutex_);
    priority_ = priority;
    return ApplyPriority();
}

bool WorkerThread::ApplyPriority() { return priority_control_.Apply(priority_); }

ThreadPriority WorkerThread::Priority() const {
    std::lock_guard lock(state_mutex_);
    return priority_;
}

void WorkerThread::Terminate() { terminated_ = true; }

bool WorkerThread::Terminated() const { return terminated_; }

void WorkerThread::SetFreeOnTerminate(bool free) {
    std::lock_guard lock(state_mutex_);
    free_on_terminate_ = free;
}

void WorkerThread::SetOnTerminate(EndNotification notification) {
    std::lock_guard lock(state_mutex_);
    on_terminate_ = std::move(notification);
}

void WorkerThread::WaitFor() {
    {
        std::lock_guard lock(state_mutex_);
        if (!started_) return;
        if (free_on_terminate_) throw std::logic_error("WaitFor on a worker thread that releases itself");
    }
    // Called with state_mutex_ released, because the wait's own check takes it.
    JoinServing();
}

std::exception_ptr WorkerThread::FatalException() const {
    std::lock_guard lock(state_mutex_);
    return fatal_;
}

void WorkerThread::Synchronize(std::function<void()> fn) { main_.RunAndWait(std::move(fn)); }

void WorkerThread::Run() {
    {
        std::lock_guard lock(state_mutex_);
        priority_control_.Attach();
        ApplyPriority();
    }
    // A stop requested before the thread begins skips the body, but the end notification still
    // runs.
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            std::lock_guard lock(state_mutex_);
            fatal_ = std::current_exception();
        }
    }

    bool notify;
    {
        std::lock_guard lock(state_mutex_);
        notify = static_cast<bool>(on_terminate_);
    }
    if (notify) {
        try {
            // Looked up again on the main thread: an owner that removes the
            // notification while this call waits in the queue is obeyed.
            Synchronize([this] {
                // Copied under the lock and called outside it, so the notification may itself call
                // methods that take state_mutex_.
                EndNotification notification;
                {
                    std::lock_guard lock(state_mutex_);
                    notification = on_terminate_;
                }
                if (notification) notification(*this);
            });
        } catch (...) {
            std::lock_guard lock(state_mutex_);
            // An exception from the body takes precedence over one from the notification.
            if (!fatal_) fatal_ = std::current_exception();
        }
    }

    MainThreadQueue& main = main_;
    bool release;
    {
        // One decision under the lock: a SetFreeOnTerminate(false) that came
        // before it keeps the object alive for its owner.
        std::lock_guard lock(state_mutex_);
        priority_control_.Detach();
        finished_ = true;
        release = free_on_terminate_;
    }
    if (release) {
        // Must come before the delete: the destructor would otherwise wait for the very thread it
        // runs on.
        thread_.detach();
        delete this;
        return;
    }
    main.Notify();
}

}  // namespace tavlora

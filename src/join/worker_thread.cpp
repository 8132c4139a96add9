#include "join/worker_thread.h"

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#endif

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
    changed_.wait(lock, [&] { return request->done; });
    if (request->error) std::rethrow_exception(request->error);
}

void MainThreadQueue::Serve(const std::shared_ptr<Request>& request) {
    try {
        request->fn();
    } catch (...) {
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

void MainThreadQueue::Notify() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

// ---------------------------------------------------------------------------
// Thread priority, per platform. The handle is attached by the thread itself
// when it begins and detached when its body and end notification are done;
// every use is under the state mutex.

#ifdef _WIN32

struct WorkerThread::NativeHandle {
    HANDLE thread = nullptr;

    void Attach() {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    void Detach() {
        if (thread) CloseHandle(thread);
        thread = nullptr;
    }
    bool Apply(ThreadPriority priority) {
        if (!thread) return true;
        const int level = priority == ThreadPriority::Lowest ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_NORMAL;
        return SetThreadPriority(thread, level) != 0;
    }
};

#else

namespace {

// Whether the process holds CAP_SYS_NICE in its effective set.
bool HasCapSysNice() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long caps = 0;
        std::istringstream(line.substr(7)) >> std::hex >> caps;
        constexpr int kCapSysNice = 23;
        return (caps >> kCapSysNice) & 1u;
    }
    return false;
}

// Whether a thread of this process may set its nice value back to `nice`
// after raising it.
bool MayLowerNiceTo(int nice) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        if (limit.rlim_cur == RLIM_INFINITY) return true;
        // The soft limit allows nice values down to 20 - rlim_cur.
        if (static_cast<long long>(nice) >= 20 - static_cast<long long>(limit.rlim_cur)) return true;
    }
    return HasCapSysNice();
}

}  // namespace

struct WorkerThread::NativeHandle {
    pid_t tid = 0;
    int base_policy = SCHED_OTHER;
    int base_nice = 0;
    bool batched = false;      // moved from SCHED_OTHER to SCHED_BATCH
    bool nice_raised = false;  // nice is base_nice + kNiceStep

    static constexpr int kNiceStep = 2;

    void Attach() {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        base_policy = sched_getscheduler(tid);
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        base_nice = errno == 0 ? nice : 0;
    }
    void Detach() { tid = 0; }

    static bool SetPolicy(pid_t tid, int policy) {
        sched_param param{};
        param.sched_priority = 0;
        return sched_setscheduler(tid, policy, &param) == 0;
    }

    bool Apply(ThreadPriority priority) {
        if (tid == 0) return true;
        bool ok = true;
        if (priority == ThreadPriority::Lowest) {
            // Only an ordinary time-sharing thread is moved; one that already
            // runs as batch, idle or real-time keeps its policy.
            if (!batched && base_policy == SCHED_OTHER) {
                batched = SetPolicy(tid, SCHED_BATCH);
                ok = batched;
            }
            if (!nice_raised && MayLowerNiceTo(base_nice)) {
                nice_raised = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base_nice + kNiceStep) == 0;
                ok = ok && nice_raised;
            }
        } else {
            if (batched) {
                batched = !SetPolicy(tid, SCHED_OTHER);
                ok = !batched;
            }
            if (nice_raised) {
                nice_raised = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base_nice) != 0;
                ok = ok && !nice_raised;
            }
        }
        return ok;
    }
};

#endif

// ---------------------------------------------------------------------------
// WorkerThread

WorkerThread::WorkerThread(MainThreadQueue& main) : main_(main), native_(std::make_unique<NativeHandle>()) {}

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

bool WorkerThread::ApplyPriority() { return native_->Apply(priority_); }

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
        native_->Attach();
        ApplyPriority();
    }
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
                EndNotification notification;
                {
                    std::lock_guard lock(state_mutex_);
                    notification = on_terminate_;
                }
                if (notification) notification(*this);
            });
        } catch (...) {
            std::lock_guard lock(state_mutex_);
            if (!fatal_) fatal_ = std::current_exception();
        }
    }

    MainThreadQueue& main = main_;
    bool release;
    {
        // One decision under the lock: a SetFreeOnTerminate(false) that came
        // before it keeps the object alive for its owner.
        std::lock_guard lock(state_mutex_);
        native_->Detach();
        finished_ = true;
        release = free_on_terminate_;
    }
    if (release) {
        thread_.detach();
        delete this;
        return;
    }
    main.Notify();
}

}  // namespace tavlora

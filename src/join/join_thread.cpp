#include "join/join_thread.h"

#include <exception>
#include <new>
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
// Thread priority, per platform. The handle is attached by the thread itself
// when it begins and detached when its body and end notification are done;
// every use is under the state mutex.

#ifdef _WIN32

struct JoinThread::NativeHandle {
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

struct JoinThread::NativeHandle {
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
// JoinThread

JoinOutcome RunJoin(const JoinJob& job, const JoinContext& context) {
    JoinOutcome outcome;
    try {
        return JoinImages(job, context);
    } catch (const std::bad_alloc&) {
        outcome.error = job.FOutputName + ": not enough memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    } catch (...) {
        outcome.error = job.FInputDir + ": the join failed for an unknown reason";
    }
    outcome.result = jrError;
    outcome.failed = true;
    return outcome;
}

JoinThread::JoinThread(JoinJob job, JoinContext context, Finished finished)
    : job_(std::move(job)),
      context_(std::move(context)),
      finished_(std::move(finished)),
      native_(std::make_unique<NativeHandle>()),
      thread_([this] { Run(); }) {}

JoinThread::~JoinThread() { Stop(); }

void JoinThread::Run() {
    {
        // The priority applies from the first step; Stop may already have
        // raised it.
        const std::lock_guard lock(mutex_);
        native_->Attach();
        native_->Apply(priority_);
        // Stopped before the body began: no join at all.
        if (stop_requested_) {
            native_->Detach();
            return;
        }
    }
    const JoinOutcome outcome = RunJoin(job_, context_);
    bool hand_over;
    {
        const std::lock_guard lock(mutex_);
        native_->Detach();
        hand_over = !stop_requested_;
    }
    // A stop request that comes after this point finds the outcome on its
    // way; the owner tells it apart.
    if (hand_over) finished_(outcome);
}

ThreadPriority JoinThread::Priority() const {
    const std::lock_guard lock(mutex_);
    return priority_;
}

void JoinThread::Stop() {
    if (!thread_.joinable()) return;
    {
        // One step: whoever sees the normal priority sees the request too.
        // A priority the system refuses changes only how soon the wait ends.
        const std::lock_guard lock(mutex_);
        priority_ = ThreadPriority::Normal;
        native_->Apply(priority_);
        stop_requested_ = true;
    }
    thread_.join();
}

void JoinThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace tavlora

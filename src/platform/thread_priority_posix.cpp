#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/thread_priority.h"

namespace tavlora {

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

bool SetPolicy(pid_t tid, int policy) {
    sched_param param{};
    param.sched_priority = 0;
    return sched_setscheduler(tid, policy, &param) == 0;
}

constexpr int kNiceStep = 2;

}  // namespace

struct ThreadPriorityControl::Native {
    pid_t tid = 0;
    int base_policy = SCHED_OTHER;
    int base_nice = 0;
    bool batched = false;      // moved from SCHED_OTHER to SCHED_BATCH
    bool nice_raised = false;  // nice is base_nice + kNiceStep
};

ThreadPriorityControl::ThreadPriorityControl() : native_(std::make_unique<Native>()) {}

ThreadPriorityControl::~ThreadPriorityControl() = default;

void ThreadPriorityControl::Attach() {
    Native& n = *native_;
    n.tid = static_cast<pid_t>(syscall(SYS_gettid));
    n.base_policy = sched_getscheduler(n.tid);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(n.tid));
    n.base_nice = errno == 0 ? nice : 0;
}

void ThreadPriorityControl::AttachLike(const ThreadPriorityControl& model) {
    Native& n = *native_;
    n.tid = static_cast<pid_t>(syscall(SYS_gettid));
    n.base_policy = model.native_->base_policy;
    n.base_nice = model.native_->base_nice;
    // A new thread inherits its creator's policy and nice value; what it
    // inherited above the model's normal level is undone by Apply(Normal).
    n.batched = n.base_policy == SCHED_OTHER && sched_getscheduler(n.tid) == SCHED_BATCH;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(n.tid));
    n.nice_raised = errno == 0 && nice == n.base_nice + kNiceStep;
}

void ThreadPriorityControl::Detach() { native_->tid = 0; }

bool ThreadPriorityControl::Apply(ThreadPriority priority) {
    Native& n = *native_;
    if (n.tid == 0) return true;
    bool ok = true;
    if (priority == ThreadPriority::Lowest) {
        // Only an ordinary time-sharing thread is moved; one that already
        // runs as batch, idle or real-time keeps its policy.
        if (!n.batched && n.base_policy == SCHED_OTHER) {
            n.batched = SetPolicy(n.tid, SCHED_BATCH);
            ok = n.batched;
        }
        if (!n.nice_raised && MayLowerNiceTo(n.base_nice)) {
            n.nice_raised = setpriority(PRIO_PROCESS, static_cast<id_t>(n.tid), n.base_nice + kNiceStep) == 0;
            ok = ok && n.nice_raised;
        }
    } else {
        if (n.batched) {
            n.batched = !SetPolicy(n.tid, SCHED_OTHER);
            ok = !n.batched;
        }
        if (n.nice_raised) {
            n.nice_raised = setpriority(PRIO_PROCESS, static_cast<id_t>(n.tid), n.base_nice) != 0;
            ok = ok && !n.nice_raised;
        }
    }
    return ok;
}

}  // namespace tavlora

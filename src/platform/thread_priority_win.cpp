#include <windows.h>

#include "platform/thread_priority.h"

namespace tavlora {

struct ThreadPriorityControl::Native {
    HANDLE thread = nullptr;
};

ThreadPriorityControl::ThreadPriorityControl() : native_(std::make_unique<Native>()) {}

ThreadPriorityControl::~ThreadPriorityControl() { Detach(); }

void ThreadPriorityControl::Attach() {
    // GetCurrentThread is a pseudo handle that means "the caller"; the owner
    // calls Apply from other threads, so it needs a real one.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &native_->thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
}

// A new Windows thread starts at normal priority whatever its creator's.
void ThreadPriorityControl::AttachLike(const ThreadPriorityControl&) { Attach(); }

void ThreadPriorityControl::Detach() {
    if (native_->thread) CloseHandle(native_->thread);
    native_->thread = nullptr;
}

bool ThreadPriorityControl::Apply(ThreadPriority priority) {
    if (!native_->thread) return true;
    const int level = priority == ThreadPriority::Lowest ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_NORMAL;
    return SetThreadPriority(native_->thread, level) != 0;
}

}  // namespace tavlora

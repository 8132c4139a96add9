// The one way from a worker thread to the user-interface thread: a job's
// notices and its outcome travel as routines through it, in the order they
// were posted.
#pragma once

#include <functional>

namespace tavlora {

class UiThreadPoster {
public:
    virtual ~UiThreadPoster() = default;
    // Callable from any thread; never waits. `routine` runs later on the
    // user-interface thread, after every routine posted before it. A routine
    // that cannot be carried (the queue is full) is dropped. What is still on
    // its way when the object that posted it is destroyed must be dropped
    // (Qt: the window owning the runner as the routine's context).
    virtual void Post(std::function<void()> routine) = 0;
    // On the user-interface thread: returns once `done` holds. Meanwhile the
    // window keeps painting and running posted routines, but takes no user
    // input. Each routine posted makes it look at `done` again.
    virtual void WaitUntil(const std::function<bool()>& done) = 0;
};

}  // namespace tavlora

// The join worker: a thread whose fields are the job record.
#pragma once

#include <functional>

#include "join/join.h"
#include "join/worker_thread.h"

namespace tavlora {

class CThread : public WorkerThread, public JoinJob {
public:
    CThread(MainThreadQueue& main, const JoinContext& context);
    // Waits for a running body first: it uses this object's fields.
    ~CThread() override;

    // The main window's ApplyResults, run on the main thread while the
    // worker waits (the result hand-over).
    std::function<void()> ApplyResults;
    // Set when the join itself failed (a tile, the canvas or the output);
    // FError then holds the cause. A missing input folder is not a failure
    // of this kind: it is the plain jrError result.
    bool FFailed = false;

protected:
    // FRes := 0; unless asked to stop, JoinImages; unless asked to stop, the
    // hand-over. A failed join is handed over as jrError with its cause in
    // FError.
    void Execute() override;

private:
    JoinResult JoinImages();
    JoinContext context_;
};

}  // namespace tavlora

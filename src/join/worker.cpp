#include "join/worker.h"

#include <exception>
#include <new>

#include "join/join_error.h"

namespace tavlora {

CThread::CThread(MainThreadQueue& main, const JoinContext& context) : WorkerThread(main), context_(context) {}

CThread::~CThread() { EndBeforeDestruction(); }

JoinResult CThread::JoinImages() { return tavlora::JoinImages(*this, context_); }

void CThread::Execute() {
    FRes = jrError;
    FError.clear();
    FFailed = false;
    if (Terminated()) return;
    // A failed join is a result like the others, so that the window can say
    // so instead of keeping a stale progress text.
    try {
        FRes = JoinImages();
    } catch (const std::bad_alloc&) {
        FRes = jrError;
        FFailed = true;
        FError = FOutputName + ": not enough memory";
    } catch (const std::exception& e) {
        FRes = jrError;
        FFailed = true;
        FError = e.what();
    }
    if (!Terminated()) Synchronize([this] {
        if (ApplyResults) ApplyResults();
    });
}

}  // namespace tavlora

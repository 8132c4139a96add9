// Threads that help the calling thread with its job (decoders, compressors).
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace tavlora {

// Runs `body` on a new thread that belongs to the calling thread's priority
// group while it runs: the helper works at the job's level, and a stop that
// raises the job raises the helper too; it belongs to the group when this
// returns. Throws JoinError(path, "cannot start
// a thread: ...") when the system gives no thread; the caller stops and
// joins the helpers it already has.
std::thread StartHelperThread(const std::string& path, std::function<void()> body);

}  // namespace tavlora

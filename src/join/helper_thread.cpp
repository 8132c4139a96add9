#include "join/helper_thread.h"

#include <system_error>
#include <utility>

#include "join/join_error.h"
#include "join/thread_priority.h"

namespace tavlora {

std::thread StartHelperThread(const std::string& path, std::function<void()> body) {
    ThreadPriorityGroup* const group = ThreadPriorityGroup::OfThisThread();
    try {
        return std::thread([group, body = std::move(body)] {
            const ThreadPriorityGroup::Membership member(group);
            body();
        });
    } catch (const std::system_error& e) {
        throw JoinError(path, std::string("cannot start a thread: ") + e.what());
    }
}

}  // namespace tavlora

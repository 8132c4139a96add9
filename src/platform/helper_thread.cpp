#include "platform/helper_thread.h"

#include <future>
#include <system_error>
#include <utility>

#include "platform/join_error.h"
#include "platform/thread_priority.h"

namespace tavlora {

std::thread StartHelperThread(const std::string& path, std::function<void()> body) {
    ThreadPriorityGroup* const group = ThreadPriorityGroup::OfThisThread();
    // Returns once the helper belongs to the group, so that a level set
    // from now on reaches it.
    std::promise<void> joined;
    std::future<void> member_now = joined.get_future();
    std::thread thread;
    try {
        thread = std::thread([group, joined = std::move(joined), body = std::move(body)]() mutable {
            const ThreadPriorityGroup::Membership member(group);
            joined.set_value();
            body();
        });
    } catch (const std::system_error& e) {
        throw JoinError(path, std::string("cannot start a thread: ") + e.what());
    }
    member_now.wait();
    return thread;
}

}  // namespace tavlora

// Window messages posted with the system's PostMessage, for the join's
// progress notices: callable from any thread, never waits.
#pragma once

#include "win32/wnd.h"
#include "window_logic/window_messages.h"

namespace tavlora::win {

class SystemMessagePoster final : public MessagePoster {
public:
    void PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) override;
};

}  // namespace tavlora::win

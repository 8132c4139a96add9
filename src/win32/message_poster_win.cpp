#include "win32/message_poster_win.h"

#include "win32/wnd.h"

namespace tavlora::win {

void SystemMessagePoster::PostMessage(WindowHandle target, std::uint32_t msg, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
    // A notice that cannot be posted (the window is gone, its queue full)
    // is dropped: the job goes on and its outcome still arrives.
    PostMessageW(static_cast<HWND>(target), msg, wparam, lparam);
}

}  // namespace tavlora::win

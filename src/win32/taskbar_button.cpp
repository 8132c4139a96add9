#include "win32/taskbar_button.h"

#include <algorithm>
#include <utility>

namespace tavlora::win {

TaskbarListPtr MakeSystemTaskbarList() {
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list)))) {
        return nullptr;
    }
    return TaskbarListPtr(list);
}

TaskbarButton::TaskbarButton(HWND window, TaskbarListMaker make_list)
    : window_(window), make_list_(std::move(make_list)) {
    // The shell's message reaches a program run as administrator too.
    ChangeWindowMessageFilterEx(window_, CreatedMessage(), MSGFLT_ALLOW, nullptr);
}

UINT TaskbarButton::CreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TaskbarButton::ButtonCreated() {
    // A taskbar made anew knows nothing of the old list.
    list_ = make_list_();
    if (list_ && FAILED(list_->HrInit())) {
        list_.reset();
    }
    Apply();
}

void TaskbarButton::ShowProgress(unsigned percent) {
    state_ = TBPF_NORMAL;
    percent_ = std::min(percent, 100u);
    Apply();
}

void TaskbarButton::ShowFailure() {
    // A failure before any progress still shows: a full red bar.
    if (state_ == TBPF_NOPROGRESS) percent_ = 100;
    state_ = TBPF_ERROR;
    Apply();
}

void TaskbarButton::ClearProgress() {
    state_ = TBPF_NOPROGRESS;
    percent_ = 0;
    Apply();
}

// The progress is a courtesy of the shell: a call it refuses leaves the
// button as it was and the window works on, so its result is not looked at.
void TaskbarButton::Apply() {
    if (!list_) return;
    if (state_ != TBPF_NOPROGRESS) {
        list_->SetProgressValue(window_, percent_, 100);
    }
    list_->SetProgressState(window_, state_);
}

bool TaskbarButton::WindowActive() const {
    const HWND foreground = GetForegroundWindow();
    return foreground != nullptr && GetWindowThreadProcessId(foreground, nullptr) == GetCurrentThreadId();
}

void TaskbarButton::RequestAttention() {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window_;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

}  // namespace tavlora::win

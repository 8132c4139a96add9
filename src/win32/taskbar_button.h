// The main window's taskbar button on Windows 7 and later: a job's progress
// drawn on it through the shell's taskbar list (ITaskbarList3) and the call
// for attention (FlashWindowEx). Where the shell has no taskbar list (before
// Windows 7, or a shell without one) the button shows no progress and the
// window works as before.
#pragma once

#include "win32/wnd.h"

#include <shobjidl.h>

#include <functional>
#include <memory>

#include "window_logic/taskbar_view.h"

namespace tavlora::win {

struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
using TaskbarListPtr = std::unique_ptr<ITaskbarList3, ComRelease>;

// Makes a taskbar list, not yet initialised; nothing where the system has none.
using TaskbarListMaker = std::function<TaskbarListPtr()>;
// The shell's own (CLSID_TaskbarList), on a thread where COM is initialised.
TaskbarListPtr MakeSystemTaskbarList();

class TaskbarButton final : public TaskbarView {
public:
    // The button of `window`, a top-level window with a taskbar button.
    TaskbarButton(HWND window, TaskbarListMaker make_list);

    // The message the shell sends to a window once its button exists, and
    // again when the taskbar has been made anew (Explorer restarted).
    static UINT CreatedMessage();
    // Handles that message: the taskbar list is made and shows what the
    // window asked for meanwhile.
    void ButtonCreated();

    void ShowProgress(unsigned percent) override;
    void ShowFailure() override;
    void ClearProgress() override;
    // The foreground window is one of this thread's: the main window, a box
    // or a dialog of the program.
    bool WindowActive() const override;
    // Flashes the button until the window comes to the foreground.
    void RequestAttention() override;

private:
    void Apply();

    HWND window_;
    TaskbarListMaker make_list_;
    TaskbarListPtr list_;
    TBPFLAG state_ = TBPF_NOPROGRESS;
    unsigned percent_ = 0;
};

}  // namespace tavlora::win

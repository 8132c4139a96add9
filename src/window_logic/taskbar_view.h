// What the job controller shows on the main window's taskbar button, so that
// a user working in another window sees how a long join or batch goes and
// hears when it needs them. Each system draws it its own way (a bar on the
// button, a dock's launcher entry) or not at all; a system without such a
// button ignores the calls. Every call comes on the user-interface thread.
#pragma once

namespace tavlora {

class TaskbarView {
public:
    virtual ~TaskbarView() = default;

    // The running job's progress, 0 to 100, drawn in the normal look.
    virtual void ShowProgress(unsigned percent) = 0;
    // The progress drawn in the look of a failure, at the last value shown.
    virtual void ShowFailure() = 0;
    // No progress on the button.
    virtual void ClearProgress() = 0;

    // Whether the user is at the program: the main window or one of its
    // boxes and dialogs is the active window.
    virtual bool WindowActive() const = 0;
    // The button asks for the user's attention (it flashes or is marked
    // urgent) until the window is activated.
    virtual void RequestAttention() = 0;
};

}  // namespace tavlora

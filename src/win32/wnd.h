// A window whose messages go to the members of one C++ object, and the base
// of the thin wrappers around the system's controls. No framework: every
// window says in its own WndProc which messages it handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <functional>
#include <string>

#include "window_logic/main_layout.h"

namespace tavlora::win {

// A place as the layouts state it: left, top, width and height in pixels.
using Bounds = PixelRect;

// Owns one window of a class registered by the program. Messages reach the
// virtual WndProc; notifications of child controls (WM_COMMAND, WM_NOTIFY,
// WM_CTLCOLOR*, WM_DRAWITEM) are first offered to the Control that sent them.
class Wnd {
public:
    Wnd() = default;
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    HWND hwnd() const { return hwnd_; }

protected:
    struct CreateArgs {
        const wchar_t* class_name = nullptr;
        const wchar_t* title = L"";
        DWORD style = 0;
        DWORD ex_style = 0;
        HWND parent = nullptr;
        Bounds place{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
        HCURSOR cursor = nullptr;  // nullptr: the arrow
        HICON icon = nullptr;
        UINT class_style = 0;
    };
    // Registers the class on first use and creates the window; throws
    // std::system_error when the system refuses.
    void Create(const CreateArgs& args);

    // Every message of the window, WM_NCCREATE's successors included. The
    // default hands it to DefWindowProc.
    virtual LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT Default(UINT msg, WPARAM wparam, LPARAM lparam);
    // For a window that paints all of itself with `paint`: handles
    // WM_PAINT, WM_PRINTCLIENT (a child that lets it show through asks for
    // it) and WM_ERASEBKGND. Returns whether `msg` was one of them, with the
    // message's result in `result`.
    bool HandlePainting(UINT msg, WPARAM wparam, const std::function<void(HDC)>& paint, LRESULT& result);

private:
    static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    HWND hwnd_ = nullptr;
};

// The text of any window (a control's caption, an edit's contents).
std::wstring WindowText(HWND hwnd);

// Handles the messages waiting in this thread's queue, then returns. A
// WM_QUIT among them is put back for the main loop.
void HandlePendingMessages();

// Raises std::system_error with the last system error and `what`.
[[noreturn]] void ThrowLastError(const char* what);

}  // namespace tavlora::win

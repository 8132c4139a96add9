/*
 * Ties a system window to a C++ object and carries its messages to the object's WndProc. Create
 * passes `this` through CreateWindowExW, StaticWndProc stores it in the window's user data at
 * WM_NCCREATE, and later messages find the object there. The link is cut from either side, by the
 * destructor or by WM_NCDESTROY, so whichever ends first leaves no stale pointer behind.
 */
#include "win32/wnd.h"

#include <exception>
#include <system_error>

#include "join/shown_text.h"
#include "platform/wide_text.h"
#include "win32/control.h"
#include "win32/system_dialogs.h"

namespace tavlora::win {

Wnd::~Wnd() {
    if (hwnd_ != nullptr) {
        // Detach first: the messages of the destruction must not reach a
        // half-destroyed object.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void Wnd::Create(const CreateArgs& args) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // The first window of a class name fixes its style, cursor and icon; later ones with that name
    // share them, whatever their own arguments say.
    if (!GetClassInfoExW(instance, args.class_name, &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = args.class_style;
        wc.lpfnWndProc = StaticWndProc;
        wc.hInstance = instance;
        wc.hCursor = args.cursor != nullptr ? args.cursor : LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = args.icon;
        wc.lpszClassName = args.class_name;
        if (RegisterClassExW(&wc) == 0) {
            ThrowLastError("RegisterClassExW");
        }
    }
    const Bounds& p = args.place;
    if (CreateWindowExW(args.ex_style, args.class_name, args.title, args.style, p.left, p.top, p.width, p.height,
                        args.parent, nullptr, instance, this) == nullptr) {
        ThrowLastError("CreateWindowExW");
    }
}

LRESULT Wnd::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) { return Default(msg, wparam, lparam); }

LRESULT Wnd::Default(UINT msg, WPARAM wparam, LPARAM lparam) { return DefWindowProcW(hwnd_, msg, wparam, lparam); }

bool Wnd::HandlePainting(UINT msg, WPARAM wparam, const std::function<void(HDC)>& paint, LRESULT& result) {
    result = 0;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it the system would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd_, &ps);
        paint(dc);
        EndPaint(hwnd_, &ps);
        return true;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wparam));
        return true;
    case WM_ERASEBKGND:
        result = 1;  // all of it is painted in WM_PAINT
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK Wnd::StaticWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<Wnd*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Wnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE or after the link is cut have no object and get the
    // default handling.
    if (self == nullptr) {
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    LRESULT result = 0;
    try {
        if (Control::Reflect(msg, wparam, lparam, result)) {
            return result;
        }
        result = self->WndProc(msg, wparam, lparam);
    } catch (const std::exception& e) {
        // Nothing may unwind through the system's code: a handler that
        // fails ends there, and the user learns why.
        ShowMessageBox(GetAncestor(hwnd, GA_ROOT), L"Tavlora", WideFromUtf8(ShownText(e.what())), MB_ICONERROR);
        result = 0;
    }
    // The window's last message. The object is written to after its WndProc returns, so a handler
    // must not delete it here.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    return result;
}

std::wstring WindowText(HWND hwnd) {
    // One more than the length, as GetWindowTextW counts the terminating null in its limit. The
    // reported length may exceed the real one, so the text is then cut to the count actually
    // copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void HandlePendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The peek has removed WM_QUIT, so it is posted again with its exit code. Returning at
            // once keeps this loop from fetching it anew.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Call it straight after the failed function, before another system call can replace the last
// error.
void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace tavlora::win

/*
 * Keeps one system tooltip control for an owner window and registers child controls with it.
 * Create must come before Add and TextOf, which send their messages to the control it makes.
 */
#include "win32/tooltip.h"

#include <commctrl.h>

namespace tavlora::win {

Tooltip::~Tooltip() {
    if (hwnd_ != nullptr) {
        DestroyWindow(hwnd_);
    }
}

void Tooltip::Create(HWND owner) {
    owner_ = owner;
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
        ThrowLastError("CreateWindowExW (tooltip)");
    }
}

// TTF_IDISHWND makes `uId` a window handle, and TTF_SUBCLASS lets the tooltip watch that control's
// mouse messages itself, with no relaying by the owner.
void Tooltip::Add(HWND tool, const std::wstring& text) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    // Shown whatever the parent window's own hint setting.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = owner_;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(hwnd_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

// Finds the tool by the same owner and handle pair that Add registered. The buffer holds 255
// characters and the null.
std::wstring Tooltip::TextOf(HWND tool) const {
    wchar_t text[256] = {};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner_;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    SendMessageW(hwnd_, TTM_GETTEXTW, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(&info));
    return text;
}

}  // namespace tavlora::win

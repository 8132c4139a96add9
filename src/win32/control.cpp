/*
 * Ties each child window to its C++ wrapper through a window property that holds the wrapper's
 * address. CreateControl sets the property, FromHwnd reads it back, and Reflect uses it to pass a
 * parent's message to the wrapper's virtual handler. A parent has to offer its messages to
 * Reflect, or the handlers never run.
 */
#include "win32/control.h"

namespace tavlora::win {
namespace {

constexpr wchar_t kWrapperProperty[] = L"tavlora.control";

}  // namespace

Control::~Control() {
    if (hwnd_ != nullptr) {
        // The property goes before the window: messages the parent gets during the destruction
        // then find no wrapper, rather than one whose derived part is already gone.
        RemovePropW(hwnd_, kWrapperProperty);
        DestroyWindow(hwnd_);
    }
}

void Control::CreateControl(const wchar_t* class_name, HWND parent, const Bounds& place, DWORD style, DWORD ex_style,
                            const std::wstring& text) {
    // The menu argument, which for a child window is its ID, stays null: Reflect tells controls
    // apart by their window handles.
    hwnd_ = CreateWindowExW(ex_style, class_name, text.c_str(), style | WS_CHILD | WS_VISIBLE, place.left, place.top,
                            place.width, place.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
        ThrowLastError("CreateWindowExW (control)");
    }
    // Messages that reach the parent during CreateWindowExW itself find no property yet and are
    // not reflected.
    SetPropW(hwnd_, kWrapperProperty, this);
}

Control* Control::FromHwnd(HWND hwnd) {
    return hwnd != nullptr ? static_cast<Control*>(GetPropW(hwnd, kWrapperProperty)) : nullptr;
}

bool Control::Reflect(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (msg) {
    case WM_COMMAND:
        // Menu and accelerator commands carry a zero lparam, so they find no wrapper and stay with
        // the parent.
        if (Control* control = FromHwnd(reinterpret_cast<HWND>(lparam))) {
            result = 0;
            return control->OnCommand(HIWORD(wparam));
        }
        return false;
    case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lparam);
        if (Control* control = FromHwnd(header.hwndFrom)) {
            return control->OnNotify(header, result);
        }
        return false;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        if (Control* control = FromHwnd(reinterpret_cast<HWND>(lparam))) {
            if (HBRUSH brush = control->OnColor(reinterpret_cast<HDC>(wparam))) {
                result = reinterpret_cast<LRESULT>(brush);
                return true;
            }
        }
        return false;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (Control* control = FromHwnd(item.hwndItem)) {
            result = TRUE;
            return control->OnDrawItem(item);
        }
        return false;
    }
    default:
        return false;
    }
}

HBRUSH Control::OnColor(HDC dc) {
    if (background_ == nullptr) {
        return nullptr;
    }
    // The brush fills the area around the text, while the text's own cells take the DC's
    // background colour, so the two have to match.
    SetBkColor(dc, background_->colour());
    return background_->get();
}

void Control::SetText(const std::wstring& text) { SetWindowTextW(hwnd_, text.c_str()); }

std::wstring Control::Text() const { return WindowText(hwnd_); }

void Control::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

bool Control::IsEnabled() const { return IsWindowEnabled(hwnd_) != FALSE; }

void Control::SetVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE); }

void Control::SetFont(HFONT font) { SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

void Control::Focus() { SetFocus(hwnd_); }

}  // namespace tavlora::win

// The base of the thin wrappers around the system's child controls. The
// parent's notifications about a control are handed back to its wrapper
// (reflection), so that each wrapper handles its own kind's notifications.
#pragma once

#include "win32/gdi.h"
#include "win32/wnd.h"

#include <functional>

namespace tavlora::win {

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    HWND hwnd() const { return hwnd_; }

    void SetText(const std::wstring& text);
    std::wstring Text() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    void SetVisible(bool visible);
    void SetFont(HFONT font);
    void Focus();
    // The control's background (and, for its text, the background colour);
    // nullptr: the system's. The brush must outlive the control.
    void SetBackground(const SolidBrush* background) { background_ = background; }

    // Offers a parent's message to the control it concerns. Returns whether
    // that control handled it, with its result in `result`.
    static bool Reflect(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
    // The wrapper of a control window; nullptr for other windows.
    static Control* FromHwnd(HWND hwnd);

protected:
    Control() = default;
    // Creates the child window of the system class `class_name` inside
    // `parent` at `place`.
    void CreateControl(const wchar_t* class_name, HWND parent, const Bounds& place, DWORD style, DWORD ex_style,
                       const std::wstring& text);

    // Reflected notifications; each returns whether it handled the message.
    virtual bool OnCommand(WORD /*code*/) { return false; }
    virtual bool OnNotify(NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    // WM_CTLCOLOR*: sets the DC's colours and returns the background brush,
    // or nullptr for the system's colours. By default the SetBackground one.
    virtual HBRUSH OnColor(HDC dc);
    virtual bool OnDrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }

private:
    HWND hwnd_ = nullptr;
    const SolidBrush* background_ = nullptr;
};


}  // namespace tavlora::win

#include "win32/list_box.h"

#include <commctrl.h>

namespace tavlora::win {

void ListBox::Create(HWND parent, const Bounds& place, int item_height) {
    CreateControl(L"LISTBOX", parent, place,
                  LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                  L"");
    item_height_ = item_height;
    SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, item_height_);
    SetWindowSubclass(hwnd(), IgnoreTyping, 0, 0);
}

void ListBox::SetFont(HFONT font) {
    Control::SetFont(font);
    SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, item_height_);
}

LRESULT CALLBACK ListBox::IgnoreTyping(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    // A typed character would move the selection to the first item that
    // begins with it.
    if (msg == WM_CHAR) {
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, IgnoreTyping, 0);
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void ListBox::SetItemHeight(int height) {
    item_height_ = height;
    SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, item_height_);
}

void ListBox::Append(const std::wstring& item) {
    SendMessageW(hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void ListBox::Remove(int index) { SendMessageW(hwnd(), LB_DELETESTRING, static_cast<WPARAM>(index), 0); }

int ListBox::Count() const { return static_cast<int>(SendMessageW(hwnd(), LB_GETCOUNT, 0, 0)); }

std::wstring ListBox::Item(int index) const {
    const LRESULT length = SendMessageW(hwnd(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(hwnd(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::vector<int> ListBox::SelectedIndices() const {
    const LRESULT count = SendMessageW(hwnd(), LB_GETSELCOUNT, 0, 0);
    if (count <= 0) {
        return {};
    }
    std::vector<int> indices(static_cast<std::size_t>(count));
    const LRESULT got =
        SendMessageW(hwnd(), LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(indices.data()));
    indices.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return indices;
}

void ListBox::Select(int index, bool selected) {
    SendMessageW(hwnd(), LB_SETSEL, selected ? TRUE : FALSE, index);
}

}  // namespace tavlora::win

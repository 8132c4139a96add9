/*
 * Wraps a system list box whose rows are drawn here and adds a tooltip and key handling through a
 * window subclass. Create makes the list, installs Subclass with the object's address and
 * registers one tooltip tool. Mouse moves go to FollowPointer, which records the row under the
 * pointer in tip_item_; when the tooltip asks for its text by WM_NOTIFY, Subclass answers from
 * that row. OnDrawItem paints a shortened text, while Item returns the whole string the list
 * stores.
 */
#include "win32/list_box.h"

#include <commctrl.h>

#include "win32/middle_ellipsis.h"

namespace tavlora::win {

ListBox::~ListBox() {
    if (tooltip_ != nullptr) {
        DestroyWindow(tooltip_);
    }
}

void ListBox::Create(HWND parent, const Bounds& place, int item_height) {
    // LBS_HASSTRINGS makes the list keep the strings although the rows are owner-drawn; Item reads
    // them back for painting and for the tooltip. LBS_NOINTEGRALHEIGHT keeps the given height from
    // being rounded to whole rows.
    CreateControl(L"LISTBOX", parent, place,
                  LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                      WS_VSCROLL | WS_TABSTOP,
                  WS_EX_CLIENTEDGE, L"");
    item_height_ = item_height;
    SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, item_height_);
    SetWindowSubclass(hwnd(), Subclass, 0, reinterpret_cast<DWORD_PTR>(this));

    // One tool over the whole list whose text is asked for when it shows:
    // the item under the pointer.
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ == nullptr) {
        ThrowLastError("CreateWindowExW (list tooltip)");
    }
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    // With TTF_IDISHWND the tool is the whole window named in uId. TTF_SUBCLASS lets the tooltip
    // watch that window's mouse messages itself. Its text requests go to info.hwnd, the list,
    // which is why Subclass handles WM_NOTIFY.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = hwnd();
    info.uId = reinterpret_cast<UINT_PTR>(hwnd());
    info.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void ListBox::SetFont(HFONT font) {
    Control::SetFont(font);
    SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, item_height_);
}

void ListBox::FollowPointer(LPARAM at) {
    // WM_MOUSEMOVE packs client x and y into its LPARAM just as LB_ITEMFROMPOINT expects them, so
    // the value is passed on unchanged.
    const LRESULT hit = SendMessageW(hwnd(), LB_ITEMFROMPOINT, 0, at);
    // The high word says the point lies below the last item.
    const int item = HIWORD(hit) == 0 ? static_cast<int>(LOWORD(hit)) : -1;
    if (item != tip_item_) {
        tip_item_ = item;
        // The shown tip belongs to the item left: it is taken down and asks
        // for its text again when it shows next.
        SendMessageW(tooltip_, TTM_POP, 0, 0);
    }
}

LRESULT CALLBACK ListBox::Subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<ListBox*>(data);
    switch (msg) {
    case WM_CHAR:
        // A typed character would move the selection to the first item that
        // begins with it.
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_DELETE && self->on_delete_key) {
            self->on_delete_key();
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        self->FollowPointer(lparam);
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (header->hwndFrom == self->tooltip_ && header->code == TTN_GETDISPINFOW) {
            auto* tip = reinterpret_cast<NMTTDISPINFOW*>(lparam);
            // The text stays in the list's keeping until the next request.
            self->tip_text_ = self->tip_item_ >= 0 ? self->Item(self->tip_item_) : std::wstring();
            // With no row under the pointer the text is empty, and a tooltip without text does not
            // appear.
            tip->lpszText = self->tip_text_.data();
            return 0;
        }
        break;
    }
    case WM_NCDESTROY:
        // WM_NCDESTROY is the last message a window gets, so the subclass is taken off here; the
        // message still goes on to DefSubclassProc below.
        RemoveWindowSubclass(hwnd, Subclass, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

bool ListBox::OnDrawItem(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    if (item.itemID == static_cast<UINT>(-1)) {
        // An empty list with the focus.
        if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
        return true;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = IsWindowEnabled(hwnd()) != FALSE;
    HBRUSH background = selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : OnColor(dc);
    // A selected row is filled with the highlight colour, another row with the brush from OnColor,
    // or with the system window colour when that gives none.
    FillRect(dc, &item.rcItem, background != nullptr ? background : GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    // Disabled is tested before selected, so a selected row of a disabled list gets grey text on
    // the highlight colour.
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = item.rcItem;
    // Two pixels stay free on each side: a row from 0 to 200 leaves 196 pixels, and the text is
    // shortened to that width.
    text.left += 2;
    text.right -= 2;
    const std::wstring shown = ShortenedInTheMiddle(dc, Item(static_cast<int>(item.itemID)), text.right - text.left);
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
    return true;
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
    // LB_GETTEXT also writes a terminating null, hence one character more than the length;
    // resizing to the returned count cuts it off again. For "ab" the buffer holds 3 characters and
    // the result 2.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(hwnd(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::vector<int> ListBox::SelectedIndices() const {
    const LRESULT count = SendMessageW(hwnd(), LB_GETSELCOUNT, 0, 0);
    // Covers both an empty selection and LB_ERR, which is negative and would turn into a huge
    // vector size.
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

/*
 * Wraps a list view that has a single column, number 0, and keeps no copy of its entries: counts,
 * captions and selection are asked of the control each time. Its notifications come in through
 * OnNotify, which passes selection changes and double-clicks on to the two callbacks.
 */
#include "win32/report_list.h"

namespace tavlora::win {

void ReportList::Create(HWND parent, const Bounds& place, const std::wstring& header, int column_width) {
    CreateControl(WC_LISTVIEWW, parent, place,
                  LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP, 0, L"");
    ListView_SetExtendedListViewStyle(hwnd(), LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(header.c_str());
    column.cx = column_width;
    ListView_InsertColumn(hwnd(), 0, &column);
}

void ReportList::SetImageList(HIMAGELIST images) {
    ListView_SetImageList(hwnd(), images, LVSIL_SMALL);
    ListView_SetImageList(hwnd(), images, LVSIL_NORMAL);
}

void ReportList::SetColumnWidth(int width) { ListView_SetColumnWidth(hwnd(), 0, width); }

void ReportList::SetBackgroundColour(COLORREF colour) {
    // The control paints the area behind captions in a colour of its own, so both are set to keep
    // the captions from standing on differently coloured strips.
    ListView_SetBkColor(hwnd(), colour);
    ListView_SetTextBkColor(hwnd(), colour);
}

void ReportList::AddEntry(const std::wstring& caption, int image) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    // The count is the index after the last entry, so with three entries the new one becomes
    // number 3.
    item.iItem = Count();
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    item.iImage = image;
    ListView_InsertItem(hwnd(), &item);
}

int ReportList::Count() const { return ListView_GetItemCount(hwnd()); }

std::wstring ReportList::Caption(int index) const {
    // Room for 255 characters and the terminator; a longer caption comes back cut.
    wchar_t text[256] = {};
    ListView_GetItemText(hwnd(), index, 0, text, 256);
    return text;
}

int ReportList::SelectedIndex() const { return ListView_GetNextItem(hwnd(), -1, LVNI_SELECTED); }

// The focused entry can differ from the selected one: an entry may keep the focus while none is
// selected.
int ReportList::FocusedIndex() const { return ListView_GetNextItem(hwnd(), -1, LVNI_FOCUSED); }

bool ReportList::OnNotify(NMHDR& header, LRESULT& result) {
    result = 0;
    switch (header.code) {
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        const bool was_selected = (change.uOldState & LVIS_SELECTED) != 0;
        const bool is_selected = (change.uNewState & LVIS_SELECTED) != 0;
        // Changes of focus alone are passed over. Moving the selection from entry 2 to 5 gives two
        // calls, (2, false) and (5, true). An index of -1 names no single entry and is not
        // reported.
        if ((change.uChanged & LVIF_STATE) != 0 && was_selected != is_selected && change.iItem >= 0 && on_select_item) {
            on_select_item(change.iItem, is_selected);
        }
        return true;
    }
    case NM_DBLCLK:
        // This arrives for a double-click on empty space too, and the callback gets no index, so
        // it has to ask for the selection and allow for -1.
        if (on_double_click) {
            on_double_click();
        }
        return true;
    default:
        // The one-click activation that hot tracking brings is not handled:
        // only a double-click opens anything.
        return false;
    }
}

}  // namespace tavlora::win

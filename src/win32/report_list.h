// A list view in report view: one row per entry, a small icon before the
// caption, one column under a header. Rows are selected whole, one at a
// time; captions cannot be edited; the entry under the pointer is
// underlined with a hand cursor while the selection stays put.
#pragma once

#include "win32/control.h"

#include <commctrl.h>

namespace tavlora::win {

class ReportList : public Control {
public:
    void Create(HWND parent, const Bounds& place, const std::wstring& header, int column_width);
    // Not owned: it must outlive the list.
    void SetImageList(HIMAGELIST images);
    void SetColumnWidth(int width);
    void SetBackgroundColour(COLORREF colour);
    void AddEntry(const std::wstring& caption, int image);
    int Count() const;
    std::wstring Caption(int index) const;
    // -1 when no entry is selected.
    int SelectedIndex() const;
    int FocusedIndex() const;
    // An entry gained (true) or lost (false) the selection.
    std::function<void(int index, bool selected)> on_select_item;
    std::function<void()> on_double_click;

protected:
    bool OnNotify(NMHDR& header, LRESULT& result) override;
};

}  // namespace tavlora::win

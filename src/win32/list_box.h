// A list of text items in which several items can be selected at once, with
// rows of a fixed height and no jumping to an item by a typed letter.
#pragma once

#include <vector>

#include "win32/control.h"

namespace tavlora::win {

class ListBox : public Control {
public:
    void Create(HWND parent, const Bounds& place, int item_height);
    // A new font makes the list measure its rows from the font again; the
    // fixed height is set once more after it.
    void SetFont(HFONT font);
    // The fixed row height, at a new screen resolution.
    void SetItemHeight(int height);
    void Append(const std::wstring& item);
    void Remove(int index);
    int Count() const;
    std::wstring Item(int index) const;
    std::vector<int> SelectedIndices() const;
    void Select(int index, bool selected);

private:
    int item_height_ = 0;
    static LRESULT CALLBACK IgnoreTyping(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);
};

}  // namespace tavlora::win

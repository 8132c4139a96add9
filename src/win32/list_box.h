// A list of text items in which several items can be selected at once, with
// rows of a fixed height and no jumping to an item by a typed letter. A long
// item is drawn shortened in the middle and shown whole as a tooltip.
#pragma once

#include <functional>
#include <vector>

#include "win32/control.h"

namespace tavlora::win {

class ListBox : public Control {
public:
    ~ListBox() override;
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
    // The tooltip window of the items.
    HWND tooltip() const { return tooltip_; }

    // The Delete key was pressed in the list.
    std::function<void()> on_delete_key;

protected:
    bool OnDrawItem(const DRAWITEMSTRUCT& item) override;

private:
    int item_height_ = 0;
    HWND tooltip_ = nullptr;
    // The item the pointer rests on, whose text the tooltip shows; -1: none.
    int tip_item_ = -1;
    std::wstring tip_text_;
    void FollowPointer(LPARAM at);
    static LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);
};

}  // namespace tavlora::win

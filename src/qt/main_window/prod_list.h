// The main window's list of the maker's other free products.
#pragma once

#include <QTreeWidget>

#include <optional>

#include "support/extensioninfo.h"
#include "window_logic/product_list.h"

namespace tavlora {

// A fixed, read-only list: one row per product with its icon and name; the
// entry's web address rides along hidden and opens on a double-click.
class ProductList : public QTreeWidget, private ProductListView {
    Q_OBJECT
public:
    ProductList(QWidget* parent, PageOpener open_page);

    // Hidden address of an entry (UTF-8).
    static std::string EntryAddress(const QTreeWidgetItem* item);

    // The entry under the pointer, drawn underlined; nullptr when none.
    QTreeWidgetItem* HotItem() const { return hot_item_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void SetHotItem(QTreeWidgetItem* item);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

    // ProductListView
    int SelectedIndex() const override;
    void ClearFocusedEntry() override;
    void ProcessPendingEvents() override;

    ProductListController controller_;
    QTreeWidgetItem* hot_item_ = nullptr;
    // Where the pointer is over the entries (viewport coordinates); nothing
    // when it is elsewhere.
    std::optional<QPoint> pointer_;
};

}  // namespace tavlora

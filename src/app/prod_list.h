// The main window's list of the maker's other free products.
#pragma once

#include <QTreeWidget>

#include "support/extensioninfo.h"

namespace tavlora {

// A fixed, read-only list: one row per product with its icon and name; the
// entry's web address rides along hidden and opens on a double-click.
class TProdList : public QTreeWidget {
    Q_OBJECT
public:
    TProdList(QWidget* parent, PageOpener openPage);

    // Hidden address of an entry (UTF-8).
    static std::string EntryAddress(const QTreeWidgetItem* item);

    // An entry gained or lost the selection: when it lost it, no entry keeps
    // the focus rectangle.
    void ProdListSelectItem(QTreeWidgetItem* item, bool selected);
    // A double-click anywhere in the list: opens the selected entry's page.
    void ProdListDblClick();

    // The entry under the pointer, drawn underlined; nullptr when none.
    QTreeWidgetItem* hotItem() const { return hotItem_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void setHotItem(QTreeWidgetItem* item);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

    PageOpener openPage_;
    QTreeWidgetItem* hotItem_ = nullptr;
};

}  // namespace tavlora

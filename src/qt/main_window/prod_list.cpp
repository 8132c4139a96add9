#include "qt/main_window/prod_list.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <array>
#include <utility>

#include "qt/shared/colour.h"
#include "qt/shared/pictures.h"
#include "window_logic/main_layout.h"

namespace tavlora {

namespace {

// The address has no column of its own; it is kept under this role.
constexpr int kAddressRole = Qt::UserRole;

}  // namespace

ProductList::ProductList(QWidget* parent, PageOpener open_page)
    : QTreeWidget(parent), controller_(*this, std::move(open_page)) {
    setGeometry(kProductListPlace.left, kProductListPlace.top, kProductListPlace.width, kProductListPlace.height);
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    setToolTip(kProductListHint);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Colour(kProductListColour));
    setPalette(colours);

    setColumnCount(1);
    setHeaderLabels({kProductListHeader});
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    setColumnWidth(0, kProductListColumnWidth);

    for (const ProductEntry& product : kProducts) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, QString::fromUtf8(product.caption));
        item->setIcon(0, QIcon(RenderPicture(QStringLiteral(":/products/%1.svg").arg(QLatin1String(product.icon)),
                                             QSize(16, 16))));
        item->setData(0, kAddressRole, QString::fromUtf8(product.address));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // Hot tracking: the entry under the pointer is underlined and the pointer
    // becomes a hand, while the selection stays where the user put it.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ProductList::OnSelectionChanged);
}

std::string ProductList::EntryAddress(const QTreeWidgetItem* item) {
    return item->data(0, kAddressRole).toString().toStdString();
}

void ProductList::OnSelectionChanged(const QItemSelection&, const QItemSelection& deselected) {
    // The view reports a move of the selection as one change, after the new
    // entry already holds the focus; only a selection that has gone for good
    // counts as lost.
    if (!deselected.isEmpty()) {
        controller_.SelectionChanged(!selectedItems().isEmpty());
    }
}

int ProductList::SelectedIndex() const {
    const QList<QTreeWidgetItem*> selection = selectedItems();
    return selection.isEmpty() ? -1 : indexOfTopLevelItem(selection.front());
}

void ProductList::ClearFocusedEntry() { selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate); }

void ProductList::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void ProductList::focusInEvent(QFocusEvent* event) {
    // The view makes its first entry the current one when it gains the focus
    // from the keyboard or the window, and draws it highlighted: an entry
    // the user never picked. Without one, the arrow keys start at the top.
    const bool had_current = currentIndex().isValid();
    QTreeWidget::focusInEvent(event);
    if (!had_current) {
        ClearFocusedEntry();
    }
}

void ProductList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on empty space first counts as a press there, which
    // drops the selection, so nothing opens.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        controller_.DoubleClicked();
    }
}

void ProductList::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = event->position().toPoint();
    SetHotItem(itemAt(*pointer_));
    QTreeWidget::mouseMoveEvent(event);
}

bool ProductList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        pointer_.reset();
        SetHotItem(nullptr);
        break;
    case QEvent::ToolTip: {
        // One hint for the whole list, not one per entry.
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), toolTip(), viewport());
        return true;
    }
    default:
        break;
    }
    return QTreeWidget::viewportEvent(event);
}

void ProductList::scrollContentsBy(int dx, int dy) {
    QTreeWidget::scrollContentsBy(dx, dy);
    // The entries moved under a pointer that stayed (the wheel, the scroll
    // bar): the underline goes to the entry now under it.
    if (pointer_) {
        SetHotItem(itemAt(*pointer_));
    }
}

void ProductList::SetHotItem(QTreeWidgetItem* item) {
    if (item == hot_item_) {
        return;
    }
    if (hot_item_ != nullptr) {
        hot_item_->setData(0, Qt::FontRole, QVariant());
    }
    hot_item_ = item;
    if (hot_item_ != nullptr) {
        QFont underlined = font();
        underlined.setUnderline(true);
        hot_item_->setFont(0, underlined);
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

}  // namespace tavlora

#include "app/prod_list.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <array>
#include <utility>

#include "about/pictures.h"

namespace tavlora {

namespace {

struct ProductEntry {
    const char* caption;
    const char* address;
    const char* icon;
};

// The maker's other free products, and last the page of further free
// applications. The pages live on the maker's site, except the note pad,
// which has a site of its own.
constexpr std::array<ProductEntry, 14> kProducts{{
    {"Picture Resizer", "http://www.tavlora.example/picture-resizer.htm", ":/products/resizer.svg"},
    {"Folder Tidy", "http://www.tavlora.example/folder-tidy.htm", ":/products/tidy.svg"},
    {"Screen Ruler", "http://www.tavlora.example/screen-ruler.htm", ":/products/ruler.svg"},
    {"Colour Dropper", "http://www.tavlora.example/colour-dropper.htm", ":/products/dropper.svg"},
    {"Batch Renamer", "http://www.tavlora.example/batch-renamer.htm", ":/products/renamer.svg"},
    {"Clipboard Keeper", "http://www.tavlora.example/clipboard-keeper.htm", ":/products/clipboard.svg"},
    {"Quick Timer", "http://www.tavlora.example/quick-timer.htm", ":/products/timer.svg"},
    {"Pocket Notes", "http://notes.tavlora.example/", ":/products/notes.svg"},
    {"Disk Space Map", "http://www.tavlora.example/disk-space-map.htm", ":/products/diskmap.svg"},
    {"Checksum Verifier", "http://www.tavlora.example/checksum-verifier.htm", ":/products/checksum.svg"},
    {"Sound Cutter", "http://www.tavlora.example/sound-cutter.htm", ":/products/soundcut.svg"},
    {"Password Maker", "http://www.tavlora.example/password-maker.htm", ":/products/password.svg"},
    {"Window Pinner", "http://www.tavlora.example/window-pinner.htm", ":/products/pinner.svg"},
    {"More free applications...", "http://www.tavlora.example/free-applications.htm", ":/products/more.svg"},
}};

// The address has no column of its own; it is kept under this role.
constexpr int kAddressRole = Qt::UserRole;

}  // namespace

TProdList::TProdList(QWidget* parent, PageOpener openPage) : QTreeWidget(parent), openPage_(std::move(openPage)) {
    setGeometry(5, 197, 315, 113);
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
    setToolTip("Double-click on the desired product to enter the web page");

    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(231, 231, 241));
    setPalette(colours);

    setColumnCount(1);
    setHeaderLabels({"More free products"});
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    setColumnWidth(0, 285);

    for (const ProductEntry& product : kProducts) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, QString::fromUtf8(product.caption));
        item->setIcon(0, QIcon(RenderPicture(product.icon, QSize(16, 16))));
        item->setData(0, kAddressRole, QString::fromUtf8(product.address));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // Hot tracking: the entry under the pointer is underlined and the pointer
    // becomes a hand, while the selection stays where the user put it.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &TProdList::onSelectionChanged);
}

std::string TProdList::EntryAddress(const QTreeWidgetItem* item) {
    return item->data(0, kAddressRole).toString().toStdString();
}

void TProdList::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    for (const QModelIndex& index : deselected.indexes()) {
        ProdListSelectItem(itemFromIndex(index), false);
    }
    for (const QModelIndex& index : selected.indexes()) {
        ProdListSelectItem(itemFromIndex(index), true);
    }
}

void TProdList::ProdListSelectItem(QTreeWidgetItem*, bool selected) {
    if (selected) {
        return;
    }
    // The view reports a move of the selection as one change, after the new
    // entry already holds the focus; only a selection that has gone for good
    // takes the focus rectangle with it.
    if (selectedItems().isEmpty()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void TProdList::ProdListDblClick() {
    const QList<QTreeWidgetItem*> selection = selectedItems();
    if (selection.isEmpty()) {
        return;
    }
    // Let the list repaint before the browser takes a while to start.
    QCoreApplication::processEvents();
    openPage_(EntryAddress(selection.front()));
}

void TProdList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on empty space first counts as a press there, which
    // drops the selection, so nothing opens.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        ProdListDblClick();
    }
}

void TProdList::mouseMoveEvent(QMouseEvent* event) {
    setHotItem(itemAt(event->position().toPoint()));
    QTreeWidget::mouseMoveEvent(event);
}

bool TProdList::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        setHotItem(nullptr);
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

void TProdList::setHotItem(QTreeWidgetItem* item) {
    if (item == hotItem_) {
        return;
    }
    if (hotItem_ != nullptr) {
        hotItem_->setData(0, Qt::FontRole, QVariant());
    }
    hotItem_ = item;
    if (hotItem_ != nullptr) {
        QFont underlined = font();
        underlined.setUnderline(true);
        hotItem_->setFont(0, underlined);
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

}  // namespace tavlora

#include "qt/main_window/batch_list.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace tavlora {
namespace {

// Rows of a fixed height, each as wide as the list: a row as wide as its
// text would be cut at the list's edge instead of shortened.
class FixedHeightRows : public QStyledItemDelegate {
public:
    FixedHeightRows(QListWidget* list, int height) : QStyledItemDelegate(list), list_(list), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {list_->viewport()->width(), height_};
    }

private:
    QListWidget* list_;
    int height_;
};

}  // namespace

BatchList::BatchList(QWidget* parent, int item_height) : QListWidget(parent) {
    setItemDelegate(new FixedHeightRows(this, item_height));
    setUniformItemSizes(true);
    // The rows follow the list's width, also when its scroll bar comes.
    setResizeMode(QListView::Adjust);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void BatchList::AddFolder(const QString& folder) {
    auto* item = new QListWidgetItem(folder, this);
    item->setToolTip(folder);
}

void BatchList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit DeletePressed();
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace tavlora

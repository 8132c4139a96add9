#include "qt/main_window/batch_list.h"

#include <QStyledItemDelegate>

namespace tavlora {
namespace {

class FixedHeightRows : public QStyledItemDelegate {
public:
    FixedHeightRows(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

private:
    int height_;
};

}  // namespace

BatchList::BatchList(QWidget* parent, int item_height) : QListWidget(parent) {
    setItemDelegate(new FixedHeightRows(this, item_height));
    setUniformItemSizes(true);
}

}  // namespace tavlora

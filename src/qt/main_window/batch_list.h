// The main window's list of folders for a batch.
#pragma once

#include <QListWidget>
#include <QString>

namespace tavlora {

// The batch list: several items selectable, no jumping by typed letters,
// rows of a fixed height.
class BatchList : public QListWidget {
    Q_OBJECT
public:
    BatchList(QWidget* parent, int item_height);
    void keyboardSearch(const QString&) override {}
};

}  // namespace tavlora

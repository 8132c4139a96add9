// The main window's list of folders for a batch.
#pragma once

#include <QListWidget>
#include <QString>

namespace tavlora {

// The batch list: several items selectable, no jumping by typed letters,
// rows of a fixed height. A long folder is shortened in the middle, so that
// its start and its own name stay in sight, and shown whole as the row's
// tooltip.
class BatchList : public QListWidget {
    Q_OBJECT
public:
    BatchList(QWidget* parent, int item_height);
    void keyboardSearch(const QString&) override {}
    void AddFolder(const QString& folder);

signals:
    // The Delete key, to remove the selected folders.
    void DeletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tavlora

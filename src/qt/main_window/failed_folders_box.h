// The box after a batch that lists the folders it could not join: a heading
// over a list of folders and causes that fits the screen it is shown on.
#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "window_logic/main_view.h"

class QTreeWidget;

namespace tavlora {

class ScreenCentring;

class FailedFoldersBox final : public QDialog {
    Q_OBJECT
public:
    // Captioned "Information", with the information icon and one OK button.
    FailedFoldersBox(QWidget* owner, const QString& heading, const std::vector<FailedFolder>& failures);

    // One row per folder: the folder, then the cause.
    QTreeWidget* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* list_;
    ScreenCentring* centring_ = nullptr;  // a child of the box
};

}  // namespace tavlora

// Folders dragged from a file manager onto the main window. The window takes
// a drag of files (text/uri-list) wherever it lands, also on a control that
// would take the text of the drop itself (an edit), and hands the dropped
// paths on once the drop is over, so that the file manager is not held by
// a box the window opens for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>

class QWidget;

namespace tavlora {

class FolderDropFilter final : public QObject {
public:
    struct Hooks {
        // Whether a drop would be taken now; a drag is refused otherwise.
        std::function<bool()> takes_drops;
        // Whether a point of the window lies on the batch panel.
        std::function<bool(QPoint)> on_batch_panel;
        // The dropped paths, in the system's spelling; addresses that are no
        // local files as they are written.
        std::function<void(const std::vector<std::string>&, bool onto_batch_panel)> dropped;
    };

    // Watches `window` and its controls that take drops of their own; lives
    // as long as the window.
    FolderDropFilter(QWidget* window, Hooks hooks);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Hooks hooks_;
};

}  // namespace tavlora

/*
 * Intercepts URL drags over the window and its drop-taking controls, accepts or refuses them as
 * the hooks decide, and hands the dropped paths on from the event loop. Drags without URLs pass
 * through untouched.
 */
#include "qt/main_window/folder_drop_filter.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tavlora {
namespace {

std::vector<std::string> DroppedPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls()) {
        paths.push_back(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()).toStdString()
                                          : url.toDisplayString().toStdString());
    }
    return paths;
}

}  // namespace

FolderDropFilter::FolderDropFilter(QWidget* window, Hooks hooks)
    : QObject(window), window_(window), hooks_(std::move(hooks)) {
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
    // A drag goes to the control under it when that control takes drops.
    for (QWidget* control : window_->findChildren<QWidget*>()) {
        // Only controls that exist now are watched, so the filter has to be created after them.
        if (control->acceptDrops()) control->installEventFilter(this);
    }
}

bool FolderDropFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // Text dragged onto an edit is the edit's.
    if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) return false;
    if (!hooks_.takes_drops()) {
        drop->ignore();
        return true;
    }
    // Copy is forced so that the drag's source does not treat the drop as a move and delete its
    // files.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(window_, drop->position().toPoint());
        const bool onto_batch_panel = hooks_.on_batch_panel(at);
        // The paths are copied into the closure because the mime data may be gone when it runs;
        // with the filter as context, destroying it cancels the call.
        QMetaObject::invokeMethod(
            this, [this, paths = DroppedPaths(*drop->mimeData()), onto_batch_panel] { hooks_.dropped(paths, onto_batch_panel); },
            Qt::QueuedConnection);
    }
    return true;
}

}  // namespace tavlora

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QToolButton>

#include "qt/about_window/about.h"
#include "qt/main_window/dialogs.h"
#include "qt/main_window/failed_folders_box.h"
#include "qt/main_window/qt_name_filter.h"
#include "qt/shared/screen_centring.h"

namespace tavlora {
namespace {

// A message box in the middle of the screen its owner is on (or the primary
// screen), rather than over its owner as Qt would place it. It is placed
// while it is being shown: only then does it wrap its text and take its
// final size, and it is not yet on the screen.
class ScreenCentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (centring_ == nullptr) {
            QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen();
            centring_ = new ScreenCentring(this, screen, parentWidget());
        } else {
            centring_->Centre();
        }
    }

private:
    ScreenCentring* centring_ = nullptr;  // a child of the box
};

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    ScreenCentredMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

class RealDialogs final : public Dialogs {
public:
    RealDialogs() {
        // Qt's file dialogs write their history, last folder and view to
        // the user's QtProject.conf whenever one closes. The program stores
        // nothing between runs: the user's settings point below a device,
        // where no folder or file can be made (also for root), and the
        // dialogs' history is kept here for the run.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        }
    }

    std::optional<QString> BrowseForFolder(QWidget* owner, const QString& prompt, const QString& start) override {
        QFileDialog dialog(owner, prompt);
        dialog.setHistory(history_);
        dialog.setFileMode(QFileDialog::Directory);
        // Qt's own dialog: it is the one that can hide its "create folder"
        // button (read-only) on every platform.
        dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
        // Read-only only disables the button; the browser has none at all.
        if (auto* new_folder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"))) {
            new_folder->hide();
        }
        if (!start.isEmpty() && QDir(start).exists()) {
            dialog.setDirectory(start);
        }
        const bool accepted = dialog.exec() == QDialog::Accepted;
        history_ = dialog.history();
        if (!accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    }

    void ShowInformation(QWidget* owner, const QString& text) override {
        ShowMessageBox(owner, QMessageBox::Information, QStringLiteral("Information"), text);
    }

    void ShowFailedFolders(QWidget* owner, const QString& heading, const std::vector<FailedFolder>& failures) override {
        FailedFoldersBox box(owner, heading, failures);
        box.exec();
    }

    QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& proposed) override {
        QInputDialog dialog(owner);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(proposed);
        if (dialog.exec() != QDialog::Accepted) {
            return proposed;
        }
        return dialog.textValue();
    }

    std::optional<QString> SaveFile(QWidget* owner, const SaveFileRequest& request) override {
        QFileDialog dialog(owner);
        dialog.setHistory(history_);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QtNameFilter(QString::fromStdString(request.filter)));
        dialog.setDirectory(QString::fromStdString(request.folder));
        dialog.selectFile(QString::fromStdString(request.file_name));
        const bool accepted = dialog.exec() == QDialog::Accepted;
        history_ = dialog.history();
        if (!accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst();
    }

    void ShowError(QWidget* owner, const QString& text) override {
        ShowMessageBox(owner, QMessageBox::Critical, QCoreApplication::applicationName(), text);
    }

    void ShowAbout(QWidget* owner, const PageOpener& open_page) override {
        AboutForm form(owner, open_page);
        form.exec();
    }

private:
    // The folders the file dialogs visited in this run.
    QStringList history_;
};

}  // namespace

Dialogs& QtDialogs() {
    static RealDialogs dialogs;
    return dialogs;
}

}  // namespace tavlora

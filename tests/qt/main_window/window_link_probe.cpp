// Opens one page through the real windows and the real OpenWebPage, in a
// process of its own, so that the test can give it a desktop of its choosing
// (GIO reads the XDG folders once per process).
//
//   tavlora-window-link-probe product ROW     double-click entry ROW of the product list
//   tavlora-window-link-probe too-large DIR   join DIR (2 x 1 tiles too wide) and close the message
//   tavlora-window-link-probe about           click Home in the about window
//   tavlora-window-link-probe folders DIR     the real folder dialog twice: DIR/a chosen
//                                             first, then seen in the second's history
//
// Exit status: 0 done and no child of ours left behind, 2 wrong usage,
// 3 a child is left to reap, 4 the window did not do what was asked.
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QDBusConnection>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/file_system.h"
#include "qt/about_window/about.h"
#include "qt/main_window/dialogs.h"
#include "qt/main_window/main_form.h"
#include "qt/main_window/prod_list.h"
#include "support/extensioninfo.h"

namespace {

// Answers the folder dialog with one folder and closes every message at
// once, keeping its text; asks nothing else.
class AnsweringDialogs final : public tavlora::Dialogs {
public:
    QString folder;
    QStringList information;
    bool unexpected = false;

    std::optional<QString> BrowseForFolder(QWidget*, const QString&, const QString&) override { return folder; }
    void ShowInformation(QWidget*, const QString& text) override { information.push_back(text); }
    void ShowFailedFolders(QWidget*, const QString& heading, const std::vector<tavlora::FailedFolder>&) override {
        information.push_back(heading);
    }
    QString InputBox(QWidget*, const QString&, const QString&, const QString& proposed) override {
        unexpected = true;
        return proposed;
    }
    std::optional<QString> SaveFile(QWidget*, const tavlora::SaveFileRequest&) override {
        unexpected = true;
        return std::nullopt;
    }
    void ShowError(QWidget*, const QString&) override { unexpected = true; }
    void ShowAbout(QWidget*, const tavlora::PageOpener&) override { unexpected = true; }
};

bool OpenPage(const std::string& address) { return tavlora::OpenWebPage(address); }

// The links need no session bus.
QDBusConnection NoBus() { return QDBusConnection(QStringLiteral("no bus")); }

bool DoubleClickProduct(int row) {
    AnsweringDialogs dialogs;
    tavlora::MainForm form(dialogs, OpenPage, tavlora::RealFileSystem(), NoBus());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return false;
    QTreeWidgetItem* entry = form.product_list_->topLevelItem(row);
    if (entry == nullptr) return false;
    form.product_list_->scrollToItem(entry);
    const QPoint centre = form.product_list_->visualItemRect(entry).center();
    QTest::mouseClick(form.product_list_->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.product_list_->viewport(), Qt::LeftButton, {}, centre);
    return !dialogs.unexpected;
}

bool JoinTooLarge(const QString& folder) {
    AnsweringDialogs dialogs;
    dialogs.folder = folder;
    tavlora::MainForm form(dialogs, OpenPage, tavlora::RealFileSystem(), NoBus());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return false;
    form.columns_edit_->setText("2");
    form.rows_edit_->setText("1");
    QTest::mouseClick(form.join_button_, Qt::LeftButton);
    // The page opens after the message; the job ends after both.
    const bool ended = QTest::qWaitFor([&] { return !dialogs.information.isEmpty() && form.join_button_->isEnabled(); },
                                       30000);
    return ended && dialogs.information.size() == 1 && !dialogs.unexpected;
}

bool ClickHome() {
    tavlora::AboutForm form(nullptr, OpenPage);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return false;
    QTest::mouseClick(form.home_button_, Qt::LeftButton);
    return true;
}

// Runs `step` on the folder dialog once it is open, then accepts it.
std::optional<QString> AnswerFolderDialog(const QString& start, const std::function<void(QFileDialog&)>& step) {
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        step(*dialog);
        // QFileDialog hides its accept(); the dialog's own is the OK button.
        static_cast<QDialog*>(dialog)->accept();
    });
    return tavlora::QtDialogs().BrowseForFolder(nullptr, QStringLiteral("Folder"), start);
}

bool ChooseFoldersTwice(const QString& folder) {
    const QString chosen = folder + QStringLiteral("/a");
    const auto first = AnswerFolderDialog(folder, [&](QFileDialog& dialog) { dialog.setDirectory(chosen); });
    QStringList history;
    const auto second = AnswerFolderDialog(folder, [&](QFileDialog& dialog) { history = dialog.history(); });
    return first == chosen && second == folder && history.contains(chosen);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool done = false;
    if (argc == 3 && std::strcmp(argv[1], "product") == 0) {
        done = DoubleClickProduct(std::atoi(argv[2]));
    } else if (argc == 3 && std::strcmp(argv[1], "too-large") == 0) {
        done = JoinTooLarge(QString::fromLocal8Bit(argv[2]));
    } else if (argc == 2 && std::strcmp(argv[1], "about") == 0) {
        done = ClickHome();
    } else if (argc == 3 && std::strcmp(argv[1], "folders") == 0) {
        done = ChooseFoldersTwice(QString::fromLocal8Bit(argv[2]));
    } else {
        return 2;
    }
    if (!done) return 4;
    int status = 0;
    const bool no_child = waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    return no_child ? 0 : 3;
}

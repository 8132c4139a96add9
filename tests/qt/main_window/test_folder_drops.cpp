// Folders dragged from a file manager onto the window, delivered as Qt
// delivers a drag (to the control under the point that takes drops, else
// to the window), and the folders the program is started with.
#include <gtest/gtest.h>


#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "qt/main_window/folder_arguments.h"
#include "gated_output.h"
#include "window_fixture.h"
#include "window_logic/main_layout.h"

namespace tavlora {
namespace {

class FolderDropTest : public testing::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        WindowTest::SetUp();
        form->columns_edit_->setText("3");
        form->rows_edit_->setText("2");
    }

    // Six 10 x 8 BMP tiles in a new folder `name` of root.
    QString MakeTiles(const QString& name) const {
        const QString folder = root.path() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < 6; ++i) {
            QImage tile(10, 8, QImage::Format_RGB32);
            tile.fill(QColor::fromHsv(i * 50, 180, 220));
            EXPECT_TRUE(tile.save(QStringLiteral("%1/img%2.bmp").arg(folder).arg(i + 1), "BMP"));
        }
        return folder;
    }

    // The control that Qt hands a drag at `at` (window coordinates) to.
    QWidget* DropTarget(QPoint at) const {
        QWidget* target = form->childAt(at);
        if (target == nullptr) target = form.get();
        while (target != form.get() && !target->acceptDrops()) target = target->parentWidget();
        return target;
    }

    // Drags `data` to `at` and drops it there when the drag is taken.
    // Returns whether it was taken.
    bool DragAndDrop(QMimeData& data, QPoint at) const {
        QWidget* target = DropTarget(at);
        const QPoint local = target->mapFrom(form.get(), at);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(local, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(local, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent drop(QPointF(local), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Copied, never moved: the file manager must not delete the folder.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        return true;
    }

    bool DropFolders(const QStringList& paths, QPoint at) const {
        QList<QUrl> urls;
        for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
        QMimeData data;
        data.setUrls(urls);
        return DragAndDrop(data, at);
    }

    static QPoint Centre(const QWidget* control) {
        return control->mapTo(control->window(), control->rect().center());
    }

    // Waits for the result of a join started after the status was last
    // set to something else (ForgetResult).
    bool WaitForResult() const {
        return QTest::qWaitFor(
            [this] {
                return form->join_button_->isEnabled() && form->status_label_->text().startsWith("Completed");
            },
            30000);
    }

    void ForgetResult() const { form->status_label_->setText("(before the drop)"); }

    static QStringList Items(const QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text());
        return items;
    }

    QTemporaryDir root;
};

TEST_F(FolderDropTest, AFolderDroppedAnywhereOnTheWindowIsJoined) {
    const std::pair<const char*, QWidget*> places[] = {
        {"status", form->status_label_},
        // An edit takes dropped text itself; dropped folders are the window's.
        {"columns edit", form->columns_edit_},
        {"output group", form->output_group_},
        {"join button", form->join_button_},
    };
    for (const auto& [name, control] : places) {
        SCOPED_TRACE(name);
        const QString folder = MakeTiles(name);
        ForgetResult();
        ASSERT_TRUE(DropFolders({folder}, Centre(control)));
        ASSERT_TRUE(WaitForResult()) << form->status_label_->text().toStdString();
        EXPECT_EQ(form->status_label_->text(), "Completed\r\n\r\nfinal size\r\n30x16");
        EXPECT_EQ(QImageReader(folder + "/" + name + ".jpg").size(), QSize(30, 16));
        EXPECT_EQ(form->columns_edit_->text(), "3");
        EXPECT_EQ(form->width(), kMainClientWidth);
    }
    EXPECT_TRUE(dialogs.information.empty());
    EXPECT_TRUE(dialogs.folder_questions.empty());
}

TEST_F(FolderDropTest, SeveralFoldersOrOneOntoTheBatchPanelAreListed) {
    const QString a = MakeTiles("a"), b = MakeTiles("b"), c = MakeTiles("c"), d = MakeTiles("d");
    ASSERT_TRUE(DropFolders({a, b}, Centre(form->status_label_)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->batch_list_->count() == 2; }, 5000));
    EXPECT_EQ(form->width(), kBatchClientWidth);
    EXPECT_TRUE(form->batch_list_->isEnabled());
    EXPECT_EQ(form->join_button_->text(), "Start batch");
    EXPECT_EQ(form->status_label_->text(), "6 images needed") << "nothing starts";

    ASSERT_TRUE(DropFolders({c}, Centre(form->batch_list_)));
    ASSERT_TRUE(DropFolders({d}, Centre(form->delete_folders_button_)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->batch_list_->count() == 4; }, 5000));
    EXPECT_EQ(Items(form->batch_list_), (QStringList{a, b, c, d}));

    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->batch_list_->count() == 0 && form->join_button_->isEnabled(); },
                                30000));
    for (const QString& folder : {a, b, c, d}) {
        EXPECT_EQ(QImageReader(folder + "/" + QDir(folder).dirName() + ".jpg").size(), QSize(30, 16)) << folder.toStdString();
    }
    EXPECT_TRUE(dialogs.information.empty());
}

TEST_F(FolderDropTest, FilesAreRefusedAndTextIsLeftToTheEdits) {
    const QString folder = MakeTiles("set");
    ASSERT_TRUE(DropFolders({folder + "/img1.bmp"}, Centre(form->status_label_)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.information.empty(); }, 5000));
    EXPECT_EQ(dialogs.information.at(0),
              "Only folders can be joined. Not a folder:\r\n" + QDir::toNativeSeparators(folder + "/img1.bmp"));
    EXPECT_EQ(form->status_label_->text(), "6 images needed");

    // Plain text is no drop of files: the window does not take it.
    QMimeData text;
    text.setText(folder);
    EXPECT_FALSE(DragAndDrop(text, Centre(form->status_label_)));
}

class FolderDropDuringAJobTest : public FolderDropTest {
protected:
    // The join waits at its output's first byte, after the saving notice,
    // until the test lets it go.
    FolderDropDuringAJobTest() {
        held.gate().Shut();
        fs = &held;
    }
    void TearDown() override {
        held.gate().Open();
        FolderDropTest::TearDown();
    }
    testing::OutputGateFileSystem held;
};

TEST_F(FolderDropDuringAJobTest, DragsAreRefusedWhileAJobRuns) {
    const QString first = MakeTiles("first"), second = MakeTiles("second");
    ASSERT_TRUE(DropFolders({first}, Centre(form->status_label_)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->status_label_->text() == "Saving image..."; }, 30000));
    EXPECT_FALSE(DropFolders({second}, Centre(form->status_label_)));
    EXPECT_FALSE(DropFolders({second}, Centre(form->columns_edit_)));
    EXPECT_EQ(form->columns_edit_->text(), "3");
    held.gate().Open();
    ASSERT_TRUE(WaitForResult());
    ForgetResult();
    EXPECT_TRUE(DropFolders({second}, Centre(form->status_label_)));
    ASSERT_TRUE(WaitForResult());
    EXPECT_TRUE(QFile::exists(second + "/second.jpg"));
}

TEST(FolderArguments, AreMadeAbsoluteAgainstTheCurrentFolder) {
    const QString current = QDir::currentPath();
    const std::vector<std::string> folders =
        FolderArguments({"tavlora", "set1", "./a/../b/", "/srv/pics", "", "/"});
    const std::vector<std::string> expected = {(current + "/set1").toStdString(), (current + "/b").toStdString(),
                                               "/srv/pics", "/"};
    EXPECT_EQ(folders, expected);
    EXPECT_TRUE(FolderArguments({"tavlora"}).empty());
}

// `tavlora FOLDER`, as a file manager's "Open With" starts it: the window
// opens and joins the folder with the default settings.
TEST(ProgramArguments, TheProgramStartedWithAFolderJoinsIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir("set"));
    for (int i = 0; i < 16; ++i) {
        QImage tile(5, 4, QImage::Format_RGB32);
        tile.fill(Qt::darkCyan);
        ASSERT_TRUE(tile.save(QStringLiteral("%1/set/t%2.bmp").arg(root.path()).arg(i + 10), "BMP"));
    }
    QProcess program;
    program.setWorkingDirectory(root.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(TAVLORA_APP_EXE, {"set"});
    ASSERT_TRUE(program.waitForStarted());
    const QString output = root.path() + "/set/set.jpg";
    // The picture is moved onto its name whole, so once it is there it reads.
    const bool joined = QTest::qWaitFor([&] { return QFile::exists(output); }, 30000);
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(joined) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QImageReader(output).size(), QSize(20, 16));
}

}  // namespace
}  // namespace tavlora

// Jobs through the real worker: output names, results, batches and closing
// the window while a job runs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>

#include "codec/stored_texts.h"
#include "jpeg_segments.h"
#include "libjpeg_reference.h"
#include "qt/main_window/prod_list.h"
#include "gated_output.h"
#include "window_fixture.h"

namespace tavlora {
namespace {

using testing::Gate;
using testing::GatedOutput;

// The real disk, with a gate in front of the output's first byte and one in
// front of every file read: while the first is shut a job stops at its
// first write, after its saving notice; while the second is shut, before
// its first notice.
class GatedFileSystem : public FileSystem {
public:
    bool IsDirectory(const std::string& path) const override { return real_.IsDirectory(path); }
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override { return real_.ListDirectory(dir); }
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        read_.Pass();
        return real_.OpenFile(path);
    }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        return std::make_unique<GatedOutput>(real_.CreateOutput(path), create_);
    }
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        return real_.CreateScratch(path);
    }

    // The gate in front of the output file.
    void Shut() { create_.Shut(); }
    void Open() { create_.Open(); }
    bool Waiting() const { return create_.Waiting(); }
    Gate& ReadGate() const { return read_; }

private:
    FileSystem& real_ = RealFileSystem();
    Gate create_;
    mutable Gate read_;
};

const char* const kBefore = "(before the job)";

class JobTest : public testing::WindowTest {
protected:
    JobTest() { fs = &gate; }

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(root.isValid());
    }

    void TearDown() override {
        gate.ReadGate().Open();
        gate.Open();
        WindowTest::TearDown();
    }

    QString Folder(const QString& name) const { return root.path() + "/" + name; }

    // `count` tiles of `size` named img01... in `name`, a new folder of root.
    QString MakeTiles(const QString& name, int count, QSize size, const char* format = "BMP") const {
        const QString folder = Folder(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString extension = QString::fromLatin1(format).toLower();
        for (int i = 0; i < count; ++i) {
            QImage tile(size, QImage::Format_RGB32);
            tile.fill(TileColour(i));
            const QString path = QStringLiteral("%1/img%2.%3").arg(folder).arg(i + 1, 2, 10, QChar('0')).arg(extension);
            EXPECT_TRUE(tile.save(path, format)) << path.toStdString();
        }
        return folder;
    }

    // The colour of tile i (from 0) of MakeTiles.
    static QColor TileColour(int i) { return QColor::fromHsv((i * 47) % 360, 180, 220); }

    void SetGrid(int cols, int rows) {
        form->columns_edit_->setText(QString::number(cols));
        form->rows_edit_->setText(QString::number(rows));
    }

    bool Idle() const {
        const QString text = form->status_label_->text();
        return form->join_button_->isEnabled() && text != kBefore && !text.startsWith("Processing") &&
               text != "Saving image...";
    }

    // Presses the join button and waits until the window is idle again with
    // a result shown (or, for a batch, until the list is done).
    void RunAndWait() {
        form->status_label_->setText(kBefore);
        Click(form->join_button_);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Idle() && form->batch_list_->count() == 0; }, 30000))
            << form->status_label_->text().toStdString();
    }

    // Batch mode on, with the subfolders of `name` (a folder of root) listed.
    void ListBatch(const QString& name) {
        Click(form->batch_button_);
        dialogs.folder_answers.push_back(Folder(name));
        Click(form->add_folders_button_);
    }

    void JoinFolder(const QString& folder) {
        dialogs.folder_answers.push_back(folder);
        RunAndWait();
    }

    static QSize ImageSize(const QString& path) { return QImageReader(path).size(); }

    // The list shows a highlighted row for a selected entry, or for its
    // current entry while it has the focus.
    void ExpectNoHighlightInTheProductList(const char* when) const {
        EXPECT_TRUE(form->product_list_->selectedItems().isEmpty()) << when;
        EXPECT_FALSE(form->product_list_->hasFocus() && form->product_list_->currentItem() != nullptr) << when;
    }

    std::vector<QWidget*> JobControls() const {
        return {form->rows_edit_, form->columns_edit_,    form->jpeg_radio_,     form->bmp_radio_,  form->by_columns_check_,
                form->destination_check_, form->ask_filename_check_, form->quality_link_, form->join_button_};
    }

    GatedFileSystem gate;
    QTemporaryDir root;
};

TEST_F(JobTest, JoinsAFolderIntoItselfWithProgressAndFinalSize) {
    const QString set1 = MakeTiles("set1", 6, {10, 8});
    SetGrid(3, 2);
    gate.Shut();
    dialogs.folder_answers.push_back(set1);
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.Waiting(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->status_label_->text() == "Saving image..."; }, 5000))
        << form->status_label_->text().toStdString();
    for (QWidget* control : JobControls()) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    for (QWidget* control : {static_cast<QWidget*>(form->batch_button_), static_cast<QWidget*>(form->help_button_),
                             static_cast<QWidget*>(form->about_button_), static_cast<QWidget*>(form->add_folders_button_),
                             static_cast<QWidget*>(form->delete_folders_button_)}) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 30000));

    EXPECT_EQ(form->status_label_->text(), "Completed\r\n\r\nfinal size\r\n30x16");
    EXPECT_EQ(ImageSize(set1 + "/set1.jpg"), QSize(30, 16));
    for (QWidget* control : JobControls()) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_EQ(form->join_button_->text(), "Select and join");
    EXPECT_TRUE(dialogs.information.empty());
    EXPECT_TRUE(dialogs.errors.empty());
    // Disabling the join button took the focus from it; the product list
    // must not be left with a highlighted or focused entry.
    ExpectNoHighlightInTheProductList("after the job");
    // Also once the window is active again, as after a message box.
    {
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ExpectNoHighlightInTheProductList("after another window");

    // The first picture now lies among the tiles: one JPEG too many.
    QDir(set1).removeRecursively();
    MakeTiles("set1", 4, {10, 8}, "JPG");
    SetGrid(2, 2);
    JoinFolder(set1);
    EXPECT_EQ(ImageSize(set1 + "/set1.jpg"), QSize(20, 16));
    JoinFolder(set1);
    EXPECT_EQ(dialogs.information,
              std::vector<QString>{"Selected folder does not have exactly 4 images (JPEG or BMP)."});
}

TEST_F(JobTest, DestinationFolderAndBmpOutput) {
    const QString set1 = MakeTiles("set1", 4, {6, 5});
    const QString joined = Folder("joined");
    ASSERT_TRUE(QDir().mkpath(joined));
    SetGrid(2, 2);
    Click(form->bmp_radio_);
    dialogs.folder_answers.push_back(joined);
    Click(form->destination_check_);
    ASSERT_TRUE(form->destination_check_->isChecked());

    JoinFolder(set1);
    EXPECT_EQ(ImageSize(joined + "/set1.bmp"), QSize(12, 10));
    EXPECT_FALSE(QFile::exists(set1 + "/set1.bmp"));
    EXPECT_FALSE(form->quality_link_->isEnabled());
    EXPECT_TRUE(form->destination_check_->isChecked());
}

// The settings of the window reach the written file: its layout and
// libjpeg's quantisation tables for the chosen quality.
TEST_F(JobTest, InvertOrderAndQualityReachTheWrittenFile) {
    const QString set1 = MakeTiles("set1", 6, {16, 8});
    SetGrid(3, 2);
    Click(form->by_columns_check_);
    ASSERT_TRUE(form->by_columns_check_->isChecked());
    dialogs.input_answers.push_back("40");
    Click(form->quality_link_);
    JoinFolder(set1);

    QFile output(set1 + "/set1.jpg");
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    const QByteArray bytes = output.readAll();
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    EXPECT_EQ(testing::QuantisationTables(file), testing::LibjpegQuantisationTables(40));

    const QImage picture = QImage::fromData(bytes);
    ASSERT_EQ(picture.size(), QSize(48, 16));
    // Column by column: tile k in column k / 2, row k % 2. Each centre is
    // nearest to its own tile's colour.
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (int k = 0; k < 6; ++k) {
        const QColor centre = picture.pixelColor(16 * (k / 2) + 8, 8 * (k % 2) + 4);
        int nearest = 0;
        for (int i = 1; i < 6; ++i)
            if (distance(centre, TileColour(i)) < distance(centre, TileColour(nearest))) nearest = i;
        EXPECT_EQ(nearest, k) << "at the place of tile " << k;
    }
}

TEST_F(JobTest, AskForFilenameProposesTheDefaultNameAndCancelKeepsIt) {
    const QString set1 = MakeTiles("set1", 2, {4, 4});
    SetGrid(2, 1);
    Click(form->ask_filename_check_);
    Click(form->bmp_radio_);

    dialogs.save_answers.push_back(std::nullopt);
    JoinFolder(set1);
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].filter, "Bmp images (*.bmp)|*.bmp");
    EXPECT_EQ(dialogs.save_requests[0].folder, (set1 + "/").toStdString());
    EXPECT_EQ(dialogs.save_requests[0].file_name, "set1");
    EXPECT_EQ(ImageSize(set1 + "/set1.bmp"), QSize(8, 4));

    Click(form->jpeg_radio_);
    const QString set2 = MakeTiles("set2", 2, {4, 4});
    dialogs.save_answers.push_back(Folder("custom"));
    JoinFolder(set2);
    ASSERT_EQ(dialogs.save_requests.size(), 2u);
    EXPECT_EQ(dialogs.save_requests[1].filter, "Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg");
    EXPECT_EQ(dialogs.save_requests[1].file_name, "set2");
    EXPECT_EQ(ImageSize(Folder("custom.jpg")), QSize(8, 4));
    EXPECT_TRUE(dialogs.information.empty());
}

TEST_F(JobTest, ResultsWithoutAPicture) {
    QDir().mkpath(Folder("empty"));
    MakeTiles("five", 5, {4, 4});
    const QString broken = MakeTiles("broken", 2, {4, 4});
    {
        QFile bad(broken + "/img02.bmp");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("BM not a bitmap");
    }
    MakeTiles("wide", 2, {32751, 1});

    const struct {
        const char* folder;
        int cols;
        int rows;
        const char* label;
        QString information;
    } cases[] = {
        {"empty", 2, 2, "", "No JPEG or BMP files were found in that folder."},
        {"five", 3, 4, "", "Selected folder does not have exactly 12 images (JPEG or BMP)."},
        {"missing", 2, 2, "Error occurred", QString()},
        {"broken", 2, 1, "Error occurred", broken + "/img02.bmp"},
        {"wide", 2, 1, "", QString::fromUtf8(stored::TooLargeMessage.Decode())},
    };
    for (const auto& c : cases) {
        dialogs.information.clear();
        SetGrid(c.cols, c.rows);
        JoinFolder(Folder(c.folder));
        EXPECT_EQ(form->status_label_->text(), c.label) << c.folder;
        if (c.information.isEmpty()) {
            EXPECT_TRUE(dialogs.information.empty()) << c.folder;
            continue;
        }
        ASSERT_EQ(dialogs.information.size(), 1u) << c.folder;
        EXPECT_TRUE(dialogs.information[0].startsWith(c.information)) << dialogs.information[0].toStdString();
    }
    EXPECT_EQ(opened_pages, std::vector<std::string>{stored::TooLargePage.Decode()});
    EXPECT_EQ(QDir(broken).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(Folder("wide")).entryList(QDir::Files).size(), 2);
}

TEST_F(JobTest, BatchGoesOnAfterAFolderWithTooFewPictures) {
    MakeTiles("batch/f1", 4, {3, 2});
    MakeTiles("batch/f2", 3, {3, 2});
    MakeTiles("batch/f3", 4, {5, 5});
    SetGrid(2, 2);
    ListBatch("batch");
    ASSERT_EQ(form->join_button_->text(), "Start batch");

    QStringList list_while_box_open;
    QString label_while_box_open;
    bool batch_button_while_box_open = true;
    dialogs.while_information_open = [&](const QString&) {
        for (int i = 0; i < form->batch_list_->count(); ++i) {
            list_while_box_open.push_back(form->batch_list_->item(i)->text());
        }
        label_while_box_open = form->status_label_->text();
        batch_button_while_box_open = form->batch_button_->isEnabled();
    };
    RunAndWait();

    EXPECT_TRUE(dialogs.folder_questions.size() == 1u);  // the batch asks for no folder
    // The box names the folder it is about.
    EXPECT_EQ(dialogs.information, std::vector<QString>{Folder("batch/f2") +
                                                        "\r\n\r\nSelected folder does not have exactly 4 images (JPEG or BMP)."});
    EXPECT_EQ(list_while_box_open, QStringList{Folder("batch/f3")});
    EXPECT_EQ(label_while_box_open, "");
    EXPECT_FALSE(batch_button_while_box_open);

    EXPECT_EQ(ImageSize(Folder("batch/f1/f1.jpg")), QSize(6, 4));
    EXPECT_FALSE(QFile::exists(Folder("batch/f2/f2.jpg")));
    EXPECT_EQ(ImageSize(Folder("batch/f3/f3.jpg")), QSize(10, 10));
    EXPECT_EQ(form->status_label_->text(), "Completed\r\n\r\nfinal size\r\n10x10");
    EXPECT_EQ(form->join_button_->text(), "Select and join");
    EXPECT_TRUE(form->batch_button_->isEnabled());
    for (QWidget* control : JobControls()) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_EQ(form->size(), QSize(520, 315));
}

TEST_F(JobTest, ABatchRunsPastADamagedFolderAndNamesItInOneBoxAtTheEnd) {
    MakeTiles("batch/f1", 2, {3, 2});
    const QString damaged = MakeTiles("batch/f2", 2, {3, 2});
    MakeTiles("batch/f3", 2, {5, 5});
    // Cut short inside its header: it cannot be read.
    QFile(damaged + "/img02.bmp").resize(20);
    SetGrid(2, 1);
    ListBatch("batch");
    QString label_while_box_open;
    dialogs.while_information_open = [&](const QString&) { label_while_box_open = form->status_label_->text(); };

    RunAndWait();

    EXPECT_EQ(ImageSize(Folder("batch/f1/f1.jpg")), QSize(6, 2));
    EXPECT_FALSE(QFile::exists(Folder("batch/f2/f2.jpg")));
    EXPECT_EQ(ImageSize(Folder("batch/f3/f3.jpg")), QSize(10, 5));
    EXPECT_TRUE(dialogs.information.empty());
    ASSERT_EQ(dialogs.failure_boxes.size(), 1u);
    EXPECT_EQ(dialogs.failure_boxes[0].heading, "These folders were not joined:");
    ASSERT_EQ(dialogs.failure_boxes[0].failures.size(), 1u);
    const FailedFolder& failure = dialogs.failure_boxes[0].failures[0];
    EXPECT_EQ(QString::fromStdString(failure.folder), damaged);
    EXPECT_TRUE(QString::fromStdString(failure.cause).startsWith(damaged + "/img02.bmp: ")) << failure.cause;
    // The box came after the last folder.
    EXPECT_EQ(label_while_box_open, "Completed\r\n\r\nfinal size\r\n10x5");
    EXPECT_TRUE(form->join_button_->isEnabled());
}

// A name can hold a line break, a terminal's escape or a right-to-left
// override: in the list and in the box each shows as its escape, one line
// per folder, read left to right.
TEST_F(JobTest, FolderNamesWithControlCharactersShowEscapedInTheListAndTheBox) {
    const QString broken_line = MakeTiles("batch/new\nline", 2, {3, 2});
    const QString reversed = MakeTiles(QString::fromUtf8("batch/esc\x1B[31m rlo\u202Egpj.exe"), 2, {3, 2});
    for (const QString& folder : {broken_line, reversed}) QFile(folder + "/img02.bmp").resize(20);
    SetGrid(2, 1);
    ListBatch("batch");
    const QString shown_broken_line = Folder("batch/new\\nline");
    const QString shown_reversed = Folder("batch/esc\\x1B[31m rlo\\u202Egpj.exe");
    ASSERT_EQ(form->batch_list_->count(), 2);
    EXPECT_EQ(form->batch_list_->item(0)->text(), shown_reversed);
    EXPECT_EQ(form->batch_list_->item(1)->text(), shown_broken_line);

    RunAndWait();

    ASSERT_EQ(dialogs.failure_boxes.size(), 1u);
    const std::vector<FailedFolder>& failures = dialogs.failure_boxes[0].failures;
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(QString::fromStdString(failures[0].folder), shown_reversed);
    EXPECT_TRUE(QString::fromStdString(failures[0].cause).startsWith(shown_reversed + "/img02.bmp: "))
        << failures[0].cause;
    EXPECT_EQ(QString::fromStdString(failures[1].folder), shown_broken_line);
    EXPECT_TRUE(QString::fromStdString(failures[1].cause).startsWith(shown_broken_line + "/img02.bmp: "))
        << failures[1].cause;
    for (const FailedFolder& failure : failures) {
        for (const QString& text : {QString::fromStdString(failure.folder), QString::fromStdString(failure.cause)}) {
            EXPECT_FALSE(text.contains(QChar('\n')) || text.contains(QChar(0x1B)) || text.contains(QChar(0x202E)))
                << text.toStdString();
        }
    }
}

TEST_F(JobTest, TheJoinButtonHasTheFocusAgainAfterAJoin) {
    const QString good = MakeTiles("good", 2, {3, 2});
    const QString short_of_one = MakeTiles("short", 1, {3, 2});
    SetGrid(2, 1);
    for (const QString& folder : {good, short_of_one}) {
        form->join_button_->setFocus();
        JoinFolder(folder);
        EXPECT_TRUE(form->join_button_->hasFocus()) << folder.toStdString();
        ExpectNoHighlightInTheProductList("after the job");
    }
    EXPECT_EQ(dialogs.information.size(), 1u);

    // The job starts while another window is still the active one, as when
    // the window system hands the activation back from the folder dialog
    // only after the job's start message: the button is the focus of its
    // window all the same, and has it once the window is active again.
    form->join_button_->setFocus();
    {
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        JoinFolder(good);
    }
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(form->join_button_->hasFocus());
    ExpectNoHighlightInTheProductList("after the job while another window was active");

    // An edit that lost the focus to the job (started without a click on
    // the button) hands it to the join button; the batch list, where the
    // user moved it during the job, keeps it.
    form->rows_edit_->setFocus();
    dialogs.folder_answers.push_back(good);
    form->status_label_->setText(kBefore);
    form->join_button_->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 30000));
    EXPECT_TRUE(form->join_button_->hasFocus());
    Click(form->batch_button_);
    form->join_button_->setFocus();
    gate.Shut();
    dialogs.folder_answers.push_back(MakeTiles("another", 2, {3, 2}));
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.Waiting(); }, 30000));
    form->batch_list_->setFocus();
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 30000));
    EXPECT_TRUE(form->batch_list_->hasFocus());
}

// The join's notices reach the status label through the window's one
// queue, each in its turn: none before the job reads its first tile,
// "Saving image..." once the tiles are done, then the result.
TEST_F(JobTest, TheJoinsNoticesReachTheStatusInTurn) {
    const QString set = MakeTiles("set", 4, {3, 2});
    SetGrid(2, 2);
    gate.ReadGate().Shut();
    gate.Shut();
    dialogs.folder_answers.push_back(set);
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.ReadGate().Waiting(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->status_label_->text(), "4 images needed");
    EXPECT_FALSE(form->join_button_->isEnabled());

    gate.ReadGate().Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.Waiting(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->status_label_->text() == "Saving image..."; }, 5000))
        << form->status_label_->text().toStdString();

    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 30000));
    EXPECT_EQ(form->status_label_->text(), "Completed\r\n\r\nfinal size\r\n6x4");
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(JobTest, ClosingDuringAJobWaitsForThePictureAndDropsTheRestOfTheBatch) {
    MakeTiles("batch/f1", 4, {3, 2});
    MakeTiles("batch/f2", 4, {3, 2});
    SetGrid(2, 2);
    ListBatch("batch");

    gate.ReadGate().Shut();
    gate.Shut();
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.ReadGate().Waiting(); }, 30000));
    EXPECT_FALSE(form->batch_button_->isEnabled());

    // The window waits in close() until the worker ends. Meanwhile, driven
    // by a timer of the waiting thread: the job reads its tiles, its
    // notices are shown and painted up to "Saving image..." and a click on
    // the help button does nothing; then the output file is written.
    PaintCounter label_paints(form->status_label_);

    const QString kSavingWhileClosing = "Saving image...\r\nClosing once the picture is written";
    QString shown_while_waiting;
    int paints_while_waiting = 0;
    bool visible_while_waiting = false;
    bool second_close_accepted = true;
    int step = 0;
    QElapsedTimer waited;
    waited.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0) {
            label_paints.paints = 0;
            gate.ReadGate().Open();
            step = 1;
        } else if (step == 1 && form->status_label_->text() == kSavingWhileClosing && label_paints.paints > 0) {
            shown_while_waiting = form->status_label_->text();
            paints_while_waiting = label_paints.paints;
            // A second close, as the window system sends it from the title
            // bar: the window stays and waits with the first.
            QCloseEvent second_close;
            QCoreApplication::sendEvent(form->windowHandle(), &second_close);
            second_close_accepted = second_close.isAccepted();
            visible_while_waiting = form->isVisible() && form->windowHandle()->handle() != nullptr;
            Click(form->help_button_);
            step = 2;
        }
        if (step == 2 || waited.elapsed() > 10000) {
            driver.stop();
            gate.ReadGate().Open();
            gate.Open();
        }
    });
    driver.start(5);
    // A window that blocks in its wait never runs the timer: open the gate
    // from here then, so that the test fails instead of hanging.
    std::mutex watchdog_mutex;
    std::condition_variable closed;
    bool close_returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(watchdog_mutex);
        if (!closed.wait_for(lock, std::chrono::seconds(20), [&] { return close_returned; })) {
            gate.ReadGate().Open();
            gate.Open();
        }
    });
    EXPECT_TRUE(form->close());
    {
        const std::lock_guard lock(watchdog_mutex);
        close_returned = true;
    }
    closed.notify_all();
    watchdog.join();

    EXPECT_EQ(shown_while_waiting, kSavingWhileClosing);
    EXPECT_GT(paints_while_waiting, 0);
    EXPECT_FALSE(second_close_accepted);
    EXPECT_TRUE(visible_while_waiting);
    EXPECT_TRUE(dialogs.information.empty()) << "the help button took a click";

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->status_label_->text(), "canceled");
    EXPECT_EQ(ImageSize(Folder("batch/f1/f1.jpg")), QSize(6, 4));
    // Whatever was queued runs now; a job for f2 would disable the job
    // controls before it returned.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (QWidget* control : JobControls()) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_FALSE(QFile::exists(Folder("batch/f2/f2.jpg")));
}

// The result box is modal; the window closing behind it finds the job's
// thread already ended and waits for nothing.
TEST_F(JobTest, ClosingWhileAResultBoxIsOpenDoesNotWait) {
    const QString five = MakeTiles("five", 5, {4, 4});
    SetGrid(3, 4);
    dialogs.while_information_open = [this](const QString&) { form->close(); };
    dialogs.folder_answers.push_back(five);
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 30000));
    EXPECT_EQ(dialogs.information,
              std::vector<QString>{"Selected folder does not have exactly 12 images (JPEG or BMP)."});
    EXPECT_EQ(form->status_label_->text(), "canceled");
    EXPECT_TRUE(form->join_button_->isEnabled());
}

}  // namespace
}  // namespace tavlora

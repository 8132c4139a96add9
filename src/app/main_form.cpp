#include "app/main_form.h"

#include <exception>

#include <QCoreApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QStyledItemDelegate>

#include "app/group_box.h"
#include "app/input_block.h"
#include "app/job_paths.h"
#include "app/layout_font.h"
#include "app/prod_list.h"
#include "app/whole_number.h"
#include "join/join_error.h"
#include "support/stored_texts.h"

namespace tavlora {
namespace {

constexpr int kClientHeight = 315;
constexpr int kNormalWidth = 325;
constexpr int kBatchWidth = 520;

const QColor kWindowColour(217, 217, 234);
const QColor kEditColour(239, 239, 245);
const QColor kLinkColour(0, 64, 128);

const QString kSelectAndJoin = QStringLiteral("Select and join");
const QString kStartBatch = QStringLiteral("Start batch");

const QString kQuickHelp = QStringLiteral(
    "Press <Select and join> and select the folder containing\r\n"
    "all JPEG or BMP images to be joint.\r\n"
    "\r\n"
    "All files must be named as \"_somename__num_.jpg\" where\r\n"
    "   _somename_ is any file name.\r\n"
    "   _num_ is the image sequence number 01, 02, etc.\r\n"
    "\r\n"
    "Example: Join 12 images\r\n"
    "   Columns number = 3\r\n"
    "   Rows number = 4\r\n"
    "   Filenames: img01.jpg, img02.jpg ... img12.jpg\r\n"
    "\r\n"
    "The image sequence starts at left-top corner and ends\r\n"
    "at right-bottom corner.");

// Colours the role in the given states; a disabled control keeps its
// background but may draw its text greyed.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour,
               std::initializer_list<QPalette::ColorGroup> groups = {QPalette::Active, QPalette::Inactive,
                                                                     QPalette::Disabled}) {
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : groups) {
        palette.setColor(group, role, colour);
    }
    widget->setPalette(palette);
}

QIcon TwoStateIcon(const QString& normal, const QString& disabled) {
    QIcon icon;
    icon.addFile(normal, QSize(16, 16), QIcon::Normal);
    icon.addFile(disabled, QSize(16, 16), QIcon::Disabled);
    return icon;
}

QToolButton* IconButton(QWidget* parent, const QRect& place, const QString& tooltip, const QIcon& icon) {
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tooltip);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    return button;
}

QToolButton* FlatButton(QWidget* parent, const QRect& place, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(caption);
    return button;
}

QLabel* Label(QWidget* parent, const QRect& place, const QString& caption, Qt::Alignment alignment) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(place);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A right-aligned caption keeps its right edge next to its edit and grows to
// the left when the font draws it wider than the layout allows.
void FitToTheLeft(QLabel* label) {
    const int needed = label->sizeHint().width();
    if (needed > label->width()) {
        const QRect place = label->geometry();
        label->setGeometry(place.right() + 1 - needed, place.top(), needed, place.height());
    }
}

QLineEdit* NumberEdit(QWidget* parent, const QRect& place) {
    auto* edit = new QLineEdit(QStringLiteral("4"), parent);
    edit->setGeometry(place);
    SetColour(edit, QPalette::Base, kEditColour);
    return edit;
}

// The root of the file system that holds the program file (its drive on
// Windows), with a trailing delimiter.
QString ProgramRoot() {
    const QStorageInfo storage(QCoreApplication::applicationDirPath());
    QString root = storage.isValid() ? storage.rootPath() : QString();
    if (root.isEmpty()) {
        root = QStringLiteral("/");
    }
    return IncludeTrailingDelimiter(root);
}

// The job's worker, which reports its destruction to the window.
class JobThread final : public CThread {
public:
    JobThread(MainThreadQueue& main, const JoinContext& context, std::function<void()> destroyed)
        : CThread(main, context), destroyed_(std::move(destroyed)) {}
    ~JobThread() override { destroyed_(); }

private:
    std::function<void()> destroyed_;
};

}  // namespace

void TMainForm::LiveWorkers::Add() {
    const std::lock_guard lock(mutex_);
    ++count_;
}

void TMainForm::LiveWorkers::Remove() {
    // Notified under the lock: once the waiter sees no worker left it may
    // destroy the window, and this object with it.
    const std::lock_guard lock(mutex_);
    --count_;
    none_.notify_all();
}

void TMainForm::LiveWorkers::WaitNone() {
    std::unique_lock lock(mutex_);
    none_.wait(lock, [this] { return count_ == 0; });
}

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

TBatchBox::TBatchBox(QWidget* parent, int itemHeight) : QListWidget(parent) {
    setItemDelegate(new FixedHeightRows(this, itemHeight));
    setUniformItemSizes(true);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        emit clicked();
    }
}

TMainForm::TMainForm(Dialogs& dialogs, PageOpener openPage, FileSystem& fs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      openPage_(std::move(openPage)),
      fs_(fs),
      mainQueue_([this] {
          // Called on the worker thread: schedules the hand-over on ours.
          QMetaObject::invokeMethod(this, [this] { mainQueue_.CheckSynchronize(); }, Qt::QueuedConnection);
      }) {
    CreateComponents();
    FormCreate();
    ConnectHandlers();
}

TMainForm::~TMainForm() {
    closing_ = true;
    StopWorker();
    liveWorkers_.WaitNone();
}

void TMainForm::CreateComponents() {
    setWindowTitle(QStringLiteral("Tavlora"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavlora.svg")));
    setFont(LayoutFont());
    SetColour(this, QPalette::Window, kWindowColour);
    setAutoFillBackground(true);
    setFixedSize(kNormalWidth, kClientHeight);

    // Places itself in the window.
    ProdList = new TProdList(this, openPage_);

    Label1 = Label(this, QRect(17, 27, 40, 13), QStringLiteral("Columns"), Qt::AlignRight | Qt::AlignTop);
    Label2 = Label(this, QRect(31, 54, 26, 13), QStringLiteral("Rows"), Qt::AlignRight | Qt::AlignTop);
    FitToTheLeft(Label1);
    FitToTheLeft(Label2);
    ColsEdit = NumberEdit(this, QRect(63, 24, 30, 21));
    RowsEdit = NumberEdit(this, QRect(63, 51, 30, 21));

    SizeLabel = Label(this, QRect(8, 86, 112, 55), QString(), Qt::AlignCenter);
    SizeLabel->setWordWrap(true);
    SizeLabel->setAutoFillBackground(true);

    OutputGroup = new TGroupBox(QStringLiteral(" Output file "), this);
    OutputGroup->setGeometry(126, 8, 190, 145);
    JpegRadio = new QRadioButton(QStringLiteral("Jpeg"), OutputGroup);
    JpegRadio->setGeometry(35, 18, 60, 17);
    JpegRadio->setChecked(true);
    BmpRadio = new QRadioButton(QStringLiteral("Bmp"), OutputGroup);
    BmpRadio->setGeometry(110, 18, 60, 17);
    InvOrderCheck = new QCheckBox(QStringLiteral("Invert order (by columns)"), OutputGroup);
    InvOrderCheck->setGeometry(35, 45, 152, 17);
    FilenameCheck = new QCheckBox(QStringLiteral("Ask for filename"), OutputGroup);
    FilenameCheck->setGeometry(35, 68, 140, 17);
    OutFolCheck = new QCheckBox(QStringLiteral("Change dest. folder"), OutputGroup);
    OutFolCheck->setGeometry(35, 91, 140, 17);

    JpegQLabel = new TLinkLabel(QStringLiteral("Change JPEG quality"), OutputGroup);
    JpegQLabel->setGeometry(40, 119, 110, 13);
    JpegQLabel->setAlignment(Qt::AlignCenter);
    JpegQLabel->setTextFormat(Qt::PlainText);
    JpegQLabel->setCursor(Qt::PointingHandCursor);
    QFont linkFont = LayoutFont();
    linkFont.setUnderline(true);
    JpegQLabel->setFont(linkFont);
    // Only the enabled states get the link colour: a disabled link keeps the
    // palette's grey.
    SetColour(JpegQLabel, QPalette::WindowText, kLinkColour, {QPalette::Active, QPalette::Inactive});

    ProcBt = new QPushButton(kSelectAndJoin, this);
    ProcBt->setGeometry(46, 167, 125, 23);

    HelpBt = IconButton(this, QRect(197, 167, 23, 23), QStringLiteral("Quick help..."),
                        TwoStateIcon(QStringLiteral(":/icons/help.svg"), QStringLiteral(":/icons/help-disabled.svg")));
    BatchBt = IconButton(this, QRect(226, 167, 23, 23), QStringLiteral("Batch processing..."),
                         TwoStateIcon(QStringLiteral(":/icons/batch.svg"), QStringLiteral(":/icons/batch-disabled.svg")));
    AboutBt = IconButton(this, QRect(255, 167, 23, 23), QStringLiteral("About..."),
                         TwoStateIcon(QStringLiteral(":/icons/about.svg"), QStringLiteral(":/icons/about-disabled.svg")));

    BatchBox = new TBatchBox(this, 13);
    BatchBox->setGeometry(331, 8, 185, 274);
    BatchBox->setEnabled(false);
    BatchBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetColour(BatchBox, QPalette::Base, kEditColour);
    AddBatchBt = FlatButton(this, QRect(331, 288, 90, 22), QStringLiteral("Add folders"));
    DelBatchBt = FlatButton(this, QRect(426, 288, 90, 22), QStringLiteral("Delete folders"));

    // Named as in the layout, for style sheets, accessibility and tests.
    const std::pair<QWidget*, const char*> names[] = {
        {ProcBt, "ProcBt"},         {ColsEdit, "ColsEdit"},     {RowsEdit, "RowsEdit"},
        {Label1, "Label1"},         {Label2, "Label2"},         {SizeLabel, "SizeLabel"},
        {OutputGroup, "OutputGroup"}, {JpegRadio, "JpegRadio"}, {BmpRadio, "BmpRadio"},
        {FilenameCheck, "FilenameCheck"}, {OutFolCheck, "OutFolCheck"}, {JpegQLabel, "JpegQLabel"},
        {AboutBt, "AboutBt"},       {HelpBt, "HelpBt"},         {BatchBt, "BatchBt"},
        {BatchBox, "BatchBox"},     {AddBatchBt, "AddBatchBt"}, {DelBatchBt, "DelBatchBt"},
        {InvOrderCheck, "InvOrderCheck"}, {ProdList, "ProdList"},
    };
    for (const auto& [widget, name] : names) {
        widget->setObjectName(QLatin1String(name));
    }

    for (QWidget* passive : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                             static_cast<QWidget*>(SizeLabel), static_cast<QWidget*>(JpegQLabel)}) {
        passive->setFocusPolicy(Qt::NoFocus);
    }
    setTabOrder(ProdList, ColsEdit);
    setTabOrder(ColsEdit, RowsEdit);
    setTabOrder(RowsEdit, JpegRadio);
    setTabOrder(JpegRadio, BmpRadio);
    setTabOrder(BmpRadio, InvOrderCheck);
    setTabOrder(InvOrderCheck, FilenameCheck);
    setTabOrder(FilenameCheck, OutFolCheck);
    setTabOrder(OutFolCheck, ProcBt);
    setTabOrder(ProcBt, BatchBox);
}

void TMainForm::ConnectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ColsEdit, &QLineEdit::textChanged, &TMainForm::EditChange);
    on(RowsEdit, &QLineEdit::textChanged, &TMainForm::EditChange);
    on(JpegQLabel, &TLinkLabel::clicked, &TMainForm::JpegQLabelClick);
    // A radio button's click event comes whenever it becomes the selected one.
    connect(JpegRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Guarded([this] { JpegRadioClick(); });
    });
    connect(BmpRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Guarded([this] { BmpRadioClick(); });
    });
    on(OutFolCheck, &QCheckBox::toggled, &TMainForm::OutFolCheckClick);
    on(HelpBt, &QToolButton::clicked, &TMainForm::HelpBtClick);
    on(AboutBt, &QToolButton::clicked, &TMainForm::AboutBtClick);
    on(ProcBt, &QPushButton::clicked, &TMainForm::ProcBtClick);
    on(BatchBt, &QToolButton::clicked, &TMainForm::BatchBtClick);
    on(AddBatchBt, &QToolButton::clicked, &TMainForm::AddBatchBtClick);
    on(DelBatchBt, &QToolButton::clicked, &TMainForm::DelBatchBtClick);
}

void TMainForm::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_.ShowError(this, QString::fromUtf8(e.what()));
    }
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == WindowMessageEvent::EventType()) {
        const auto& message = static_cast<const WindowMessageEvent&>(*event);
        if (message.msg() == UM_STARTJOB) {
            Guarded([this] { WMStartJob(); });
        } else if (message.msg() == UM_PROGRESS) {
            WMProgress(message.wparam(), message.lparam());
        }
        return true;
    }
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the taskbar is a spontaneous show and must not replace
    // a job's status with the hint.
    if (!event->spontaneous()) {
        Guarded([this] { FormShow(); });
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMainForm::FormCreate() {
    WorkingDir = ProgramRoot();
    OutputDir = WorkingDir;
}

void TMainForm::FormShow() { EditChange(); }

void TMainForm::FormClose() {
    // A job start still waiting in the queue (between two folders of a
    // batch) must not begin once the window is gone.
    closing_ = true;
    if (Calculating()) {
        StopWorker();
    }
}

void TMainForm::EditChange() {
    const auto cols = ParseWholeNumber(ColsEdit->text());
    const auto rows = ParseWholeNumber(RowsEdit->text());
    const std::int64_t product = cols && rows ? std::int64_t{*cols} * *rows : 0;
    if (product > 0) {
        SizeLabel->setText(QString::number(product) + QStringLiteral(" images needed"));
    } else {
        SizeLabel->clear();
    }
}

void TMainForm::JpegQLabelClick() {
    const QString answer = dialogs_.InputBox(this, QStringLiteral("JPEG quality"),
                                             QStringLiteral("Enter the new value (1 to 100):"), QString::number(JpegQ));
    if (answer.isEmpty()) {
        return;
    }
    const std::int32_t quality = ToWholeNumber(answer);
    // The encoder's scale ends at 1 and 100; another value would be changed
    // behind the user's back.
    if (quality < 1 || quality > 100) {
        dialogs_.ShowInformation(this, QStringLiteral("JPEG quality must be between 1 and 100"));
        return;
    }
    JpegQ = quality;
}

void TMainForm::JpegRadioClick() { JpegQLabel->setEnabled(JpegRadio->isChecked()); }

void TMainForm::BmpRadioClick() { JpegQLabel->setEnabled(!BmpRadio->isChecked()); }

void TMainForm::OutFolCheckClick() {
    if (!OutFolCheck->hasFocus()) {
        return;
    }
    if (!OutFolCheck->isChecked()) {
        OutputDir.clear();
        return;
    }
    if (const auto chosen =
            dialogs_.BrowseForFolder(this, QStringLiteral("Select the destination folder"), OutputDir)) {
        OutputDir = IncludeTrailingDelimiter(*chosen);
    } else {
        const QSignalBlocker quiet(OutFolCheck);
        OutFolCheck->setChecked(false);
    }
}

void TMainForm::HelpBtClick() { dialogs_.ShowInformation(this, kQuickHelp); }

void TMainForm::AboutBtClick() { dialogs_.ShowAbout(this, openPage_); }

void TMainForm::ProcBtClick() {
    if (ToWholeNumber(ColsEdit->text()) < 1) {
        dialogs_.ShowInformation(this, QStringLiteral("Columns must be greater or equal to 1"));
        FocusForRetyping(ColsEdit);
        return;
    }
    if (ToWholeNumber(RowsEdit->text()) < 1) {
        dialogs_.ShowInformation(this, QStringLiteral("Rows must be greater or equal to 1"));
        FocusForRetyping(RowsEdit);
        return;
    }
    if (BatchBox->count() > 0) {
        BatchBt->setEnabled(false);
        StartNextBatchFolder();
        return;
    }
    if (const auto chosen = dialogs_.BrowseForFolder(
            this, QStringLiteral("Select the folder containing all JPEG or BMP files"), WorkingDir)) {
        WorkingDir = IncludeTrailingDelimiter(*chosen);
        PostStartJob();
    }
}

void TMainForm::FocusForRetyping(QLineEdit* edit) {
    // As a native edit that the program focuses: all its text selected, so
    // that what the user types next replaces it. Qt selects only on Tab.
    edit->setFocus();
    edit->selectAll();
}

void TMainForm::PostStartJob() { PostWindowMessage(this, UM_STARTJOB, 0, 0); }

void TMainForm::StartNextBatchFolder() {
    WorkingDir = IncludeTrailingDelimiter(BatchBox->item(0)->text());
    delete BatchBox->takeItem(0);
    PostStartJob();
}

void TMainForm::WMStartJob() {
    if (closing_) {
        return;
    }
    // Read before anything changes, so that a text that is not a number
    // leaves the window as it was.
    const std::int32_t rows = ToWholeNumber(RowsEdit->text());
    const std::int32_t cols = ToWholeNumber(ColsEdit->text());

    if (!OutFolCheck->isChecked()) {
        OutputDir = WorkingDir;
    }
    const QString defaultName = DefaultOutputName(WorkingDir);
    QString outputName = OutputDir + defaultName;
    if (FilenameCheck->isChecked()) {
        const SaveFileRequest request{JpegRadio->isChecked() ? QStringLiteral("Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg")
                                                             : QStringLiteral("Bmp images (*.bmp)|*.bmp"),
                                      OutputDir, defaultName};
        if (const auto chosen = dialogs_.SaveFile(this, request)) {
            outputName = *chosen;
        }
    }

    SetJobControlsEnabled(false);
    // Draws the disabled controls now without handling other events: a close
    // handled here, before the job is marked as running, would leave the
    // worker without an owner.
    repaint();

    liveWorkers_.Add();
    ThWork = new JobThread(mainQueue_, JoinContext{fs_, poster_, UserCollator()}, [this] { liveWorkers_.Remove(); });
    ThWork->UserWinMsg = UM_PROGRESS;
    ThWork->UserMsgForm = HandleOf(this);
    ThWork->FInputDir = ToNativePath(WorkingDir);
    ThWork->FOutputDir = ToNativePath(OutputDir);
    ThWork->FOutputName = ToNativePath(outputName);
    ThWork->FRows = rows;
    ThWork->FCols = cols;
    ThWork->FInvOrder = InvOrderCheck->isChecked();
    ThWork->FKind = JpegRadio->isChecked() ? 0 : 1;
    ThWork->FQual = JpegQ;
    ThWork->ApplyResults = [this] { ApplyResults(); };

    // A priority the system refuses changes only how fast the job runs.
    ThWork->SetPriority(ThreadPriority::Lowest);
    ThWork->SetFreeOnTerminate(true);
    ThWork->SetOnTerminate([this](WorkerThread&) { WorkerDone(); });
    ThWork->Start();
}

void TMainForm::WMProgress(std::uintptr_t wparam, std::intptr_t lparam) {
    if (lparam != 0) {
        SizeLabel->setText(QStringLiteral("Saving image..."));
    } else {
        SizeLabel->setText(QStringLiteral("Processing %1%...").arg(static_cast<quint64>(wparam)));
    }
}

void TMainForm::ApplyResults() {
    // Runs inside the worker's hand-over: nothing may escape into it.
    Guarded([this] {
        switch (ThWork->FRes) {
            case jrError:
                SizeLabel->setText(QStringLiteral("Error occurred"));
                // A join that failed inside says why; a missing folder is
                // reported by the status text alone.
                if (ThWork->FFailed) {
                    dialogs_.ShowInformation(this, QString::fromUtf8(ThWork->FError));
                }
                break;
            case jrDone:
                SizeLabel->setText(QStringLiteral("Completed\r\n\r\nfinal size\r\n%1x%2")
                                       .arg(ThWork->FWidth)
                                       .arg(ThWork->FHeight));
                break;
            case jrNoFiles:
                SizeLabel->clear();
                dialogs_.ShowInformation(this, QStringLiteral("No JPEG or BMP files were found in that folder."));
                break;
            case jrWrongCount: {
                SizeLabel->clear();
                // The grid the worker was given: the edits stay locked while it runs.
                const std::int64_t count = std::int64_t{ThWork->FRows} * ThWork->FCols;
                dialogs_.ShowInformation(this, QStringLiteral("Selected folder does not have exactly %1 images (JPEG or BMP).")
                                                   .arg(count));
                break;
            }
            case jrTooLarge:
                SizeLabel->clear();
                dialogs_.ShowInformation(this, QString::fromUtf8(stored::TooLargeMessage.Decode()));
                openPage_(stored::TooLargePage.Decode());
                break;
            default:
                break;
        }
    });
}

void TMainForm::WorkerDone() {
    ThWork = nullptr;
    if (BatchBox->count() > 0 && !closing_) {
        StartNextBatchFolder();
        return;
    }
    SetJobControlsEnabled(true);
    BatchBt->setEnabled(true);
    ProcBt->setText(kSelectAndJoin);
}

void TMainForm::StopWorker() {
    if (!Calculating()) {
        return;
    }
    // Held apart from ThWork: a hand-over served during the wait may already
    // have cleared the field.
    CThread* worker = ThWork;
    worker->SetPriority(ThreadPriority::Normal);
    worker->SetFreeOnTerminate(false);
    // In place of WorkerDone, the end notification only tells the wait below
    // that the worker is done.
    bool ended = false;
    worker->SetOnTerminate([&ended](WorkerThread&) { ended = true; });
    worker->Terminate();
    // The join does not stop early: until its picture is written the window
    // keeps painting and showing the worker's notices, and takes no input.
    // The notification (and a hand-over already under way) arrive as events.
    {
        const WindowInputBlock noInput(this);
        while (!ended) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    worker->WaitFor();
    delete worker;
    ThWork = nullptr;
    SizeLabel->setText(QStringLiteral("canceled"));
    SetJobControlsEnabled(true);
}

void TMainForm::SetJobControlsEnabled(bool enabled) {
    // A focused control that is disabled hands the focus on along the tab
    // order, which wraps round to the product list: it would then show its
    // first entry highlighted through the job and after it. The window
    // itself keeps the focus instead, also when it is activated again after
    // a message box (a window without a focused control gives the focus to
    // the first in the tab order then).
    QWidget* focused = focusWidget();
    if (!enabled && focused != nullptr && focused != ProdList && focused != BatchBox) {
        setFocus();
    }
    RowsEdit->setEnabled(enabled);
    ColsEdit->setEnabled(enabled);
    JpegRadio->setEnabled(enabled);
    BmpRadio->setEnabled(enabled);
    InvOrderCheck->setEnabled(enabled);
    OutFolCheck->setEnabled(enabled);
    FilenameCheck->setEnabled(enabled);
    JpegQLabel->setEnabled(enabled && JpegRadio->isChecked());
    ProcBt->setEnabled(enabled);
}

void TMainForm::BatchBtClick() {
    if (batchTag_ == 0) {
        setFixedSize(kBatchWidth, kClientHeight);
        batchTag_ = 1;
        BatchBox->setEnabled(true);
    } else {
        setFixedSize(kNormalWidth, kClientHeight);
        batchTag_ = 0;
        BatchBox->clear();
        BatchBox->setEnabled(false);
        ProcBt->setText(kSelectAndJoin);
    }
}

void TMainForm::AddBatchBtClick() {
    if (const auto chosen = dialogs_.BrowseForFolder(
            this, QStringLiteral("Select the folder containing all image subfolders"), WorkingDir)) {
        try {
            BatchBox->addItems(VisibleSubfolders(fs_, IncludeTrailingDelimiter(*chosen)));
        } catch (const JoinError& e) {
            dialogs_.ShowError(this, QString::fromUtf8(e.what()));
        }
    }
    UpdateProcBtCaption();
}

void TMainForm::DelBatchBtClick() {
    qDeleteAll(BatchBox->selectedItems());
    UpdateProcBtCaption();
}

void TMainForm::UpdateProcBtCaption() { ProcBt->setText(BatchBox->count() > 0 ? kStartBatch : kSelectAndJoin); }

}  // namespace tavlora

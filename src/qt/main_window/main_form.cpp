#include "qt/main_window/main_form.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QShowEvent>
#include <QStorageInfo>
#include <QStyledItemDelegate>

#include "platform/collator.h"
#include "qt/main_window/group_box.h"
#include "qt/main_window/input_block.h"
#include "qt/main_window/prod_list.h"
#include "qt/main_window/routine_event.h"
#include "qt/shared/colour.h"
#include "qt/shared/layout_font.h"
#include "qt/shared/place.h"
#include "window_logic/job_paths.h"
#include "window_logic/main_layout.h"

namespace tavlora {
namespace {

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// The controller speaks the system's path spelling; Qt's widgets and dialogs
// use '/' everywhere.
std::string NativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }
QString QtPath(const std::string& path) { return QDir::fromNativeSeparators(FromText(path)); }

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
    auto* edit = new QLineEdit(kDefaultGrid, parent);
    edit->setGeometry(place);
    SetColour(edit, QPalette::Base, Colour(kEditColour));
    return edit;
}

// The root of the file system that holds the program file (its drive on
// Windows), with a trailing delimiter.
std::string ProgramRoot() {
    const QStorageInfo storage(QCoreApplication::applicationDirPath());
    QString root = storage.isValid() ? storage.rootPath() : QString();
    if (root.isEmpty()) {
        root = QStringLiteral("/");
    }
    return WithTrailingDelimiter(NativePath(root));
}

}  // namespace

void QtUiThreadPoster::Post(std::function<void()> routine) {
    // Not QMetaObject::invokeMethod with a functor: Qt shares that functor
    // between the two threads and may free it on the posting one.
    QCoreApplication::postEvent(window_, new RoutineEvent(std::move(routine)));
}

void QtUiThreadPoster::WaitUntil(const std::function<bool()>& done) {
    // Until the join has written its picture the window keeps painting and
    // showing its notices, and takes no input.
    const WindowInputBlock noInput(window_);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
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

TMainForm::TMainForm(Dialogs& dialogs, PageOpener openPage, FileSystem& fs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      openPage_(std::move(openPage)),
      ui_(this),
      runner_(fs, UserCollator(), ui_),
      controller_(*this, runner_, fs, openPage_, ProgramRoot()) {
    CreateComponents();
    ConnectHandlers();
}

TMainForm::~TMainForm() { controller_.Close(); }

void TMainForm::CreateComponents() {
    setWindowTitle(kMainTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavlora.svg")));
    setFont(LayoutFont());
    SetColour(this, QPalette::Window, Colour(kMainWindowColour));
    setAutoFillBackground(true);
    setFixedSize(kMainClientWidth, kMainClientHeight);

    // Places itself in the window.
    ProdList = new TProdList(this, openPage_);

    Label1 = Label(this, Place(kColumnsLabelPlace), kColumnsCaption, Qt::AlignRight | Qt::AlignTop);
    Label2 = Label(this, Place(kRowsLabelPlace), kRowsCaption, Qt::AlignRight | Qt::AlignTop);
    FitToTheLeft(Label1);
    FitToTheLeft(Label2);
    ColsEdit = NumberEdit(this, Place(kColumnsEditPlace));
    RowsEdit = NumberEdit(this, Place(kRowsEditPlace));

    SizeLabel = Label(this, Place(kStatusPlace), QString(), Qt::AlignCenter);
    SizeLabel->setWordWrap(true);
    SizeLabel->setAutoFillBackground(true);

    OutputGroup = new TGroupBox(kOutputGroupCaption, this);
    OutputGroup->setGeometry(Place(kOutputGroupPlace));
    JpegRadio = new QRadioButton(kJpegCaption, OutputGroup);
    JpegRadio->setGeometry(Place(kJpegRadioPlace));
    JpegRadio->setChecked(true);
    BmpRadio = new QRadioButton(kBmpCaption, OutputGroup);
    BmpRadio->setGeometry(Place(kBmpRadioPlace));
    InvOrderCheck = new QCheckBox(kByColumnsCaption, OutputGroup);
    InvOrderCheck->setGeometry(Place(kByColumnsCheckPlace));
    FilenameCheck = new QCheckBox(kAskFilenameCaption, OutputGroup);
    FilenameCheck->setGeometry(Place(kAskFilenameCheckPlace));
    OutFolCheck = new QCheckBox(kDestinationCaption, OutputGroup);
    OutFolCheck->setGeometry(Place(kDestinationCheckPlace));

    JpegQLabel = new TClickLabel(kQualityLinkCaption, OutputGroup);
    JpegQLabel->setGeometry(Place(kQualityLinkPlace));
    JpegQLabel->setAlignment(Qt::AlignCenter);
    JpegQLabel->setTextFormat(Qt::PlainText);
    JpegQLabel->setCursor(Qt::PointingHandCursor);
    QFont linkFont = LayoutFont();
    linkFont.setUnderline(true);
    JpegQLabel->setFont(linkFont);
    // Only the enabled states get the link colour: a disabled link keeps the
    // palette's grey.
    SetColour(JpegQLabel, QPalette::WindowText, Colour(kLinkColour), {QPalette::Active, QPalette::Inactive});

    ProcBt = new QPushButton(kSelectAndJoin, this);
    ProcBt->setGeometry(Place(kJoinButtonPlace));

    HelpBt = IconButton(this, Place(kHelpButtonPlace), kHelpTip,
                        TwoStateIcon(QStringLiteral(":/icons/help.svg"), QStringLiteral(":/icons/help-disabled.svg")));
    BatchBt = IconButton(this, Place(kBatchButtonPlace), kBatchTip,
                         TwoStateIcon(QStringLiteral(":/icons/batch.svg"), QStringLiteral(":/icons/batch-disabled.svg")));
    AboutBt = IconButton(this, Place(kAboutButtonPlace), kAboutTip,
                         TwoStateIcon(QStringLiteral(":/icons/about.svg"), QStringLiteral(":/icons/about-disabled.svg")));

    BatchBox = new TBatchBox(this, kBatchItemHeight);
    BatchBox->setGeometry(Place(kBatchListPlace));
    BatchBox->setEnabled(false);
    BatchBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetColour(BatchBox, QPalette::Base, Colour(kEditColour));
    AddBatchBt = FlatButton(this, Place(kAddFoldersPlace), kAddFoldersCaption);
    DelBatchBt = FlatButton(this, Place(kDeleteFoldersPlace), kDeleteFoldersCaption);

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
    auto on = [this](auto* sender, auto signal, void (JobController::*action)()) {
        connect(sender, signal, this, [this, action] { (controller_.*action)(); });
    };
    on(ColsEdit, &QLineEdit::textChanged, &JobController::EditsChanged);
    on(RowsEdit, &QLineEdit::textChanged, &JobController::EditsChanged);
    on(JpegQLabel, &TClickLabel::clicked, &JobController::QualityLinkClicked);
    // A radio button's click event comes whenever it becomes the selected one.
    connect(JpegRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) controller_.JpegChosen();
    });
    connect(BmpRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) controller_.BmpChosen();
    });
    on(OutFolCheck, &QCheckBox::toggled, &JobController::DestinationFolderClicked);
    on(HelpBt, &QToolButton::clicked, &JobController::HelpClicked);
    on(AboutBt, &QToolButton::clicked, &JobController::AboutClicked);
    on(ProcBt, &QPushButton::clicked, &JobController::JoinClicked);
    on(BatchBt, &QToolButton::clicked, &JobController::BatchClicked);
    on(AddBatchBt, &QToolButton::clicked, &JobController::AddFoldersClicked);
    on(DelBatchBt, &QToolButton::clicked, &JobController::DeleteFoldersClicked);
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == RoutineEvent::EventType()) {
        static_cast<const RoutineEvent&>(*event).Run();
        return true;
    }
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the taskbar is a spontaneous show and must not replace
    // a job's status with the hint.
    if (!event->spontaneous()) {
        controller_.Show();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    controller_.Close();
    QWidget::closeEvent(event);
}

QWidget* TMainForm::Control(MainControl control) const {
    switch (control) {
        case MainControl::ColumnsEdit: return ColsEdit;
        case MainControl::RowsEdit: return RowsEdit;
        case MainControl::JpegRadio: return JpegRadio;
        case MainControl::BmpRadio: return BmpRadio;
        case MainControl::ByColumnsCheck: return InvOrderCheck;
        case MainControl::AskFilenameCheck: return FilenameCheck;
        case MainControl::DestinationFolderCheck: return OutFolCheck;
        case MainControl::QualityLink: return JpegQLabel;
        case MainControl::JoinButton: return ProcBt;
        case MainControl::BatchButton: return BatchBt;
    }
    return nullptr;
}

std::string TMainForm::Text(MainControl edit) const {
    return static_cast<const QLineEdit*>(Control(edit))->text().toStdString();
}

bool TMainForm::IsChecked(MainControl choice) const {
    return static_cast<const QAbstractButton*>(Control(choice))->isChecked();
}

void TMainForm::SetChecked(MainControl choice, bool checked) {
    auto* button = static_cast<QAbstractButton*>(Control(choice));
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

// The control that has the focus within this window, also while another
// window (a dialog just closing, whose window system has not yet handed the
// activation back) is the active one.
bool TMainForm::HasFocus(MainControl control) const { return focusWidget() == Control(control); }

void TMainForm::SetFocus(MainControl control) {
    QWidget* widget = Control(control);
    widget->setFocus();
    // As a native edit that the program focuses: all its text selected, so
    // that what the user types next replaces it. Qt selects only on Tab.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->selectAll();
    }
}

void TMainForm::SetEnabled(MainControl control, bool enabled) {
    QWidget* widget = Control(control);
    // A focused control that is disabled hands the focus on along the tab
    // order, which wraps round to the product list: it would then show its
    // first entry highlighted through the job and after it. The window
    // itself keeps the focus instead, also when it is activated again after
    // a message box (a window without a focused control gives the focus to
    // the first in the tab order then).
    if (!enabled && focusWidget() == widget) {
        setFocus();
    }
    widget->setEnabled(enabled);
}

void TMainForm::SetStatus(const std::string& text) { SizeLabel->setText(FromText(text)); }

void TMainForm::SetJoinCaption(const std::string& caption) { ProcBt->setText(FromText(caption)); }

void TMainForm::SetBatchPanel(bool shown) {
    setFixedSize(shown ? kBatchClientWidth : kMainClientWidth, kMainClientHeight);
    BatchBox->setEnabled(shown);
}

void TMainForm::AppendBatchItems(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        BatchBox->addItem(QtPath(folder));
    }
}

void TMainForm::RemoveBatchItems(const std::vector<std::size_t>& indices) {
    for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
        delete BatchBox->takeItem(static_cast<int>(*i));
    }
}

std::vector<std::size_t> TMainForm::SelectedBatchItems() const {
    std::vector<std::size_t> selected;
    for (int i = 0; i < BatchBox->count(); ++i) {
        if (BatchBox->item(i)->isSelected()) {
            selected.push_back(static_cast<std::size_t>(i));
        }
    }
    return selected;
}

std::optional<std::string> TMainForm::BrowseForFolder(const std::string& prompt, const std::string& start) {
    if (const auto chosen = dialogs_.BrowseForFolder(this, FromText(prompt), QtPath(start))) {
        return NativePath(*chosen);
    }
    return std::nullopt;
}

void TMainForm::ShowInformation(const std::string& text) { dialogs_.ShowInformation(this, FromText(text)); }

std::string TMainForm::InputBox(const std::string& caption, const std::string& prompt, const std::string& proposed) {
    return dialogs_.InputBox(this, FromText(caption), FromText(prompt), FromText(proposed)).toStdString();
}

std::optional<std::string> TMainForm::SaveFile(const SaveFileRequest& request) {
    if (const auto chosen = dialogs_.SaveFile(this, request)) {
        return NativePath(*chosen);
    }
    return std::nullopt;
}

void TMainForm::ShowError(const std::string& text) { dialogs_.ShowError(this, FromText(text)); }

void TMainForm::ShowAbout() { dialogs_.ShowAbout(this, openPage_); }

// Behind the routines posted before, as the job's own.
void TMainForm::DeferStartJob() {
    ui_.Post([this] { controller_.StartJob(); });
}

// Draws the disabled controls now without handling other events.
void TMainForm::RedrawNow() { repaint(); }

}  // namespace tavlora

#include "qt/main_window/main_form.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QShowEvent>
#include <QWindow>
#include <QStorageInfo>

#include "platform/collator.h"
#include "qt/main_window/folder_drop_filter.h"
#include "qt/main_window/group_box.h"
#include "qt/main_window/prod_list.h"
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

MainForm::MainForm(Dialogs& dialogs, PageOpener open_page, FileSystem& fs, const QDBusConnection& session_bus,
                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      open_page_(std::move(open_page)),
      ui_(this),
      runner_(fs, UserCollator(), ui_),
      launcher_entry_(this, session_bus),
      controller_(*this, launcher_entry_, runner_, fs, open_page_, ProgramRoot()) {
    CreateComponents();
    ConnectHandlers();
    AcceptFolderDrops();
}

MainForm::~MainForm() { controller_.Close(); }

void MainForm::CreateComponents() {
    setWindowTitle(kMainTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavlora.svg")));
    setFont(LayoutFont());
    SetColour(this, QPalette::Window, Colour(kMainWindowColour));
    setAutoFillBackground(true);
    setFixedSize(kMainClientWidth, kMainClientHeight);

    // Places itself in the window.
    product_list_ = new ProductList(this, open_page_);

    columns_label_ = Label(this, Place(kColumnsLabelPlace), kColumnsCaption, Qt::AlignRight | Qt::AlignTop);
    rows_label_ = Label(this, Place(kRowsLabelPlace), kRowsCaption, Qt::AlignRight | Qt::AlignTop);
    FitToTheLeft(columns_label_);
    FitToTheLeft(rows_label_);
    columns_edit_ = NumberEdit(this, Place(kColumnsEditPlace));
    rows_edit_ = NumberEdit(this, Place(kRowsEditPlace));

    status_label_ = Label(this, Place(kStatusPlace), QString(), Qt::AlignCenter);
    status_label_->setWordWrap(true);
    status_label_->setAutoFillBackground(true);

    output_group_ = new GroupBox(kOutputGroupCaption, this);
    output_group_->setGeometry(Place(kOutputGroupPlace));
    jpeg_radio_ = new QRadioButton(kJpegCaption, output_group_);
    jpeg_radio_->setGeometry(Place(kJpegRadioPlace));
    jpeg_radio_->setChecked(true);
    bmp_radio_ = new QRadioButton(kBmpCaption, output_group_);
    bmp_radio_->setGeometry(Place(kBmpRadioPlace));
    by_columns_check_ = new QCheckBox(kByColumnsCaption, output_group_);
    by_columns_check_->setGeometry(Place(kByColumnsCheckPlace));
    ask_filename_check_ = new QCheckBox(kAskFilenameCaption, output_group_);
    ask_filename_check_->setGeometry(Place(kAskFilenameCheckPlace));
    destination_check_ = new QCheckBox(kDestinationCaption, output_group_);
    destination_check_->setGeometry(Place(kDestinationCheckPlace));

    quality_link_ = new ClickLabel(kQualityLinkCaption, output_group_);
    quality_link_->setGeometry(Place(kQualityLinkPlace));
    quality_link_->setAlignment(Qt::AlignCenter);
    quality_link_->setTextFormat(Qt::PlainText);
    quality_link_->setCursor(Qt::PointingHandCursor);
    QFont link_font = LayoutFont();
    link_font.setUnderline(true);
    quality_link_->setFont(link_font);
    // Only the enabled states get the link colour: a disabled link keeps the
    // palette's grey.
    SetColour(quality_link_, QPalette::WindowText, Colour(kLinkColour), {QPalette::Active, QPalette::Inactive});

    join_button_ = new QPushButton(kSelectAndJoin, this);
    join_button_->setGeometry(Place(kJoinButtonPlace));
    // Enter presses the focused button as Space does, as on Windows; outside
    // a dialog Qt leaves Enter to the dialog's default button otherwise.
    join_button_->setAutoDefault(true);

    help_button_ = IconButton(this, Place(kHelpButtonPlace), kHelpTip,
                        TwoStateIcon(QStringLiteral(":/icons/help.svg"), QStringLiteral(":/icons/help-disabled.svg")));
    batch_button_ = IconButton(this, Place(kBatchButtonPlace), kBatchTip,
                         TwoStateIcon(QStringLiteral(":/icons/batch.svg"), QStringLiteral(":/icons/batch-disabled.svg")));
    about_button_ = IconButton(this, Place(kAboutButtonPlace), kAboutTip,
                         TwoStateIcon(QStringLiteral(":/icons/about.svg"), QStringLiteral(":/icons/about-disabled.svg")));

    batch_list_ = new BatchList(this, kBatchItemHeight);
    batch_list_->setGeometry(Place(kBatchListPlace));
    batch_list_->setEnabled(false);
    batch_list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetColour(batch_list_, QPalette::Base, Colour(kEditColour));
    add_folders_button_ = FlatButton(this, Place(kAddFoldersPlace), kAddFoldersCaption);
    delete_folders_button_ = FlatButton(this, Place(kDeleteFoldersPlace), kDeleteFoldersCaption);

    // Named as in the layout, for style sheets, accessibility and tests.
    const std::pair<QWidget*, const char*> names[] = {
        {join_button_, "JoinButton"},         {columns_edit_, "ColumnsEdit"},     {rows_edit_, "RowsEdit"},
        {columns_label_, "ColumnsLabel"},         {rows_label_, "RowsLabel"},         {status_label_, "StatusLabel"},
        {output_group_, "OutputGroup"}, {jpeg_radio_, "JpegRadio"}, {bmp_radio_, "BmpRadio"},
        {ask_filename_check_, "AskFilenameCheck"}, {destination_check_, "DestinationCheck"}, {quality_link_, "QualityLink"},
        {about_button_, "AboutButton"},       {help_button_, "HelpButton"},         {batch_button_, "BatchButton"},
        {batch_list_, "BatchList"},     {add_folders_button_, "AddFoldersButton"}, {delete_folders_button_, "DeleteFoldersButton"},
        {by_columns_check_, "ByColumnsCheck"}, {product_list_, "ProductList"},
    };
    for (const auto& [widget, name] : names) {
        widget->setObjectName(QLatin1String(name));
    }

    for (QWidget* passive : {static_cast<QWidget*>(columns_label_), static_cast<QWidget*>(rows_label_),
                             static_cast<QWidget*>(status_label_), static_cast<QWidget*>(quality_link_)}) {
        passive->setFocusPolicy(Qt::NoFocus);
    }
    setTabOrder(product_list_, columns_edit_);
    setTabOrder(columns_edit_, rows_edit_);
    setTabOrder(rows_edit_, jpeg_radio_);
    setTabOrder(jpeg_radio_, bmp_radio_);
    setTabOrder(bmp_radio_, by_columns_check_);
    setTabOrder(by_columns_check_, ask_filename_check_);
    setTabOrder(ask_filename_check_, destination_check_);
    setTabOrder(destination_check_, join_button_);
    setTabOrder(join_button_, batch_list_);
}

void MainForm::ConnectHandlers() {
    auto on = [this](auto* sender, auto signal, void (JobController::*action)()) {
        connect(sender, signal, this, [this, action] { (controller_.*action)(); });
    };
    on(columns_edit_, &QLineEdit::textChanged, &JobController::EditsChanged);
    on(rows_edit_, &QLineEdit::textChanged, &JobController::EditsChanged);
    on(quality_link_, &ClickLabel::clicked, &JobController::QualityLinkClicked);
    // A radio button's click event comes whenever it becomes the selected one.
    connect(jpeg_radio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) controller_.JpegChosen();
    });
    connect(bmp_radio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) controller_.BmpChosen();
    });
    on(destination_check_, &QCheckBox::toggled, &JobController::DestinationFolderClicked);
    on(help_button_, &QToolButton::clicked, &JobController::HelpClicked);
    on(about_button_, &QToolButton::clicked, &JobController::AboutClicked);
    on(join_button_, &QPushButton::clicked, &JobController::JoinClicked);
    on(batch_button_, &QToolButton::clicked, &JobController::BatchClicked);
    on(add_folders_button_, &QToolButton::clicked, &JobController::AddFoldersClicked);
    on(delete_folders_button_, &QToolButton::clicked, &JobController::DeleteFoldersClicked);
    on(batch_list_, &BatchList::DeletePressed, &JobController::DeleteFoldersClicked);
}

void MainForm::AcceptFolderDrops() {
    FolderDropFilter::Hooks hooks;
    hooks.takes_drops = [this] { return controller_.TakesDrops(); };
    // The panel's list and buttons, and what lies between them; out of
    // sight, outside the window, while batch mode is off.
    hooks.on_batch_panel = [this](QPoint at) {
        return batch_list_->geometry().united(add_folders_button_->geometry()).united(delete_folders_button_->geometry())
            .contains(at);
    };
    hooks.dropped = [this](const std::vector<std::string>& paths, bool onto_batch_panel) {
        controller_.FoldersDropped(paths, onto_batch_panel);
    };
    new FolderDropFilter(this, std::move(hooks));
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    // The window system's close reaches the native window first; one that
    // comes while an earlier close waits for the job would take the native
    // window away (Qt sees the widget closing already and agrees to it), so
    // it waits with the first one instead.
    if (watched == windowHandle() && event->type() == QEvent::Close && !controller_.Close()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    windowHandle()->installEventFilter(this);
    // Restoring from the taskbar is a spontaneous show and must not replace
    // a job's status with the hint.
    if (!event->spontaneous()) {
        controller_.Show();
    }
}

void MainForm::closeEvent(QCloseEvent* event) {
    // A close while the first one waits for the picture waits with it.
    if (!controller_.Close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

QWidget* MainForm::Control(MainControl control) const {
    switch (control) {
        case MainControl::ColumnsEdit: return columns_edit_;
        case MainControl::RowsEdit: return rows_edit_;
        case MainControl::JpegRadio: return jpeg_radio_;
        case MainControl::BmpRadio: return bmp_radio_;
        case MainControl::ByColumnsCheck: return by_columns_check_;
        case MainControl::AskFilenameCheck: return ask_filename_check_;
        case MainControl::DestinationFolderCheck: return destination_check_;
        case MainControl::QualityLink: return quality_link_;
        case MainControl::JoinButton: return join_button_;
        case MainControl::BatchButton: return batch_button_;
    }
    return nullptr;
}

std::string MainForm::Text(MainControl edit) const {
    return static_cast<const QLineEdit*>(Control(edit))->text().toStdString();
}

bool MainForm::IsChecked(MainControl choice) const {
    return static_cast<const QAbstractButton*>(Control(choice))->isChecked();
}

void MainForm::SetChecked(MainControl choice, bool checked) {
    auto* button = static_cast<QAbstractButton*>(Control(choice));
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

// The control that has the focus within this window, also while another
// window (a dialog just closing, whose window system has not yet handed the
// activation back) is the active one.
bool MainForm::HasFocus(MainControl control) const { return focusWidget() == Control(control); }

void MainForm::SetFocus(MainControl control) {
    QWidget* widget = Control(control);
    widget->setFocus();
    // As a native edit that the program focuses: all its text selected, so
    // that what the user types next replaces it. Qt selects only on Tab.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->selectAll();
    }
}

bool MainForm::ControlHasFocus() const {
    const QWidget* focus = focusWidget();
    return focus != nullptr && focus != this;
}

void MainForm::SetEnabled(MainControl control, bool enabled) {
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

void MainForm::SetStatus(const std::string& text) { status_label_->setText(FromText(text)); }

void MainForm::SetJoinCaption(const std::string& caption) { join_button_->setText(FromText(caption)); }

void MainForm::SetBatchPanel(bool shown) {
    setFixedSize(shown ? kBatchClientWidth : kMainClientWidth, kMainClientHeight);
    batch_list_->setEnabled(shown);
}

void MainForm::AppendBatchItems(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        batch_list_->AddFolder(QtPath(folder));
    }
}

void MainForm::RemoveBatchItems(const std::vector<std::size_t>& indices) {
    for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
        delete batch_list_->takeItem(static_cast<int>(*i));
    }
}

std::vector<std::size_t> MainForm::SelectedBatchItems() const {
    std::vector<std::size_t> selected;
    for (int i = 0; i < batch_list_->count(); ++i) {
        if (batch_list_->item(i)->isSelected()) {
            selected.push_back(static_cast<std::size_t>(i));
        }
    }
    return selected;
}

std::optional<std::string> MainForm::BrowseForFolder(const std::string& prompt, const std::string& start) {
    if (const auto chosen = dialogs_.BrowseForFolder(this, FromText(prompt), QtPath(start))) {
        return NativePath(*chosen);
    }
    return std::nullopt;
}

void MainForm::ShowInformation(const std::string& text) { dialogs_.ShowInformation(this, FromText(text)); }

void MainForm::ShowFailedFolders(const std::string& heading, const std::vector<FailedFolder>& failures) {
    std::vector<FailedFolder> shown = failures;
    for (FailedFolder& failure : shown) failure.folder = QtPath(failure.folder).toStdString();
    dialogs_.ShowFailedFolders(this, FromText(heading), shown);
}

std::string MainForm::InputBox(const std::string& caption, const std::string& prompt, const std::string& proposed) {
    return dialogs_.InputBox(this, FromText(caption), FromText(prompt), FromText(proposed)).toStdString();
}

std::optional<std::string> MainForm::SaveFile(const SaveFileRequest& request) {
    if (const auto chosen = dialogs_.SaveFile(this, request)) {
        return NativePath(*chosen);
    }
    return std::nullopt;
}

void MainForm::ShowError(const std::string& text) { dialogs_.ShowError(this, FromText(text)); }

void MainForm::ShowAbout() { dialogs_.ShowAbout(this, open_page_); }

// Behind the routines posted before, as the job's own.
void MainForm::DeferStartJob() {
    ui_.Post([this] { controller_.StartJob(); });
}

// Draws the disabled controls now without handling other events.
void MainForm::RedrawNow() { repaint(); }

}  // namespace tavlora

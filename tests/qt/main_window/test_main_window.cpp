// The main window without jobs: layout, hint, quality prompt, options, help,
// batch list and progress texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "codec/stored_texts.h"
#include "qt/main_window/failed_folders_box.h"
#include "qt/main_window/prod_list.h"
#include "window_fixture.h"

namespace tavlora {
namespace {

using testing::WindowTest;

// The row texts from top to bottom, so that a comparison checks order and duplicates as well as
// content.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items.push_back(list->item(i)->text());
    }
    return items;
}

TEST_F(WindowTest, StartsWithTheDefaultsOfTheLayout) {
    EXPECT_EQ(form->windowTitle(), "Tavlora");
    EXPECT_EQ(form->size(), QSize(325, 315));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(form->columns_edit_->text(), "4");
    EXPECT_EQ(form->rows_edit_->text(), "4");
    EXPECT_EQ(form->status_label_->text(), "16 images needed");
    EXPECT_TRUE(form->jpeg_radio_->isChecked());
    EXPECT_FALSE(form->bmp_radio_->isChecked());
    EXPECT_TRUE(form->quality_link_->isEnabled());
    EXPECT_FALSE(form->by_columns_check_->isChecked());
    EXPECT_FALSE(form->ask_filename_check_->isChecked());
    EXPECT_FALSE(form->destination_check_->isChecked());
    EXPECT_EQ(form->join_button_->text(), "Select and join");
    EXPECT_FALSE(form->batch_list_->isEnabled());
    EXPECT_EQ(form->batch_list_->count(), 0);
    // The batch controls exist from the start but lie outside the window: they begin at x = 331,
    // and the window is 325 wide. They come into view when the batch button widens it.
    EXPECT_FALSE(form->rect().intersects(form->batch_list_->geometry()));
    EXPECT_FALSE(form->rect().intersects(form->add_folders_button_->geometry()));

    // Geometry is relative to the parent widget. The JPEG button at (35, 18) belongs to the output
    // group at (126, 8), so it appears at (161, 26) in the window.
    const std::vector<std::pair<QWidget*, QRect>> places = {
        {form->columns_edit_, {63, 24, 30, 21}},     {form->rows_edit_, {63, 51, 30, 21}},
        {form->status_label_, {8, 86, 112, 55}},    {form->output_group_, {126, 8, 190, 145}},
        {form->jpeg_radio_, {35, 18, 60, 17}},    {form->bmp_radio_, {110, 18, 60, 17}},
        {form->by_columns_check_, {35, 45, 152, 17}}, {form->ask_filename_check_, {35, 68, 140, 17}},
        {form->destination_check_, {35, 91, 140, 17}}, {form->quality_link_, {40, 119, 110, 13}},
        {form->join_button_, {46, 167, 125, 23}},     {form->help_button_, {197, 167, 23, 23}},
        {form->batch_button_, {226, 167, 23, 23}},    {form->about_button_, {255, 167, 23, 23}},
        {form->product_list_, {5, 197, 315, 113}},   {form->batch_list_, {331, 8, 185, 274}},
        {form->add_folders_button_, {331, 288, 90, 22}}, {form->delete_folders_button_, {426, 288, 90, 22}},
    };
    for (const auto& [widget, place] : places) {
        EXPECT_EQ(widget->geometry(), place) << widget->objectName().toStdString();
    }
    // The right-aligned captions keep their right edge; one may grow to the
    // left when the font draws it wider.
    for (const auto& [label, place] : {std::pair{form->columns_label_, QRect(17, 27, 40, 13)},
                                       std::pair{form->rows_label_, QRect(31, 54, 26, 13)}}) {
        // QRect::right() is the last column inside, so for the columns caption it is 17 + 40 - 1 =
        // 56. A caption that grows by the 4 pixels allowed starts at x = 13 instead of 17.
        EXPECT_EQ(label->geometry().right(), place.right()) << label->objectName().toStdString();
        EXPECT_EQ(label->y(), place.y());
        EXPECT_EQ(label->height(), place.height());
        EXPECT_GE(label->width(), place.width());
        EXPECT_LE(label->width(), place.width() + 4);
    }
    // The places above hold only with these parents: the same numbers under the window itself
    // would put the options somewhere else.
    for (QWidget* in_group : {static_cast<QWidget*>(form->jpeg_radio_), static_cast<QWidget*>(form->bmp_radio_),
                             static_cast<QWidget*>(form->by_columns_check_), static_cast<QWidget*>(form->ask_filename_check_),
                             static_cast<QWidget*>(form->destination_check_), static_cast<QWidget*>(form->quality_link_)}) {
        EXPECT_EQ(in_group->parentWidget(), form->output_group_) << in_group->objectName().toStdString();
    }
    EXPECT_EQ(form->output_group_->title(), " Output file ");
}

TEST_F(WindowTest, ColoursFontAndTextsFitTheirControls) {
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(217, 217, 234));
    EXPECT_EQ(form->status_label_->palette().color(QPalette::Window), QColor(217, 217, 234));
    EXPECT_TRUE(form->status_label_->autoFillBackground());
    for (QWidget* edit : {static_cast<QWidget*>(form->columns_edit_), static_cast<QWidget*>(form->rows_edit_),
                          static_cast<QWidget*>(form->batch_list_)}) {
        // The batch list starts disabled, so its background must be right in the disabled colours
        // too, not just in the active ones.
        for (const auto group : {QPalette::Active, QPalette::Disabled}) {
            EXPECT_EQ(edit->palette().color(group, QPalette::Base), QColor(239, 239, 245))
                << edit->objectName().toStdString();
        }
    }
    EXPECT_EQ(form->quality_link_->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 64, 128));
    // The link has to look different while it is disabled, whatever grey the style picks, so the
    // test asks only for another colour.
    EXPECT_NE(form->quality_link_->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(0, 64, 128));
    EXPECT_TRUE(form->quality_link_->font().underline());
    EXPECT_EQ(form->font().pixelSize(), 11);
    // The font can be checked only where it is installed. QFontInfo tells which family is really
    // used, while QFont would just repeat the one asked for.
    if (QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) {
        EXPECT_EQ(QFontInfo(form->font()).family(), "Tahoma");
    }

    const std::vector<QWidget*> captioned = {
        form->columns_label_,        form->rows_label_,     form->jpeg_radio_,  form->bmp_radio_,   form->by_columns_check_,
        form->ask_filename_check_, form->destination_check_, form->quality_link_, form->join_button_,     form->add_folders_button_,
        form->delete_folders_button_,
    };
    for (QWidget* widget : captioned) {
        // A size hint wider than the control would mean that its caption is cut off.
        EXPECT_LE(widget->sizeHint().width(), widget->width()) << widget->objectName().toStdString();
    }
}

// The inside of the output box has the window's colour, and its caption
// sits on the frame's top line: the line runs left and right of the caption,
// which reaches above and below it.
TEST_F(WindowTest, OutputGroupLooksLikeANativeGroupBox) {
    const QColor window(217, 217, 234);
    const QRect box = form->output_group_->geometry();
    // The whole window is drawn into an image. The group is a direct child of the window, so its
    // geometry can be used as image coordinates.
    const QImage shot = form->grab().toImage();
    // Anything that differs from the background counts as drawn, including the soft edges of
    // smoothed text.
    auto is_ink = [&](int x, int y) { return shot.pixelColor(x, y) != window; };

    // Left of the caption: the first drawn row is the top line.
    const int line_x = box.left() + 3;
    // The search goes down one column, 3 pixels inside the left edge and so left of the caption.
    // It stops at the first drawn row, or at the bottom if there is none, which the ASSERT below
    // then rejects.
    int line = box.top();
    while (line < box.bottom() && !is_ink(line_x, line)) ++line;
    const int caption_height = QFontMetrics(form->output_group_->font()).height();
    ASSERT_LT(line - box.top(), caption_height) << "the frame starts below the caption";
    EXPECT_TRUE(is_ink(box.right() - 3, line)) << "the top line stops short of the right edge";

    const int caption_width = QFontMetrics(form->output_group_->font()).horizontalAdvance(form->output_group_->title());
    bool ink_above = false;
    bool ink_below = false;
    // The caption is looked for from 6 pixels inside the box, over the width its text takes in the
    // group's font.
    for (int x = box.left() + 6; x < box.left() + 6 + caption_width; ++x) {
        for (int y = box.top(); y < line; ++y) ink_above = ink_above || is_ink(x, y);
        // Starting at line + 2 keeps a frame line two pixels thick from passing for the lower part
        // of the caption.
        for (int y = line + 2; y < box.top() + caption_height; ++y) ink_below = ink_below || is_ink(x, y);
    }
    EXPECT_TRUE(ink_above && ink_below) << "the caption does not sit on the top line";

    // Inside, between the frame and the options, and below the quality link.
    for (const QPoint inside : {QPoint(box.left() + 10, box.top() + 70), QPoint(box.center().x(), box.bottom() - 6)}) {
        // The first point is (136, 78), left of the options. The second is (220, 146), under the
        // quality link, whose last row is 139. A group filled with another colour would show at
        // both.
        EXPECT_EQ(shot.pixelColor(inside), window) << inside.x() << "," << inside.y();
    }
    // The left line may be drawn in the first or the second column of the box, depending on how
    // the style draws its frame.
    EXPECT_TRUE(is_ink(box.left(), box.top() + 70) || is_ink(box.left() + 1, box.top() + 70)) << "no left line";
}

// The real information box, centred once its text is wrapped.
TEST_F(WindowTest, InformationBoxIsCentredOnTheScreen) {
    // A short text and a long one: wrapping changes the size of the box, and one placed before
    // that would end up off centre.
    for (const QString& text : {QStringLiteral("Columns must be greater or equal to 1"),
                                QString::fromUtf8(stored::TooLargeMessage.Decode())}) {
        QRect placed;
        QTimer poll;
        // ShowInformation returns only once the box is closed, so the test cannot look at it from
        // the next line. The timer fires inside the box's own event loop, measures it and closes
        // it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                placed = box->frameGeometry();
                box->accept();
            }
        });
        poll.start(5);
        // The real dialogs are used here, not the recording ones of the fixture, because the
        // placing is under test.
        QtDialogs().ShowInformation(form.get(), text);
        const QPoint screen_centre = form->screen()->availableGeometry().center();
        // Still invalid if no message box ever became the active modal widget, so this also proves
        // that the box was shown.
        ASSERT_TRUE(placed.isValid()) << text.toStdString();
        // Centres are whole pixels, so a box and a screen of which one is odd and one even in size
        // can differ by one.
        EXPECT_LE(std::abs(placed.center().x() - screen_centre.x()), 1) << text.toStdString();
        EXPECT_LE(std::abs(placed.center().y() - screen_centre.y()), 1) << text.toStdString();
    }
}

// Forty-five failed folders with long names: the box still fits the screen
// with its OK button, the list scrolls, each folder is shortened in the
// middle and its whole name is the row's tooltip.
TEST_F(WindowTest, FailedFoldersBoxFitsTheScreen) {
    std::vector<FailedFolder> failures;
    // The sixty letters make each path wider than its column, which the test needs to see the
    // folder shortened.
    const std::string parent = "/home/somebody/Pictures/holidays of the long summer/" + std::string(60, 'x') + "/";
    for (int i = 0; i < 45; ++i) {
        const std::string folder = parent + "set " + std::to_string(i);
        failures.push_back({folder, folder + "/img02.jpg: Premature end of JPEG file"});
    }
    const QRect screen = form->screen()->availableGeometry();
    QRect placed;
    QRect ok_place;
    int rows = 0;
    bool scrolls = false;
    int folder_column = 0;
    int folder_text = 0;
    QString shown_tooltip;
    // Counts the timer's turns with the box visible. The measuring waits for the third, as the
    // scroll bar and column widths may not be settled before.
    int polls_while_shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<FailedFoldersBox*>(QApplication::activeModalWidget());
        // A few turns of the loop after it shows: its list lays itself out.
        if (box == nullptr || !box->isVisible() || ++polls_while_shown < 3) return;
        placed = box->frameGeometry();
        QTreeWidget* list = box->list();
        rows = list->topLevelItemCount();
        scrolls = list->verticalScrollBar()->isVisible();
        folder_column = list->columnWidth(0);
        // The row keeps the whole text, and shortening happens when it is drawn. So the width of
        // the full text can be compared with the column's width.
        folder_text = list->fontMetrics().horizontalAdvance(list->topLevelItem(44)->text(0));
        shown_tooltip = list->topLevelItem(44)->toolTip(0);
        const auto* ok = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // The button's position is relative to its parent, so it is mapped to the screen before
        // being compared with the screen's area.
        ok_place = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        box->accept();
    });
    poll.start(5);
    QtDialogs().ShowFailedFolders(form.get(), "These folders were not joined:", failures);
    ASSERT_TRUE(placed.isValid());
    // The area excludes panels and docks where the platform reports them, so the box must fit in
    // what is left.
    EXPECT_TRUE(screen.contains(placed)) << "box " << placed.height() << " px high";
    EXPECT_TRUE(screen.contains(ok_place));
    EXPECT_EQ(rows, 45);
    EXPECT_TRUE(scrolls);
    EXPECT_LT(folder_column, folder_text) << "the folder is shortened, not the box widened";
    EXPECT_EQ(shown_tooltip.toStdString(), parent + "set 44");
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 1);
}

TEST_F(WindowTest, EnterAndSpacePressTheFocusedJoinButton) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        form->join_button_->setFocus();
        // No value stands for Cancel: the press is seen by the question it asks, yet no job starts
        // that would get in the way of the next key.
        dialogs.folder_answers.push_back(std::nullopt);
        QTest::keyClick(form->join_button_, key);
        // The queued answer is gone only if the key really opened the folder dialog.
        EXPECT_TRUE(dialogs.folder_answers.empty()) << "key " << key;
    }
    EXPECT_EQ(dialogs.folder_questions.size(), 3u);
    // Enter in an edit presses nothing.
    form->columns_edit_->setFocus();
    QTest::keyClick(form->columns_edit_, Qt::Key_Return);
    EXPECT_EQ(dialogs.folder_questions.size(), 3u);
}

TEST_F(WindowTest, TabOrderAndTooltips) {
    QStringList order;
    // The focus chain is a ring through all the widgets of the window, so the walk starts at the
    // product list and ends when it comes round to it.
    QWidget* w = form->product_list_;
    do {
        // The list's own inner widgets are in the chain as well. They are left out because they
        // are no stops of the window's own.
        const bool inside_the_list = w != form->product_list_ && form->product_list_->isAncestorOf(w);
        // TabFocus is one bit of the policy, so widgets that also take focus by click count too.
        // The help, batch, about and folder buttons and the quality link are missing from the
        // expected order: Tab passes them by.
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == form.get() && !inside_the_list) {
            order.push_back(w->objectName());
        }
        w = w->nextInFocusChain();
    } while (w != form->product_list_);
    EXPECT_EQ(order, QStringList({"ProductList", "ColumnsEdit", "RowsEdit", "JpegRadio", "BmpRadio", "ByColumnsCheck",
                                  "AskFilenameCheck", "DestinationCheck", "JoinButton", "BatchList"}));

    // The list has the focus at the start, with no entry picked or drawn highlighted.
    EXPECT_TRUE(form->product_list_->hasFocus());
    EXPECT_EQ(form->product_list_->currentItem(), nullptr);

    EXPECT_EQ(form->help_button_->toolTip(), "Quick help...");
    EXPECT_EQ(form->batch_button_->toolTip(), "Batch processing...");
    EXPECT_EQ(form->about_button_->toolTip(), "About...");
    for (QWidget* child : form->findChildren<QWidget*>()) {
        if (child == form->help_button_ || child == form->batch_button_ || child == form->about_button_ || child == form->product_list_ ||
            form->product_list_->isAncestorOf(child)) {
            // These have a tooltip that is checked above, or belong to the product list, which may
            // have tooltips of its own.
            continue;
        }
        EXPECT_TRUE(child->toolTip().isEmpty()) << child->objectName().toStdString();
    }
}

// The sign of the product decides, not that of each number: -2 x -3 gives 6 and a hint, -2 x 3
// gives none. 65536 x 65536 is 2^32, too large for 32 bits, and the square of -2^31 is 2^62, which
// still fits in a signed 64-bit number.
TEST_F(WindowTest, HintShowsTheProductOfPositiveGrids) {
    const struct {
        const char* cols;
        const char* rows;
        const char* hint;
    } cases[] = {
        {"4", "4", "16 images needed"},
        {"3", "", ""},
        {"0", "5", ""},
        {"-2", "-3", "6 images needed"},
        {"-2", "3", ""},
        {"abc", "4", ""},
        {"65536", "65536", "4294967296 images needed"},
        {"-2147483648", "-2147483648", "4611686018427387904 images needed"},
        {"7", "1", "7 images needed"},
    };
    for (const auto& c : cases) {
        form->columns_edit_->setText(c.cols);
        form->rows_edit_->setText(c.rows);
        EXPECT_EQ(form->status_label_->text(), c.hint) << c.cols << " x " << c.rows;
    }
    // Text that is no number just leaves the hint blank. The messages come later, when the join
    // button is pressed.
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(dialogs.information.empty());
}

TEST_F(WindowTest, QualityPromptKeepsOrChangesTheQuality) {
    // Each answer is given to one prompt; the next prompt proposes the quality then held.
    const struct {
        std::optional<QString> answer;  // none: Cancel
        const char* next_proposal;
        const char* error;
        const char* information;
    } steps[] = {
        {std::nullopt, "95", nullptr, nullptr},
        {QString(""), "95", nullptr, nullptr},
        {QString("80"), "80", nullptr, nullptr},
        {QString("abc"), "80", "'abc' is not a valid integer value.", nullptr},
        {QString("101"), "80", nullptr, "JPEG quality must be between 1 and 100"},
        {QString("0"), "80", nullptr, "JPEG quality must be between 1 and 100"},
        {QString("99999999999"), "80", "'99999999999' is not a valid integer value.", nullptr},
        {QString("+1"), "1", nullptr, nullptr},
        {QString("100"), "100", nullptr, nullptr},
    };
    // Every step clicks the link twice. The first click gives the answer, and its messages are
    // checked. The second has no answer queued and so cancels, and it serves to read the quality
    // now held from the proposed text. The quality carries over: 80 is set once and must survive
    // the four refused answers after it.
    for (const auto& step : steps) {
        dialogs.errors.clear();
        dialogs.information.clear();
        // Without a queued answer the prompt is cancelled, which is how the first step is played.
        if (step.answer) {
            dialogs.input_answers.push_back(*step.answer);
        }
        Click(form->quality_link_);
        ASSERT_FALSE(dialogs.input_questions.empty());
        EXPECT_EQ(dialogs.input_questions.back().caption, "JPEG quality");
        EXPECT_EQ(dialogs.input_questions.back().prompt, "Enter the new value (1 to 100):");
        // Checked before the second click, so that these messages belong to the answer alone. A
        // number too large for an integer counts as invalid text, while 101 and 0 are read but are
        // out of range.
        EXPECT_EQ(dialogs.errors, step.error ? std::vector<QString>{step.error} : std::vector<QString>{});
        EXPECT_EQ(dialogs.information,
                  step.information ? std::vector<QString>{step.information} : std::vector<QString>{});
        Click(form->quality_link_);
        EXPECT_EQ(dialogs.input_questions.back().proposed, step.next_proposal);
    }
}

TEST_F(WindowTest, QualityLinkFollowsTheOutputKind) {
    Click(form->bmp_radio_);
    EXPECT_TRUE(form->bmp_radio_->isChecked());
    EXPECT_FALSE(form->quality_link_->isEnabled());
    // The link is disabled now, so the click must not open the prompt.
    Click(form->quality_link_);
    EXPECT_TRUE(dialogs.input_questions.empty());

    Click(form->jpeg_radio_);
    EXPECT_TRUE(form->quality_link_->isEnabled());
    Click(form->quality_link_);
    EXPECT_EQ(dialogs.input_questions.size(), 1u);

    // Keyboard choice inside the group works the same way.
    form->jpeg_radio_->setFocus();
    // An arrow key moves the focus to the next radio button of the group and checks it, with no
    // mouse click involved.
    QTest::keyClick(form->jpeg_radio_, Qt::Key_Right);
    EXPECT_TRUE(form->bmp_radio_->isChecked());
    EXPECT_FALSE(form->quality_link_->isEnabled());
}

TEST_F(WindowTest, DestinationFolderBoxAsksOnlyWhenTheUserTicksIt) {
    // A change the program makes (no focus on the box) asks nothing.
    form->columns_edit_->setFocus();
    // Both changes come from code while the focus is in the columns edit, so neither may open the
    // folder dialog.
    form->destination_check_->setChecked(true);
    form->destination_check_->setChecked(false);
    EXPECT_TRUE(dialogs.folder_questions.empty());

    dialogs.folder_answers.push_back(std::nullopt);
    Click(form->destination_check_);
    ASSERT_EQ(dialogs.folder_questions.size(), 1u);
    EXPECT_EQ(dialogs.folder_questions[0].prompt, "Select the destination folder");
    EXPECT_TRUE(dialogs.folder_questions[0].start.endsWith('/'));
    // Cancel takes the tick back, so a ticked box always has a folder behind it here.
    EXPECT_FALSE(form->destination_check_->isChecked());

    dialogs.folder_answers.push_back(QString("/srv/joined"));
    Click(form->destination_check_);
    EXPECT_TRUE(form->destination_check_->isChecked());
    EXPECT_EQ(dialogs.folder_questions.size(), 2u);

    // Unticking forgets the folder: the next tick starts from nothing.
    Click(form->destination_check_);
    EXPECT_FALSE(form->destination_check_->isChecked());
    // The count stays at two: taking the tick away asks nothing.
    EXPECT_EQ(dialogs.folder_questions.size(), 2u);
    dialogs.folder_answers.push_back(std::nullopt);
    Click(form->destination_check_);
    ASSERT_EQ(dialogs.folder_questions.size(), 3u);
    // The first question started from a path ending in a slash, this one starts from an empty
    // text, and neither shows the folder chosen in between.
    EXPECT_EQ(dialogs.folder_questions[2].start, "");
}

TEST_F(WindowTest, JoinButtonChecksTheGridBeforeAskingForAFolder) {
    const struct {
        const char* cols;
        const char* rows;
        const char* information;
        const char* error;
        // The edit that must get the focus, or null where the message is about text that is no
        // number and the focus is not checked.
        QLineEdit* MainForm::*focused;
    } cases[] = {
        {"0", "4", "Columns must be greater or equal to 1", nullptr, &MainForm::columns_edit_},
        {"0", "abc", "Columns must be greater or equal to 1", nullptr, &MainForm::columns_edit_},
        {"-3", "0", "Columns must be greater or equal to 1", nullptr, &MainForm::columns_edit_},
        {"3", "0", "Rows must be greater or equal to 1", nullptr, &MainForm::rows_edit_},
        {"abc", "4", nullptr, "'abc' is not a valid integer value.", nullptr},
        {"3", "", nullptr, "'' is not a valid integer value.", nullptr},
    };
    // The columns are checked completely before the rows are read. So 0 x abc complains about the
    // columns and says nothing of the text in the rows, and -3 x 0 gives one message, not two.
    for (const auto& c : cases) {
        dialogs.information.clear();
        dialogs.errors.clear();
        form->columns_edit_->setText(c.cols);
        form->rows_edit_->setText(c.rows);
        // The focus is first moved away from both edits, so that finding it in one of them later
        // is the work of the check.
        form->product_list_->setFocus();
        Click(form->join_button_);
        const std::string label = std::string(c.cols) + " x " + c.rows;
        EXPECT_EQ(dialogs.information,
                  c.information ? std::vector<QString>{c.information} : std::vector<QString>{})
            << label;
        EXPECT_EQ(dialogs.errors, c.error ? std::vector<QString>{c.error} : std::vector<QString>{}) << label;
        if (c.focused) {
            // Focused as a native edit is when the program focuses it: the
            // whole text selected, so that typing replaces it.
            QLineEdit* edit = form.get()->*c.focused;
            EXPECT_TRUE(edit->hasFocus()) << label;
            EXPECT_EQ(edit->selectedText(), edit->text()) << label;
            // With the whole text selected the 7 replaces it. With just a cursor in the edit, 0
            // would become 07 or 70.
            QTest::keyClicks(edit, "7");
            EXPECT_EQ(edit->text(), "7") << label;
        }
    }
    // No case got as far as the folder dialog, as every grid was refused first.
    EXPECT_TRUE(dialogs.folder_questions.empty());
}

TEST_F(WindowTest, CancelledFolderDialogStartsNoJob) {
    dialogs.folder_answers = {std::nullopt, std::nullopt};
    Click(form->join_button_);
    // A click defers its job to the event loop, so the loop gets a moment to run. A job started by
    // mistake would then show in the button and the status text.
    QTest::qWait(20);
    EXPECT_TRUE(form->join_button_->isEnabled());
    EXPECT_EQ(form->status_label_->text(), "16 images needed");
    Click(form->join_button_);
    ASSERT_EQ(dialogs.folder_questions.size(), 2u);
    EXPECT_EQ(dialogs.folder_questions[0].prompt, "Select the folder containing all JPEG or BMP files");
    // A cancelled dialog leaves the starting folder of the next one as it was.
    EXPECT_EQ(dialogs.folder_questions[1].start, dialogs.folder_questions[0].start);
}

TEST_F(WindowTest, QuickHelpAndAbout) {
    Click(form->help_button_);
    ASSERT_EQ(dialogs.information.size(), 1u);
    const QStringList lines = dialogs.information[0].split("\r\n");
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "Press <Select and join> and select the folder containing");
    EXPECT_EQ(lines[3], "All files must be named as \"_somename__num_.jpg\" where");
    EXPECT_EQ(lines[10], "   Filenames: img01.jpg, img02.jpg ... img12.jpg");
    EXPECT_EQ(lines[13], "at right-bottom corner.");
    // With the indented lines below, this fixes the layout of the text without repeating all of
    // its wording.
    for (int empty : {2, 6, 11}) {
        EXPECT_TRUE(lines[empty].isEmpty()) << empty;
    }
    for (int indented : {4, 5, 8, 9, 10}) {
        // Exactly three spaces: the fourth character must be something else.
        EXPECT_TRUE(lines[indented].startsWith("   ") && lines[indented][3] != ' ') << indented;
    }
    // Fourteen pieces mean thirteen CR LF pairs. Thirteen line feeds in all then prove that none
    // stands without its carriage return.
    EXPECT_EQ(dialogs.information[0].count('\n'), 13);

    Click(form->about_button_);
    EXPECT_EQ(dialogs.about_shown, 1);
    ASSERT_TRUE(dialogs.about_opener);
    // The about box is handed a function for opening pages. Calling it here stands for a click on
    // a link, and the page must arrive in the fixture's list unchanged.
    dialogs.about_opener("http://example.org/a.htm");
    EXPECT_EQ(opened_pages, std::vector<std::string>{"http://example.org/a.htm"});
}

// Adds a parent folder with entries that tell the listing rules apart: a capital and a small
// letter for the order, a space, a hidden folder, and a plain file. The last two must not appear
// in the list.
class BatchListTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(parent.isValid());
        QDir dir(parent.path());
        for (const char* sub : {"B", "a", ".hidden", "c d"}) {
            ASSERT_TRUE(dir.mkdir(sub));
        }
        QFile file(dir.filePath("notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // The full paths for the given names, in the order given, as the batch list shows them.
    QStringList Expected(std::initializer_list<const char*> names) const {
        QStringList paths;
        for (const char* name : names) {
            paths.push_back(parent.path() + "/" + name);
        }
        return paths;
    }

    QTemporaryDir parent;
};

TEST_F(BatchListTest, BatchButtonWidensTheWindowAndEmptiesTheListWhenOff) {
    Click(form->batch_button_);
    EXPECT_EQ(form->size(), QSize(520, 315));
    EXPECT_TRUE(form->batch_list_->isEnabled());
    // The list ends at x = 331 + 185 = 516, which fits in the new width of 520.
    EXPECT_TRUE(form->rect().contains(form->batch_list_->geometry()));
    EXPECT_TRUE(form->rect().contains(form->delete_folders_button_->geometry()));
    // Widening the window does not change the caption. It changes once the list has an entry.
    EXPECT_EQ(form->join_button_->text(), "Select and join");

    dialogs.folder_answers.push_back(parent.path());
    Click(form->add_folders_button_);
    EXPECT_EQ(form->join_button_->text(), "Start batch");

    Click(form->batch_button_);
    EXPECT_EQ(form->size(), QSize(325, 315));
    EXPECT_FALSE(form->batch_list_->isEnabled());
    EXPECT_EQ(form->batch_list_->count(), 0);
    EXPECT_EQ(form->join_button_->text(), "Select and join");

    Click(form->batch_button_);
    // Switching batch mode on again does not bring back the folders that were dropped when it went
    // off.
    EXPECT_EQ(form->batch_list_->count(), 0);
}

TEST_F(BatchListTest, AddFoldersListsVisibleSubfoldersInNameOrder) {
    Click(form->batch_button_);
    // The second answer is the same folder with a slash at its end. Its subfolders must be listed
    // with the same paths, without a double slash.
    dialogs.folder_answers = {parent.path(), parent.path() + "/"};
    Click(form->add_folders_button_);
    ASSERT_EQ(dialogs.folder_questions.size(), 1u);
    EXPECT_EQ(dialogs.folder_questions[0].prompt, "Select the folder containing all image subfolders");
    // The order ignores case: by character codes B would come before a.
    EXPECT_EQ(Items(form->batch_list_), Expected({"a", "B", "c d"}));
    EXPECT_EQ(form->join_button_->text(), "Start batch");

    // The same folder again lists its subfolders again; the choice is not
    // where the next folder dialog starts.
    Click(form->add_folders_button_);
    EXPECT_EQ(Items(form->batch_list_), Expected({"a", "B", "c d", "a", "B", "c d"}));
    EXPECT_EQ(dialogs.folder_questions[1].start, dialogs.folder_questions[0].start);
}

TEST_F(BatchListTest, DeleteAndCancelSetTheCaptionFromTheList) {
    Click(form->batch_button_);
    dialogs.folder_answers.push_back(std::nullopt);
    Click(form->add_folders_button_);
    // After Cancel the caption must follow the list, which is still empty, and not the click on
    // the button.
    EXPECT_EQ(form->batch_list_->count(), 0);
    EXPECT_EQ(form->join_button_->text(), "Select and join");

    dialogs.folder_answers.push_back(parent.path());
    Click(form->add_folders_button_);
    Click(form->delete_folders_button_);  // nothing selected
    EXPECT_EQ(form->batch_list_->count(), 3);
    EXPECT_EQ(form->join_button_->text(), "Start batch");

    // The first and last rows are picked, with one between them left alone. Removing row 0 moves
    // the others up, so a deletion by the old row numbers would take the wrong folder.
    form->batch_list_->item(0)->setSelected(true);
    form->batch_list_->item(2)->setSelected(true);
    Click(form->delete_folders_button_);
    EXPECT_EQ(Items(form->batch_list_), Expected({"B"}));
    EXPECT_EQ(form->join_button_->text(), "Start batch");

    form->batch_list_->selectAll();
    Click(form->delete_folders_button_);
    EXPECT_EQ(form->batch_list_->count(), 0);
    EXPECT_EQ(form->join_button_->text(), "Select and join");
}

TEST_F(BatchListTest, TheDeleteKeyRemovesTheSelectedFolders) {
    Click(form->batch_button_);
    dialogs.folder_answers.push_back(parent.path());
    Click(form->add_folders_button_);
    // The key is handled by the list itself, so the list has the focus and the delete button is
    // never clicked.
    form->batch_list_->setFocus();
    form->batch_list_->item(1)->setSelected(true);
    QTest::keyClick(form->batch_list_, Qt::Key_Delete);
    EXPECT_EQ(Items(form->batch_list_), Expected({"a", "c d"}));
    form->batch_list_->selectAll();
    QTest::keyClick(form->batch_list_, Qt::Key_Delete);
    EXPECT_EQ(form->batch_list_->count(), 0);
    EXPECT_EQ(form->join_button_->text(), "Select and join");
}

// A folder too long for the list keeps its start and its own name, drawn
// within the list, and shows whole as a tooltip.
TEST_F(BatchListTest, LongFoldersAreShortenedInTheMiddleWithTheWholePathAsTooltip) {
    const QString deep = parent.path() + "/" + QString(80, 'n') + "/end";
    // Two folders, so that the order matters: "last folder" sorts before "more" and is therefore
    // row 0 below.
    ASSERT_TRUE(QDir().mkpath(deep + "/last folder"));
    ASSERT_TRUE(QDir().mkpath(deep + "/more"));
    Click(form->batch_button_);
    dialogs.folder_answers.push_back(deep);
    Click(form->add_folders_button_);
    ASSERT_EQ(form->batch_list_->count(), 2);
    QListWidgetItem* item = form->batch_list_->item(0);
    EXPECT_EQ(item->toolTip(), deep + "/last folder");
    const QRect row = form->batch_list_->visualItemRect(item);
    // A row wider than the viewport would run out of sight instead of being shortened, and a
    // scroll bar would appear.
    EXPECT_LE(row.right(), form->batch_list_->viewport()->rect().right());
    EXPECT_FALSE(form->batch_list_->horizontalScrollBar()->isVisible());

    // What is drawn: the middle is left out, the folder's own name is there.
    QStyleOptionViewItem option;
    // The list's drawing is worked out again here from its own font, elide mode and row width, as
    // the item's text alone is always the whole path.
    option.initFrom(form->batch_list_->viewport());
    option.rect = row;
    option.textElideMode = form->batch_list_->textElideMode();
    option.text = item->text();
    const QString drawn = option.fontMetrics.elidedText(option.text, option.textElideMode, row.width());
    EXPECT_EQ(option.textElideMode, Qt::ElideMiddle);
    // The end must survive because the folder's own name is what tells rows under one long parent
    // apart.
    EXPECT_TRUE(drawn.endsWith("last folder")) << drawn.toStdString();
    EXPECT_TRUE(drawn.startsWith(parent.path().left(4))) << drawn.toStdString();
}

TEST_F(BatchListTest, UnreadableFolderIsReportedAndAddsNothing) {
    Click(form->batch_button_);
    // This folder is never created, so listing it must fail. The one message has to start with the
    // path, and the caption must not change to the one for a batch.
    const QString gone = parent.path() + "/gone";
    dialogs.folder_answers.push_back(gone);
    Click(form->add_folders_button_);
    EXPECT_EQ(form->batch_list_->count(), 0);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].startsWith(gone)) << dialogs.errors[0].toStdString();
    EXPECT_EQ(form->join_button_->text(), "Select and join");
}

}  // namespace
}  // namespace tavlora

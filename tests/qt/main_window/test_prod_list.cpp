/*
 * Drives a shown ProductList with synthetic mouse, key and focus events and checks what it
 * selects, underlines and opens. The list gets a callback in place of a browser; it appends each
 * address to a vector, so a test can tell which pages were opened and how often. Tests turn rows
 * into viewport points through helpers that may scroll or resize the list, so a point holds only
 * until the next scroll. Each test gets a fresh fixture, hence a list with nothing selected and no
 * pages recorded.
 */
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qt/main_window/prod_list.h"

namespace tavlora {
namespace {

class ProdListTest : public ::testing::Test {
protected:
    ProdListTest()
        : list(nullptr, [this](const std::string& address) {
              pages.push_back(address);
              return true;
          }) {
        list.show();
    }

    // Scrolls the entry into view first, since the rectangle of a row outside the viewport would
    // give a point no click can hit. Call it anew for each click instead of keeping the point
    // across scrolls.
    QPoint CentreOf(int row) {
        QTreeWidgetItem* entry = list.topLevelItem(row);
        list.scrollToItem(entry);
        return list.visualItemRect(entry).center();
    }
    // Below the last entry; the list is made tall enough to have such a place.
    QPoint empty_space() {
        // The new size lasts for the rest of the test, so points taken afterwards refer to the
        // tall list.
        list.resize(315, 400);
        const QRect last = list.visualItemRect(list.topLevelItem(list.topLevelItemCount() - 1));
        return {last.center().x(), last.bottom() + 20};
    }
    // Sends the move straight to the viewport, where the view handles its mouse events. The
    // handler has run by the time this returns, and the real cursor stays where it is.
    void moveTo(QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, list.viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    }

    // Declared before the list so that it is built first and destroyed last: the callback held by
    // the list writes to it.
    std::vector<std::string> pages;
    ProductList list;
};

TEST_F(ProdListTest, Layout) {
    EXPECT_EQ(list.geometry(), QRect(5, 197, 315, 113));
    EXPECT_EQ(list.headerItem()->text(0), "More free products");
    EXPECT_EQ(list.columnWidth(0), 285);
    EXPECT_EQ(list.palette().color(QPalette::Base), QColor(231, 231, 241));
    EXPECT_EQ(list.toolTip(), "Double-click on the desired product to enter the web page");
}

TEST_F(ProdListTest, EveryEntryHasACaptionAnIconAndItsOwnAddress) {
    ASSERT_EQ(list.topLevelItemCount(), 14);
    std::set<std::string> addresses;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        const QTreeWidgetItem* entry = list.topLevelItem(row);
        EXPECT_FALSE(entry->text(0).isEmpty()) << row;
        EXPECT_LE(entry->text(0).size(), 255) << row;
        EXPECT_FALSE(entry->icon(0).pixmap(16, 16).isNull()) << row;
        const std::string address = ProductList::EntryAddress(entry);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 for a match, npos otherwise.
        EXPECT_EQ(address.rfind("http://", 0), 0u) << row << ": " << address;
        addresses.insert(address);
    }
    EXPECT_EQ(addresses.size(), 14u) << "two entries share an address";
}

TEST_F(ProdListTest, DoubleClickOpensThatEntrysAddressOnce) {
    for (int row : {0, 7, 13}) {  // the first, the one with a site of its own, the last
        // Each pass compares the whole vector, so addresses from the pass before must go.
        pages.clear();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(row));
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, CentreOf(row));
        // Comparing with a one-element vector checks the address and the count together; a page
        // opened by the single click before would show up as an extra element.
        EXPECT_EQ(pages, std::vector<std::string>{ProductList::EntryAddress(list.topLevelItem(row))}) << row;
        EXPECT_EQ(list.findChild<QLineEdit*>(), nullptr) << "a caption opened for editing";
    }
}

TEST_F(ProdListTest, SingleClickSelectsAndOpensNothing) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(2));
    EXPECT_TRUE(pages.empty());
    // Stops the test here if nothing is selected, as front() needs a non-empty list.
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems().front(), list.topLevelItem(2));
}

TEST_F(ProdListTest, DoubleClickOnEmptySpaceOpensNothing) {
    const QPoint empty = empty_space();
    // Without this the test could pass or fail for the wrong reason, by clicking on an entry.
    ASSERT_EQ(list.itemAt(empty), nullptr);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(pages.empty());

    // Not even with an entry selected before: the press there drops the selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(3));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, empty);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(pages.empty());
}

TEST_F(ProdListTest, LosingTheSelectionLeavesNoFocusedEntry) {
    // By a press on empty space, and by a control-click on the selected entry.
    const QPoint empty = empty_space();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(4));
    // Makes sure there is a current entry to lose, or the null check below would prove nothing.
    ASSERT_EQ(list.currentItem(), list.topLevelItem(4));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_EQ(list.currentItem(), nullptr);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(5));
    // With Control held the click toggles the entry, so the selected one becomes unselected.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, CentreOf(5));
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_EQ(list.currentItem(), nullptr);
}

// The counterpart of the test above: row 1 loses its selection here too, but because row 2 takes
// it, the current entry must be row 2 and not null.
TEST_F(ProdListTest, MovingTheSelectionKeepsTheFocusOnTheNewEntry) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CentreOf(2));
    EXPECT_EQ(list.currentItem(), list.topLevelItem(2));
}

TEST_F(ProdListTest, HotTrackingUnderlinesTheEntryUnderThePointerWithoutSelectingIt) {
    moveTo(CentreOf(1));
    EXPECT_EQ(list.HotItem(), list.topLevelItem(1));
    EXPECT_TRUE(list.topLevelItem(1)->font(0).underline());
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(list.selectedItems().isEmpty());

    moveTo(CentreOf(2));
    EXPECT_FALSE(list.topLevelItem(1)->font(0).underline());
    EXPECT_TRUE(list.topLevelItem(2)->font(0).underline());

    moveTo(empty_space());
    EXPECT_EQ(list.HotItem(), nullptr);
    EXPECT_FALSE(list.topLevelItem(2)->font(0).underline());
    EXPECT_NE(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ProdListTest, TheUnderlineFollowsTheEntriesUnderAPointerThatStaysWhileTheyScroll) {
    // Kept in a variable because asking for the centre again after the scroll would bring row 1
    // back into view.
    const QPoint pointer = CentreOf(1);
    moveTo(pointer);
    ASSERT_EQ(list.HotItem(), list.topLevelItem(1));

    // Three rows down, as a turn of the wheel scrolls.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + 3);
    QTreeWidgetItem* under = list.itemAt(pointer);
    ASSERT_NE(under, nullptr);
    ASSERT_NE(under, list.topLevelItem(1)) << "the list did not scroll";
    // No mouse move was sent since the scroll, so the list must have found the new entry from the
    // scroll alone.
    EXPECT_EQ(list.HotItem(), under);
    EXPECT_TRUE(under->font(0).underline());
    EXPECT_FALSE(list.topLevelItem(1)->font(0).underline());

    // A pointer that has left the list underlines nothing when it scrolls.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list.viewport(), &leave);
    list.verticalScrollBar()->setValue(0);
    EXPECT_EQ(list.HotItem(), nullptr);
}

TEST_F(ProdListTest, GainingTheFocusPicksNoEntry) {
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::TabFocusReason}) {
        // Dropping the focus first makes the next call a real change, so the list gets a focus
        // event for each reason.
        list.clearFocus();
        list.setFocus(reason);
        ASSERT_TRUE(list.hasFocus());
        EXPECT_EQ(list.currentItem(), nullptr) << reason;
        EXPECT_TRUE(list.selectedItems().isEmpty()) << reason;
    }
    // The arrow keys then start at the first entry.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
}

TEST_F(ProdListTest, HeaderClickChangesNothing) {
    const QString first = list.topLevelItem(0)->text(0);
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, {20, 5});
    EXPECT_EQ(list.topLevelItem(0)->text(0), first);
    EXPECT_TRUE(list.selectedItems().isEmpty());
    EXPECT_TRUE(pages.empty());
}

}  // namespace
}  // namespace tavlora

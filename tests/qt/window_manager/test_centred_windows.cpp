// The about window and the information box sit in the middle of the screen
// with their window manager's frame, not only their client area.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "qt/main_window/dialogs.h"
#include "qt/main_window/main_form.h"
#include "test_display.h"

namespace tavlora::testing {
namespace {

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

struct ScreenFrame {
    bool shown = false;  // mapped, inside a frame of the window manager
    QRect rect;          // the frame with its border, in screen pixels
};

// The window manager's frame around `window` as the X server has it: the
// child of the root window that holds the window.
ScreenFrame FrameOnScreen(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto client = static_cast<xcb_window_t>(window.winId());
    const XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, client), nullptr), &std::free);
    xcb_window_t frame = client;
    for (;;) {
        const XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr),
                                                  &std::free);
        if (tree == nullptr || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
        frame = tree->parent;
    }
    const XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr),
                                                    &std::free);
    ScreenFrame result;
    result.shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE && frame != client;
    if (geometry != nullptr) {
        const int border = geometry->border_width;
        result.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }
    return result;
}

// How far the middle of `frame` lies from the middle of the screen, in pixels
// on each axis.
QPointF OffCentre(const QRect& frame) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return {frame.x() + frame.width() / 2.0 - (screen.x() + screen.width() / 2.0),
            frame.y() + frame.height() / 2.0 - (screen.y() + screen.height() / 2.0)};
}

std::string Describe(const QRect& frame) {
    const QPointF off = OffCentre(frame);
    return "frame " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " at " +
           std::to_string(frame.x()) + "," + std::to_string(frame.y()) + ", its middle " + std::to_string(off.x()) +
           "," + std::to_string(off.y()) + " px off the screen's middle";
}

struct CentringCase {
    const char* name;
    std::function<void(QWidget* owner)> open;  // opens the modal window and returns once it is closed
    bool with_owner;
};

void PrintTo(const CentringCase& test, std::ostream* out) { *out << test.name; }

void ShowAbout(QWidget* owner) {
    QtDialogs().ShowAbout(owner, [](const std::string&) { return true; });
}

void ShowInformation(QWidget* owner) {
    QtDialogs().ShowInformation(owner, QStringLiteral("Incorrect number of images in folder: 15 of 16 needed."));
}

const CentringCase kCentringCases[] = {
    {"AboutOverMainWindow", ShowAbout, true},
    {"AboutWithoutOwner", ShowAbout, false},
    {"InformationOverMainWindow", ShowInformation, true},
    {"InformationWithoutOwner", ShowInformation, false},
};

class CentredWindowTest : public ::testing::TestWithParam<CentringCase> {
protected:
    void SetUp() override {
        const TestDisplay& display = TheTestDisplay();
        if (display.missing_tool) GTEST_SKIP() << "no display with a window manager: " << display.problem;
        ASSERT_EQ(display.problem, "") << "the display with its window manager did not start";
        // The main window in a corner: the about window and the boxes do not
        // follow their owner, they go to the middle of the screen.
        owner.move(30, 40);
        owner.show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return FrameOnScreen(owner).shown; }, 10000))
            << "the window manager put no frame around the main window within 10 s";
    }

    MainForm owner{QtDialogs(), [](const std::string&) { return true; }, RealFileSystem(),
                   QDBusConnection(QStringLiteral("no bus"))};
};

TEST_P(CentredWindowTest, FrameSitsInTheMiddleOfTheScreen) {
    const CentringCase& test = GetParam();
    if (!test.with_owner) owner.hide();
    // Where the frame was seen on the screen, each place once, in order.
    std::vector<QRect> places;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = nullptr;
        shown = QTest::qWaitFor(
            [&] {
                modal = QApplication::activeModalWidget();
                return modal != nullptr && modal->isVisible() && FrameOnScreen(*modal).shown;
            },
            10000);
        // Watched for a while: a window that is moved once its frame has
        // come shows up in two places.
        for (int look = 0; shown && look < 50; ++look) {
            const QRect place = FrameOnScreen(*modal).rect;
            if (places.empty() || places.back() != place) places.push_back(place);
            QTest::qWait(10);
        }
        if (modal != nullptr) qobject_cast<QDialog*>(modal)->done(QDialog::Rejected);
    });
    test.open(test.with_owner ? &owner : nullptr);

    ASSERT_TRUE(shown) << "the window manager showed no framed window within 10 s";
    const QRect frame = places.back();
    RecordProperty("frame", Describe(frame));
    RecordProperty("places_seen", static_cast<int>(places.size()));
    const QPointF off = OffCentre(frame);
    EXPECT_LE(std::abs(off.x()), 1.0) << Describe(frame);
    EXPECT_LE(std::abs(off.y()), 1.0) << Describe(frame);
    if (test.with_owner) {
        // Framed like its owner, it is placed once where it stays.
        EXPECT_EQ(places.size(), 1u) << "first seen with its " << Describe(places.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, CentredWindowTest, ::testing::ValuesIn(kCentringCases),
                         [](const ::testing::TestParamInfo<CentringCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlora::testing

// Whether the user is at the window, and the call for attention, as the
// window manager sees them: the main window is marked as demanding attention
// while the user is in another window, and no longer once they come back.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "qt/main_window/launcher_entry.h"
#include "test_display.h"

namespace tavlora::testing {
namespace {

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    const XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window's _NET_WM_STATE, as the window manager keeps it on the
// X server, says that it demands attention.
bool DemandsAttention(const QWidget& window) {
    xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_atom_t state = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t attention = Atom(connection, "_NET_WM_STATE_DEMANDS_ATTENTION");
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), state,
                                                XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    if (reply == nullptr) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == attention) return true;
    }
    return false;
}

bool ActivateAndWait(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, 10000);
}

TEST(AttentionTest, TheWindowManagerMarksTheWindowUntilTheUserComesBack) {
    const TestDisplay& display = TheTestDisplay();
    if (display.missing_tool) GTEST_SKIP() << "no display with a window manager: " << display.problem;
    ASSERT_EQ(display.problem, "") << "the display with its window manager did not start";

    QWidget window;
    window.setGeometry(30, 40, 200, 100);
    QWidget elsewhere;
    elsewhere.setGeometry(400, 40, 200, 100);
    LauncherEntry entry(&window, QDBusConnection(QStringLiteral("no bus")));
    window.show();
    ASSERT_TRUE(ActivateAndWait(window));
    EXPECT_TRUE(entry.WindowActive());
    {
        // A box of the window in front: the user is at the program.
        QWidget box(&window, Qt::Dialog);
        box.setGeometry(60, 200, 150, 80);
        box.show();
        ASSERT_TRUE(ActivateAndWait(box));
        EXPECT_TRUE(entry.WindowActive());
    }

    elsewhere.show();
    ASSERT_TRUE(ActivateAndWait(elsewhere));
    EXPECT_FALSE(entry.WindowActive());
    EXPECT_FALSE(DemandsAttention(window));
    entry.RequestAttention();
    EXPECT_TRUE(QTest::qWaitFor([&] { return DemandsAttention(window); }, 10000));

    ASSERT_TRUE(ActivateAndWait(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !DemandsAttention(window); }, 10000));
}

}  // namespace
}  // namespace tavlora::testing

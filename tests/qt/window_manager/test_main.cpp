// These window tests run on a display of their own with a window manager on
// it (unlike the offscreen window tests), since what they check is where the
// window manager's frame ends up.
#include <gtest/gtest.h>

#include <QApplication>

#include "framed_display.h"
#include "test_display.h"

namespace tavlora::testing {

namespace {
TestDisplay test_display;
}

TestDisplay& TheTestDisplay() { return test_display; }

}  // namespace tavlora::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    tavlora::testing::FramedDisplay display;
    tavlora::testing::TestDisplay& state = tavlora::testing::TheTestDisplay();
    state.problem = display.Start(1024, 768, state.missing_tool);
    // Without the display the tests only report why; Qt still needs a platform.
    qputenv("QT_QPA_PLATFORM", state.problem.empty() ? "xcb" : "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tavlora"));
        result = RUN_ALL_TESTS();
    }
    return result;
}

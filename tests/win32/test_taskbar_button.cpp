// The taskbar button's own memory: what the window showed before the shell
// made the button, or before the shell made its taskbar anew (Explorer
// restarted), reaches the new taskbar list at once.
#include "win32/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_taskbar_list.h"
#include "win32/taskbar_button.h"

namespace tavlora::testing {
namespace {

class TaskbarButtonMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"button", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { DestroyWindow(window_); }

    // The calls the next list made hears, from its HrInit on.
    std::vector<std::string> NewList(win::TaskbarButton& button) {
        calls_.clear();
        button.ButtonCreated();
        return calls_;
    }

    HWND window_ = nullptr;
    std::vector<std::string> calls_;
    win::TaskbarListMaker maker_ = [this] { return win::TaskbarListPtr(new RecordingTaskbarList(calls_, window_)); };
};

TEST_F(TaskbarButtonMemoryTest, ANewTaskbarListShowsWhatTheWindowShowedBefore) {
    using Calls = std::vector<std::string>;
    win::TaskbarButton button(window_, maker_);
    // Before the shell made the button nothing is called, and nothing fails.
    button.ShowProgress(40);
    EXPECT_EQ(NewList(button), (Calls{"init", "value 40/100", "state normal"}));

    button.ShowFailure();
    EXPECT_EQ(NewList(button), (Calls{"init", "value 40/100", "state error"}));

    button.ClearProgress();
    EXPECT_EQ(NewList(button), (Calls{"init", "state none"}));

    // A failure with no progress before it fills the bar, so that it shows.
    button.ShowFailure();
    EXPECT_EQ(calls_, (Calls{"init", "state none", "value 100/100", "state error"}));
}

// No taskbar list, or one that cannot start: the button shows nothing,
// and the window goes on.
TEST_F(TaskbarButtonMemoryTest, WithoutAWorkingTaskbarListNothingIsCalled) {
    int asked = 0;
    win::TaskbarButton without(window_, [&asked] {
        ++asked;
        return win::TaskbarListPtr();
    });
    without.ButtonCreated();
    without.ShowProgress(10);
    without.ShowFailure();
    without.ClearProgress();
    EXPECT_EQ(asked, 1);

    win::TaskbarButton refused(window_, [this] {
        auto* list = new RecordingTaskbarList(calls_, window_);
        list->refuse_init = true;
        return win::TaskbarListPtr(list);
    });
    refused.ButtonCreated();
    refused.ShowProgress(10);
    refused.ShowFailure();
    refused.ClearProgress();
    EXPECT_EQ(calls_, std::vector<std::string>{"init"});
}

}  // namespace
}  // namespace tavlora::testing

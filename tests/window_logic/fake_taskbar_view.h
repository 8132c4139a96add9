// A taskbar button without a system: records what the controller showed on
// it, in order, and says whether the window is active as the test sets it.
#pragma once

#include <string>
#include <vector>

#include "window_logic/taskbar_view.h"

namespace tavlora::testing {

class FakeTaskbarView : public TaskbarView {
public:
    // "progress N", "failure", "clear" and "attention", in the order asked.
    std::vector<std::string> calls;
    bool active = true;

    void ShowProgress(unsigned percent) override { calls.push_back("progress " + std::to_string(percent)); }
    void ShowFailure() override { calls.push_back("failure"); }
    void ClearProgress() override { calls.push_back("clear"); }
    bool WindowActive() const override { return active; }
    void RequestAttention() override { calls.push_back("attention"); }
};

}  // namespace tavlora::testing

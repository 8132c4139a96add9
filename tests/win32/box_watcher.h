// Answers the real modal boxes of the window under test from a second
// thread, as a user would: it finds each box the user-interface thread opens,
// reads it, types an answer where there is an edit, and presses OK.
#pragma once

#include "win32/wnd.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlora::testing {

struct SeenBox {
    std::wstring caption;
    std::wstring text;    // the message, or an input box's prompt
    std::wstring answer;  // an input box's proposed answer, as shown
    bool centred_on_screen = false;
    bool has_information_icon = false;
    // The whole box and its OK button lie on the screen's work area.
    bool on_the_work_area = false;
    // A box with a list: each row's cells as drawn, separated by a tab, and
    // each row's tooltip.
    std::vector<std::wstring> rows;
    std::vector<std::wstring> row_tips;
    // Whether the list scrolls: fewer rows in sight than it holds.
    bool list_scrolls = false;
};

class BoxWatcher {
public:
    explicit BoxWatcher(DWORD ui_thread);
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // Typed into the next input boxes, in order; with none left an input
    // box is cancelled.
    void QueueInput(const std::wstring& text);
    std::vector<SeenBox> Boxes() const;

private:
    void Run();
    void Answer(HWND box);

    DWORD ui_thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::deque<std::wstring> inputs_;
    std::vector<HWND> answered_;
    std::thread thread_;
};

}  // namespace tavlora::testing

/*
 * Polls the top-level windows of one user-interface thread from a thread of its own and answers
 * the dialogs it finds there. Run collects the visible ones about every 20 ms and hands the new
 * ones to Answer, which reads a box, records it and only then presses a button. The queued inputs
 * and the recorded boxes are shared with the test under mutex_; answered_ belongs to the watcher
 * thread alone. Reading sends messages to the other thread's windows, so it gets on only while
 * that thread handles messages, as a modal box's loop does.
 */
#include "box_watcher.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "win32/resource_ids.h"

namespace tavlora::testing {
namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct BoxParts {
    std::wstring text;
    bool icon = false;
};

// The longest static text of a box is its message; a static with the
// SS_ICON style holds its icon.
BoxParts ReadBox(HWND box) {
    BoxParts parts;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            auto& found = *reinterpret_cast<BoxParts*>(data);
            if (ClassOf(child) == L"Static") {
                // SS_ICON is a value of the type field, not a bit of its own: without the mask, a
                // test for its bits would also match SS_CENTER or SS_RIGHT.
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                    found.icon = true;
                }
                const std::wstring text = win::WindowText(child);
                if (text.size() > found.text.size()) {
                    found.text = text;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&parts));
    return parts;
}

// Compares the sums of opposite edges, twice the centre, so no half is lost and the limit of 2
// means one pixel. A box 401 wide on an area from 0 to 1024 sits at 311 to 712: 1023 against 1024
// passes.
bool CentredOnScreen(HWND box) {
    RECT place;
    GetWindowRect(box, &place);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    // Rounding of the halves may put it a pixel off.
    return std::abs((place.left + place.right) - (area.left + area.right)) <= 2 &&
           std::abs((place.top + place.bottom) - (area.top + area.bottom)) <= 2;
}

// False for a null window, so a box without an OK button counts as off the work area.
bool OnTheWorkArea(HWND window) {
    RECT place;
    if (window == nullptr || !GetWindowRect(window, &place)) return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    return place.left >= area.left && place.top >= area.top && place.right <= area.right && place.bottom <= area.bottom;
}

// The rows of a box's list view, as shown, and the tooltip the box gives
// each (asked as the list asks it).
void ReadList(HWND box, SeenBox& seen) {
    HWND list = FindWindowExW(box, nullptr, L"SysListView32", nullptr);
    if (list == nullptr) return;
    const int count = ListView_GetItemCount(list);
    seen.list_scrolls = ListView_GetCountPerPage(list) < count;
    for (int row = 0; row < count; ++row) {
        std::wstring cells;
        for (int column = 0; column < 2; ++column) {
            wchar_t text[1024] = {};
            ListView_GetItemText(list, row, column, text, 1024);
            cells += (column > 0 ? L"\t" : L"") + std::wstring(text);
        }
        seen.rows.push_back(cells);
        // Starts empty, so a box that gives no tip still adds an entry and row_tips stays in step
        // with rows.
        wchar_t tip[2048] = {};
        NMLVGETINFOTIPW request{};
        request.hdr.hwndFrom = list;
        request.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        request.hdr.code = LVN_GETINFOTIPW;
        request.pszText = tip;
        request.cchTextMax = 2048;
        request.iItem = row;
        SendMessageW(box, WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
        seen.row_tips.push_back(tip);
    }
}

}  // namespace

// The thread starts while the object is still being built: thread_ has to stay the last member, or
// Run could use the mutex and the lists before they exist.
BoxWatcher::BoxWatcher(DWORD ui_thread) : ui_thread_(ui_thread), thread_([this] { Run(); }) {}

BoxWatcher::~BoxWatcher() {
    stop_ = true;
    thread_.join();
}

void BoxWatcher::QueueInput(const std::wstring& text) {
    const std::lock_guard lock(mutex_);
    inputs_.push_back(text);
}

std::vector<SeenBox> BoxWatcher::Boxes() const {
    const std::lock_guard lock(mutex_);
    return boxes_;
}

void BoxWatcher::Run() {
    while (!stop_) {
        std::vector<HWND> boxes;
        EnumThreadWindows(
            ui_thread_,
            [](HWND window, LPARAM data) -> BOOL {
                if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
                    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&boxes));
        for (HWND box : boxes) {
            // An answered box may still be in sight on the next pass, because its button press is
            // only posted.
            if (std::find(answered_.begin(), answered_.end(), box) == answered_.end()) {
                Answer(box);
            }
        }
        // Forget boxes that have gone, so that a new one with a reused
        // handle is answered too.
        std::erase_if(answered_, [](HWND box) { return !IsWindow(box) || !IsWindowVisible(box); });
        Sleep(20);
    }
}

void BoxWatcher::Answer(HWND box) {
    SeenBox seen;
    seen.caption = win::WindowText(box);
    const BoxParts parts = ReadBox(box);
    seen.text = parts.text;
    seen.has_information_icon = parts.icon;
    seen.centred_on_screen = CentredOnScreen(box);
    seen.on_the_work_area = OnTheWorkArea(box) && OnTheWorkArea(GetDlgItem(box, IDOK));
    ReadList(box, seen);
    HWND edit = GetDlgItem(box, IDC_INPUT_TEXT);
    WPARAM button = IDOK;
    if (edit != nullptr) {
        seen.answer = win::WindowText(edit);
        const std::lock_guard lock(mutex_);
        if (inputs_.empty()) {
            button = IDCANCEL;
        } else {
            // Sent, not posted, so the text is in the edit before the button press below arrives.
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(inputs_.front().c_str()));
            inputs_.pop_front();
        }
    }
    {
        // Recorded before the press, so that a test that sees the box closed finds it in Boxes.
        const std::lock_guard lock(mutex_);
        boxes_.push_back(seen);
    }
    answered_.push_back(box);
    PostMessageW(box, WM_COMMAND, button, 0);
}

}  // namespace tavlora::testing

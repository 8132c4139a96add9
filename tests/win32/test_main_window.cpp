// Drives the Windows main window through its controls' messages, as a user's
// clicks and typing would: one join, the result boxes, a batch, the quality
// prompt. The folder and save dialogs answer from a script; the message
// boxes and the input box are the system's own, answered by a BoxWatcher.
#include "win32/wnd.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "join/join.h"
#include "join/result_texts.h"
#include "platform/file_system.h"
#include "recording_taskbar_list.h"
#include "scripted_answer.h"
#include "win32/main_window.h"
#include "win32/middle_ellipsis.h"
#include "win32/system_dialogs.h"
#include "win32/text_win.h"
#include "window_logic/main_layout.h"
#include "window_logic/product_list.h"

namespace tavlora::testing {
namespace {

namespace fs = std::filesystem;
using win::Utf8;
using win::Wide;

// A 24-bit BMP of one colour.
void WriteBmp(const fs::path& path, int width, int height) {
    const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
    const std::uint32_t pixel_bytes = row_bytes * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> file(54 + pixel_bytes, 0);
    auto put32 = [&file](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, pixel_bytes);
    for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

void WriteTiles(const fs::path& folder, int count, int width = 4, int height = 3) {
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        WriteBmp(folder / ("img" + std::to_string(100 + i).substr(1) + ".bmp"), width, height);
    }
}

// The window with its folder and save dialogs answered from a script.
class ScriptedMainWindow : public win::MainWindow {
public:
    using MainWindow::MainWindow;

    std::deque<std::optional<std::string>> folder_answers;
    std::vector<std::string> folder_prompts;
    std::deque<std::optional<std::string>> save_answers;
    std::vector<SaveFileRequest> save_requests;

    std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string&) override {
        folder_prompts.push_back(prompt);
        return tavlora::testing::NextAnswer(folder_answers, "folder dialog: " + prompt);
    }

    std::optional<std::string> SaveFile(const SaveFileRequest& request) override {
        save_requests.push_back(request);
        return tavlora::testing::NextAnswer(save_answers, "save dialog");
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tavlora-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        window_ = std::make_unique<ScriptedMainWindow>(
            RealFileSystem(), UserCollator(),
            [this](const std::string& a) {
                opened_.push_back(a);
                return true;
            },
            taskbar_list_maker_);
        window_->Show(SW_SHOWNORMAL);
        watcher_ = std::make_unique<BoxWatcher>(GetCurrentThreadId());
    }

    void TearDown() override {
        watcher_.reset();
        window_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Handles the window's messages until `done` holds; fails after a
    // minute, so that a hang ends the test instead of the run.
    void PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            MSG msg;
            while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return;
            if (std::chrono::steady_clock::now() > deadline) {
                FAIL() << "the window did not get there; status: " << Status();
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    // A click on a button, as the mouse gives it.
    void Click(const win::Control& button) { SendMessageW(button.hwnd(), BM_CLICK, 0, 0); }

    void Type(const win::Control& edit, const std::string& text) {
        SendMessageW(edit.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
    }

    std::string Status() const { return Utf8(win::WindowText(window_->status_label.hwnd())); }

    // A 2 x 1 batch of folders a, b and c in parent, listed through Add
    // folders; b's second tile is cut short inside its header. Returns parent.
    fs::path ListThreeFoldersTheSecondDamaged() {
        const fs::path parent = root_ / "parent";
        WriteTiles(parent / "a", 2);
        WriteTiles(parent / "b", 2);
        WriteTiles(parent / "c", 2);
        fs::resize_file(parent / "b" / "img02.bmp", 20);
        Type(window_->columns_edit, "2");
        Type(window_->rows_edit, "1");
        Click(window_->batch_button);
        window_->folder_answers.push_back(parent.string());
        Click(window_->add_folders_button);
        return parent;
    }

    // Presses the join button and waits until the job (or the batch) has
    // started, ended and given the controls back.
    void JoinAndWait() {
        bool started = false;
        Click(window_->join_button);
        // The start is deferred: the job runs once a routine posted to the
        // window has run, maybe behind routines an earlier job left queued.
        PumpUntil([this, &started] {
            started = started || window_->controller().Calculating();
            return started && !window_->controller().Calculating() && window_->join_button.IsEnabled();
        });
    }

    std::vector<SeenBox> Boxes() const { return watcher_->Boxes(); }

    RECT ClientPlace(HWND control) const {
        RECT place;
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, window_->hwnd(), reinterpret_cast<POINT*>(&place), 2);
        return place;
    }

    fs::path root_;
    std::vector<std::string> opened_;
    // What makes the taskbar list once the shell has made the window's
    // button; a test may replace it before SetUp.
    win::TaskbarListMaker taskbar_list_maker_ = win::MakeSystemTaskbarList;
    std::unique_ptr<ScriptedMainWindow> window_;
    std::unique_ptr<BoxWatcher> watcher_;
};

TEST_F(MainWindowTest, StartsWithTheDefaultsAtTheLayoutsPlaces) {
    RECT client;
    GetClientRect(window_->hwnd(), &client);
    EXPECT_EQ(client.right, kMainClientWidth);
    EXPECT_EQ(client.bottom, kMainClientHeight);
    EXPECT_EQ(Utf8(win::WindowText(window_->hwnd())), "Tavlora");

    struct Expected {
        const char* name;
        HWND control;
        PixelRect place;
    };
    const PixelRect group = kOutputGroupPlace;
    auto in_group = [&group](PixelRect place) {
        return PixelRect{group.left + place.left, group.top + place.top, place.width, place.height};
    };
    const Expected controls[] = {
        {"columns edit", window_->columns_edit.hwnd(), kColumnsEditPlace},
        {"status", window_->status_label.hwnd(), kStatusPlace},
        {"output group", window_->output_group.hwnd(), kOutputGroupPlace},
        {"bmp radio (in the group)", window_->bmp_radio.hwnd(), in_group(kBmpRadioPlace)},
        {"quality link (in the group)", window_->quality_link.hwnd(), in_group(kQualityLinkPlace)},
        {"join button", window_->join_button.hwnd(), kJoinButtonPlace},
        {"about button", window_->about_button.hwnd(), kAboutButtonPlace},
        {"product list", window_->product_list.hwnd(), kProductListPlace},
        {"batch list", window_->batch_list.hwnd(), kBatchListPlace},
    };
    for (const Expected& c : controls) {
        const RECT place = ClientPlace(c.control);
        EXPECT_EQ(place.left, c.place.left) << c.name;
        EXPECT_EQ(place.top, c.place.top) << c.name;
        EXPECT_EQ(place.right - place.left, c.place.width) << c.name;
        EXPECT_EQ(place.bottom - place.top, c.place.height) << c.name;
    }

    // Tahoma, 11 pixels high.
    auto font = reinterpret_cast<HFONT>(SendMessageW(window_->join_button.hwnd(), WM_GETFONT, 0, 0));
    LOGFONTW description{};
    ASSERT_NE(font, nullptr);
    GetObjectW(font, sizeof description, &description);
    EXPECT_STREQ(description.lfFaceName, L"Tahoma");
    EXPECT_EQ(description.lfHeight, -11);

    EXPECT_EQ(Utf8(window_->columns_edit.Text()), "4");
    EXPECT_EQ(Utf8(window_->rows_edit.Text()), "4");
    EXPECT_TRUE(window_->jpeg_radio.IsChecked());
    EXPECT_FALSE(window_->bmp_radio.IsChecked());
    EXPECT_EQ(Status(), "16 images needed");
    EXPECT_FALSE(window_->batch_list.IsEnabled());
    // Its rows keep their fixed height past the font change.
    EXPECT_EQ(SendMessageW(window_->batch_list.hwnd(), LB_GETITEMHEIGHT, 0, 0), kBatchItemHeight);
    EXPECT_EQ(window_->product_list.Count(), 14);
    // Whole rows selected; hot tracking: hand cursor and the entry under the
    // pointer underlined, the selection staying put.
    const DWORD list_style = ListView_GetExtendedListViewStyle(window_->product_list.hwnd());
    EXPECT_EQ(list_style & (LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT | LVS_EX_TRACKSELECT),
              static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT));
    EXPECT_EQ(window_->tooltips.TextOf(window_->batch_button.hwnd()), L"Batch processing...");
}

// The window's dialog keys, as its message loop hands them over.
bool DialogKey(const win::Wnd& window, HWND control, WPARAM key) {
    MSG msg{};
    msg.hwnd = control;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = 1;
    msg.time = GetMessageTime();
    return IsDialogMessageW(window.hwnd(), &msg) != FALSE;
}

TEST_F(MainWindowTest, TheKeyboard) {
    // The product list has the focus at the start, as in a dialog, with no
    // entry picked.
    EXPECT_EQ(GetFocus(), window_->product_list.hwnd());
    EXPECT_EQ(window_->product_list.SelectedIndex(), -1);

    // Enter presses the focused join button however the focus got there:
    // set by a click or the program, or moved there by Tab.
    ::SetFocus(window_->join_button.hwnd());
    window_->folder_answers.push_back(std::nullopt);
    DialogKey(*window_, window_->join_button.hwnd(), VK_RETURN);
    EXPECT_EQ(window_->folder_prompts.size(), 1u) << "Enter after a click";
    SendMessageW(window_->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window_->join_button.hwnd()), TRUE);
    ASSERT_EQ(GetFocus(), window_->join_button.hwnd());
    window_->folder_answers.push_back(std::nullopt);
    DialogKey(*window_, window_->join_button.hwnd(), VK_RETURN);
    EXPECT_EQ(window_->folder_prompts.size(), 2u) << "Enter after Tab, pressed once";
    // Enter in an edit presses nothing.
    ::SetFocus(window_->rows_edit.hwnd());
    DialogKey(*window_, window_->rows_edit.hwnd(), VK_RETURN);
    EXPECT_EQ(window_->folder_prompts.size(), 2u);

    // Delete removes the selected batch folders.
    fs::create_directories(root_ / "parent" / "a");
    fs::create_directories(root_ / "parent" / "b");
    fs::create_directories(root_ / "parent" / "c");
    Click(window_->batch_button);
    window_->folder_answers.push_back((root_ / "parent").string());
    Click(window_->add_folders_button);
    ASSERT_EQ(window_->batch_list.Count(), 3);
    ::SetFocus(window_->batch_list.hwnd());
    window_->batch_list.Select(0, true);
    window_->batch_list.Select(2, true);
    DialogKey(*window_, window_->batch_list.hwnd(), VK_DELETE);
    ASSERT_EQ(window_->batch_list.Count(), 1);
    EXPECT_EQ(Utf8(window_->batch_list.Item(0)), (root_ / "parent" / "b").string());
    EXPECT_EQ(Utf8(window_->join_button.Text()), kStartBatch);
}

// A folder too long for the batch list is drawn shortened in the middle;
// the pointer resting on it shows it whole.
TEST_F(MainWindowTest, LongBatchFoldersShowWholeAsTooltips) {
    const fs::path parent = root_ / std::string(80, 'n');
    fs::create_directories(parent / "last folder");
    fs::create_directories(parent / "other");
    Click(window_->batch_button);
    window_->folder_answers.push_back(parent.string());
    Click(window_->add_folders_button);
    ASSERT_EQ(window_->batch_list.Count(), 2);
    RECT row;
    SendMessageW(window_->batch_list.hwnd(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    const auto tip_at = [this](const RECT& place) {
        SendMessageW(window_->batch_list.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(place.left + 5, (place.top + place.bottom) / 2));
        wchar_t text[1024] = {};
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = window_->batch_list.hwnd();
        info.uId = reinterpret_cast<UINT_PTR>(window_->batch_list.hwnd());
        info.lpszText = text;
        SendMessageW(window_->batch_list.tooltip(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
        return Utf8(text);
    };
    EXPECT_EQ(tip_at(row), (parent / "other").string());
    SendMessageW(window_->batch_list.hwnd(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(tip_at(row), (parent / "last folder").string());
    // Drawn within the list: the row's text is shortened, not cut.
    HDC dc = GetDC(window_->batch_list.hwnd());
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window_->batch_list.hwnd(), WM_GETFONT, 0, 0)));
    RECT client;
    GetClientRect(window_->batch_list.hwnd(), &client);
    const std::wstring shown = win::ShortenedInTheMiddle(dc, window_->batch_list.Item(0), client.right - 4);
    SelectObject(dc, old);
    ReleaseDC(window_->batch_list.hwnd(), dc);
    EXPECT_NE(shown, window_->batch_list.Item(0));
    EXPECT_EQ(Utf8(shown.substr(shown.size() - 12)), "\\last folder");
}

// Batch mode widens the window to the right; near the screen's right edge
// the window moves left so that the batch panel stays on the work area.
TEST_F(MainWindowTest, TheWidenedWindowStaysOnTheWorkArea) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_->hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT area = monitor.rcWork;
    RECT before;
    GetWindowRect(window_->hwnd(), &before);
    const int width = before.right - before.left;
    SetWindowPos(window_->hwnd(), nullptr, area.right - width - 10, area.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Click(window_->batch_button);
    RECT wide;
    GetWindowRect(window_->hwnd(), &wide);
    EXPECT_LE(wide.right, area.right);
    EXPECT_GE(wide.left, area.left);
    EXPECT_EQ(wide.top, area.top + 30);
    RECT client;
    GetClientRect(window_->hwnd(), &client);
    EXPECT_EQ(client.right, kBatchClientWidth);
    RECT delete_button;
    GetWindowRect(window_->delete_folders_button.hwnd(), &delete_button);
    EXPECT_LE(delete_button.right, area.right);

    // Away from the edge the window keeps its place.
    Click(window_->batch_button);
    SetWindowPos(window_->hwnd(), nullptr, area.left + 20, area.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Click(window_->batch_button);
    GetWindowRect(window_->hwnd(), &wide);
    EXPECT_EQ(wide.left, area.left + 20);
}

TEST_F(MainWindowTest, TypedGridUpdatesTheHint) {
    Type(window_->columns_edit, "3");
    Type(window_->rows_edit, "5");
    EXPECT_EQ(Status(), "15 images needed");
    Type(window_->rows_edit, "");
    EXPECT_EQ(Status(), "");
}

TEST_F(MainWindowTest, JoinsAFolderIntoAPictureNamedAfterIt) {
    const fs::path folder = root_ / "set1";
    WriteTiles(folder, 4);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    window_->folder_answers.push_back(folder.string());

    JoinAndWait();

    EXPECT_EQ(Status(), FinalSizeText(8, 6));
    EXPECT_TRUE(fs::exists(folder / "set1.jpg"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(window_->columns_edit.IsEnabled());
    EXPECT_TRUE(window_->quality_link.IsEnabled());
    EXPECT_EQ(window_->folder_prompts, std::vector<std::string>{"Select the folder containing all JPEG or BMP files"});
}

TEST_F(MainWindowTest, AskedNameAndBmpOutputGoWhereTheSaveDialogSays) {
    const fs::path folder = root_ / "set2";
    WriteTiles(folder, 2);
    Type(window_->columns_edit, "1");
    Type(window_->rows_edit, "2");
    Click(window_->bmp_radio);
    EXPECT_FALSE(window_->quality_link.IsEnabled());
    Click(window_->ask_filename_check);
    window_->folder_answers.push_back(folder.string());
    window_->save_answers.push_back((root_ / "chosen").string());

    JoinAndWait();

    ASSERT_EQ(window_->save_requests.size(), 1u);
    EXPECT_EQ(window_->save_requests[0].filter, "Bmp images (*.bmp)|*.bmp");
    EXPECT_EQ(window_->save_requests[0].file_name, "set2");
    EXPECT_EQ(Status(), FinalSizeText(4, 6));
    EXPECT_TRUE(fs::exists(root_ / "chosen.bmp"));
    // Greyed again after the job: "Bmp" is still chosen.
    EXPECT_FALSE(window_->quality_link.IsEnabled());
}

struct ResultCase {
    const char* name;
    std::function<void(const fs::path&)> make_folder;
    std::string status;
    std::string box;  // empty: no box
    bool opens_page;
};

class ResultBoxTest : public MainWindowTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultBoxTest, ShowsTheResultInTheStatusAndAnInformationBox) {
    const ResultCase& c = GetParam();
    const fs::path folder = root_ / "pictures";
    c.make_folder(folder);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "1");
    SetWindowTextW(window_->status_label.hwnd(), L"before");
    window_->folder_answers.push_back(folder.string());

    JoinAndWait();

    EXPECT_EQ(Status(), c.status);
    const std::vector<SeenBox> boxes = Boxes();
    if (c.box.empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, L"Information");
        EXPECT_EQ(Utf8(boxes[0].text), c.box);
        EXPECT_TRUE(boxes[0].has_information_icon);
        EXPECT_TRUE(boxes[0].centred_on_screen);
    }
    EXPECT_EQ(opened_.size(), c.opens_page ? 1u : 0u);
    EXPECT_TRUE(window_->join_button.IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ResultBoxTest,
    ::testing::Values(
        ResultCase{"NoPictures", [](const fs::path& f) { fs::create_directories(f); }, "", NoFilesText(), false},
        ResultCase{"WrongCount", [](const fs::path& f) { WriteTiles(f, 3); }, "", WrongCountText(2), false},
        // Two tiles side by side reach 66000 pixels: beyond the size limit.
        ResultCase{"TooLarge", [](const fs::path& f) { WriteTiles(f, 2, 33000, 1); }, "", TooLargeText(), true},
        ResultCase{"MissingFolder", [](const fs::path&) {}, kErrorStatus, "", false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// A press on one of the flat picture buttons, as the mouse gives it.
void Press(const win::Control& button) {
    SendMessageW(button.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// A click on the quality link: the input box, which the watcher cancels.
void ClickQualityLink(HWND link) {
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// Closes the about window once it is up, from the window's own thread (a
// timer that its modal loop runs).
void CloseTheAboutWindowWhenShown() {
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
        if (HWND about = FindWindowW(L"TavloraAboutWindow", nullptr); about != nullptr && IsWindowVisible(about)) {
            KillTimer(nullptr, timer);
            PostMessageW(about, WM_CLOSE, 0, 0);
        }
    });
}

TEST_F(MainWindowTest, ABoxLeavesTheWindowWhereTheUserPutIt) {
    const struct {
        const char* what;
        std::function<void()> open;
    } boxes[] = {
        {"help", [this] { Press(window_->help_button); }},
        {"grid error",
         [this] {
             Type(window_->columns_edit, "0");
             Click(window_->join_button);
             Type(window_->columns_edit, "4");
         }},
        {"input box", [this] { ClickQualityLink(window_->quality_link.hwnd()); }},
    };
    for (const auto& box : boxes) {
        SetWindowPos(window_->hwnd(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        const std::size_t seen = Boxes().size();
        box.open();
        ASSERT_EQ(Boxes().size(), seen + 1) << box.what;
        EXPECT_TRUE(Boxes().back().centred_on_screen || Boxes().back().caption == L"JPEG quality") << box.what;
        RECT place;
        GetWindowRect(window_->hwnd(), &place);
        EXPECT_EQ(place.left, 40) << box.what;
        EXPECT_EQ(place.top, 40) << box.what;
    }
}

TEST_F(MainWindowTest, TheFocusComesBackAfterABoxADialogAndTheAboutWindow) {
    const struct {
        const char* what;
        std::function<void()> open;
    } openers[] = {
        {"help box", [this] { Press(window_->help_button); }},
        {"input box", [this] { ClickQualityLink(window_->quality_link.hwnd()); }},
        {"about window",
         [this] {
             CloseTheAboutWindowWhenShown();
             Press(window_->about_button);
         }},
    };
    for (const auto& opener : openers) {
        for (const win::Control* control :
             {static_cast<const win::Control*>(&window_->rows_edit), static_cast<const win::Control*>(&window_->join_button)}) {
            ::SetFocus(control->hwnd());
            ASSERT_EQ(GetFocus(), control->hwnd());
            opener.open();
            EXPECT_EQ(GetFocus(), control->hwnd()) << opener.what;
        }
    }
}

TEST_F(MainWindowTest, TheJoinButtonHasTheFocusAgainAfterAJoin) {
    const fs::path good = root_ / "good";
    const fs::path short_of_one = root_ / "short";
    WriteTiles(good, 2);
    WriteTiles(short_of_one, 1);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "1");
    for (const fs::path& folder : {good, short_of_one}) {
        ::SetFocus(window_->join_button.hwnd());
        window_->folder_answers.push_back(folder.string());
        JoinAndWait();
        EXPECT_EQ(GetFocus(), window_->join_button.hwnd()) << folder.string();
    }
    // The second join showed its result box; the focus came back past it too.
    EXPECT_EQ(Boxes().size(), 1u);
}

// A join that takes a while under Wine: four tiles of 2000 x 2000.
void WriteLargeTiles(const fs::path& folder) { WriteTiles(folder, 4, 2000, 2000); }

TEST_F(MainWindowTest, TheFocusStaysWhereTheUserMovedItDuringAJoin) {
    const fs::path large = root_ / "large";
    WriteLargeTiles(large);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    Click(window_->batch_button);
    window_->folder_answers.push_back(large.string());
    Click(window_->join_button);
    PumpUntil([this] { return window_->controller().Calculating(); });
    ::SetFocus(window_->batch_list.hwnd());
    PumpUntil([this] { return !window_->controller().Calculating() && window_->join_button.IsEnabled(); });
    EXPECT_TRUE(fs::exists(large / "large.jpg"));
    EXPECT_EQ(GetFocus(), window_->batch_list.hwnd());
}

// Posted before the window is closed during a join, so that it runs while
// the close waits: it records what the user sees then and closes once more.
class SecondClose {
public:
    explicit SecondClose(HWND main) : main_(main) {
        WNDCLASSW type{};
        type.lpfnWndProc = Proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TavloraTestSecondClose";
        RegisterClassW(&type);
        hwnd_ = CreateWindowW(L"TavloraTestSecondClose", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~SecondClose() { DestroyWindow(hwnd_); }
    void Post() { PostMessageW(hwnd_, WM_APP, 0, 0); }

    bool ran = false;
    std::wstring status_before;
    bool visible_after = false;
    HWND status_label = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<SecondClose*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_APP && self != nullptr) {
            self->ran = true;
            self->status_before = win::WindowText(self->status_label);
            SendMessageW(self->main_, WM_CLOSE, 0, 0);
            self->visible_after = IsWindow(self->main_) && IsWindowVisible(self->main_);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    HWND main_;
    HWND hwnd_ = nullptr;
};

TEST_F(MainWindowTest, ASecondCloseDuringAJoinWaitsWithTheFirst) {
    const fs::path large = root_ / "large";
    WriteLargeTiles(large);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    window_->folder_answers.push_back(large.string());
    Click(window_->join_button);
    // The join has begun (a stop before its thread starts would skip it).
    PumpUntil([this] { return Status().rfind("Processing", 0) == 0; });
    SecondClose second(window_->hwnd());
    second.status_label = window_->status_label.hwnd();
    second.Post();
    SendMessageW(window_->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(second.ran) << "the join ended before the close could wait";
    EXPECT_NE(Utf8(second.status_before).find("Closing once the picture is written"), std::string::npos)
        << Utf8(second.status_before);
    EXPECT_TRUE(second.visible_after) << "the window vanished while the join went on";
    // The first close ends it all once the picture is written.
    EXPECT_FALSE(IsWindow(window_->hwnd()));
    EXPECT_TRUE(fs::exists(large / "large.jpg"));
}

TEST_F(MainWindowTest, GridBelowOneIsRefusedBeforeAnyDialog) {
    Type(window_->columns_edit, "0");
    Click(window_->join_button);
    PumpUntil([this] { return !Boxes().empty(); });
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, L"Columns must be greater or equal to 1");
    EXPECT_EQ(GetFocus(), window_->columns_edit.hwnd());
    EXPECT_TRUE(window_->folder_prompts.empty());
}

// The flat buttons work as toolbar buttons: pressed with the mouse, they
// leave the focus where it was, and a press let go away from the button is
// no click.
TEST_F(MainWindowTest, FlatButtonsLeaveTheFocusWhereItWas) {
    const auto press = [](const win::Control& button, LPARAM released_at) {
        SendMessageW(button.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageW(button.hwnd(), WM_LBUTTONUP, 0, released_at);
    };
    SetFocus(window_->rows_edit.hwnd());
    ASSERT_EQ(GetFocus(), window_->rows_edit.hwnd());

    press(window_->batch_button, MAKELPARAM(5, 5));
    EXPECT_TRUE(window_->batch_list.IsEnabled());
    EXPECT_EQ(GetFocus(), window_->rows_edit.hwnd());

    press(window_->batch_button, MAKELPARAM(500, 5));
    EXPECT_TRUE(window_->batch_list.IsEnabled()) << "let go outside, yet clicked";
    EXPECT_EQ(GetFocus(), window_->rows_edit.hwnd());
    EXPECT_EQ(SendMessageW(window_->batch_button.hwnd(), BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

TEST_F(MainWindowTest, BatchJoinsEveryListedFolderAndGoesOnAfterABox) {
    WriteTiles(root_ / "parent" / "a", 2);
    WriteTiles(root_ / "parent" / "b", 1);
    WriteTiles(root_ / "parent" / "c", 2);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "1");

    Click(window_->batch_button);
    RECT client;
    GetClientRect(window_->hwnd(), &client);
    EXPECT_EQ(client.right, kBatchClientWidth);
    EXPECT_TRUE(window_->batch_list.IsEnabled());
    EXPECT_EQ(Utf8(window_->join_button.Text()), kSelectAndJoin);

    window_->folder_answers.push_back((root_ / "parent").string());
    Click(window_->add_folders_button);
    ASSERT_EQ(window_->batch_list.Count(), 3);
    EXPECT_EQ(Utf8(window_->batch_list.Item(0)), (root_ / "parent" / "a").string());
    EXPECT_EQ(Utf8(window_->join_button.Text()), kStartBatch);

    JoinAndWait();

    EXPECT_TRUE(fs::exists(root_ / "parent" / "a" / "a.jpg"));
    EXPECT_FALSE(fs::exists(root_ / "parent" / "b" / "b.jpg"));
    EXPECT_TRUE(fs::exists(root_ / "parent" / "c" / "c.jpg"));
    const std::vector<SeenBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // It names the folder it is about.
    EXPECT_EQ(Utf8(boxes[0].text), (root_ / "parent" / "b").string() + "\r\n\r\n" + WrongCountText(2));
    EXPECT_EQ(Status(), FinalSizeText(8, 3));
    EXPECT_EQ(window_->batch_list.Count(), 0);
    EXPECT_EQ(Utf8(window_->join_button.Text()), kSelectAndJoin);
    EXPECT_TRUE(window_->batch_button.IsEnabled());
    // Only the parent folder was asked for: a batch asks for no folder.
    EXPECT_EQ(window_->folder_prompts.size(), 1u);
}

TEST_F(MainWindowTest, ABatchRunsPastADamagedFolderAndNamesItInOneBoxAtTheEnd) {
    const fs::path parent = ListThreeFoldersTheSecondDamaged();
    ASSERT_EQ(window_->batch_list.Count(), 3);
    ::SetFocus(window_->join_button.hwnd());

    JoinAndWait();

    EXPECT_TRUE(fs::exists(parent / "a" / "a.jpg"));
    EXPECT_FALSE(fs::exists(parent / "b" / "b.jpg"));
    EXPECT_TRUE(fs::exists(parent / "c" / "c.jpg"));
    // The batch ran to its end before anyone pressed OK: the last folder's
    // result shows.
    EXPECT_EQ(Status(), FinalSizeText(8, 3));
    PumpUntil([this] { return !Boxes().empty(); });
    const std::vector<SeenBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Information");
    EXPECT_TRUE(boxes[0].has_information_icon);
    EXPECT_EQ(Utf8(boxes[0].text), "These folders were not joined:");
    ASSERT_EQ(boxes[0].rows.size(), 1u);
    const std::string row = Utf8(boxes[0].row_tips[0]);
    const std::string whole_start = (parent / "b").string() + "\r\n" + (parent / "b" / "img02.bmp").string() + ": ";
    EXPECT_EQ(row.rfind(whole_start, 0), 0u) << row;
    EXPECT_EQ(GetFocus(), window_->join_button.hwnd());
}

// Forty-five failed folders with long names: the box fits the screen with
// its OK button, its list scrolls, each folder is shortened in the middle
// to its start and its own name, and the row's tooltip has it whole.
TEST_F(MainWindowTest, TheFailedFoldersBoxFitsTheScreen) {
    std::vector<FailedFolder> failures;
    const std::string parent = "C:\\Users\\somebody\\Pictures\\holidays of the long summer\\" + std::string(60, 'x') + "\\";
    for (int i = 0; i < 45; ++i) {
        const std::string folder = parent + "set " + std::to_string(i);
        failures.push_back({folder, folder + "\\img02.jpg: Premature end of JPEG file"});
    }
    window_->ShowFailedFolders("These folders were not joined:", failures);
    const std::vector<SeenBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const SeenBox& box = boxes[0];
    EXPECT_TRUE(box.on_the_work_area);
    EXPECT_TRUE(box.centred_on_screen);
    EXPECT_TRUE(box.list_scrolls);
    ASSERT_EQ(box.rows.size(), 45u);
    const std::string shown = Utf8(box.rows[44]);
    const std::string shown_folder = shown.substr(0, shown.find('\t'));
    EXPECT_LT(shown_folder.size(), failures[44].folder.size()) << shown;
    EXPECT_EQ(shown_folder.rfind("C:\\", 0), 0u) << shown;
    EXPECT_NE(shown_folder.find("..."), std::string::npos) << shown;
    EXPECT_EQ(shown_folder.substr(shown_folder.size() - 7), "\\set 44") << shown;
    EXPECT_NE(shown.find("Premature end of JPEG file"), std::string::npos) << shown;
    EXPECT_EQ(Utf8(box.row_tips[44]), failures[44].folder + "\r\n" + failures[44].cause);
}

// Shortened in the middle: the start and the last part stay, the width is
// kept, and a text that fits is left alone.
TEST(MiddleEllipsisTest, KeepsTheStartAndTheLastPart) {
    HDC dc = GetDC(nullptr);
    const auto width = [dc](const std::wstring& text) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    };
    const std::wstring path = L"C:\\pictures\\" + std::wstring(100, L'm') + L"\\last folder";
    const struct {
        const char* what;
        std::wstring text;
        int room;
        std::wstring expected;
    } cases[] = {
        {"fits", L"C:\\short", 1000, L"C:\\short"},
        {"a long path", path, width(L"C:\\pictures\\mm...\\last folder"), L"C:\\pictures\\mm...\\last folder"},
        {"room for the last part alone", path, width(L"...\\last folder"), L"...\\last folder"},
        {"not even that", path, width(L"...folder"), L"...folder"},
        {"no delimiter", std::wstring(40, L'a') + std::wstring(40, L'b'), width(L"aaaa...bbbb"), L"aaaa...bbbb"},
    };
    for (const auto& c : cases) {
        const std::wstring shown = win::ShortenedInTheMiddle(dc, c.text, c.room);
        EXPECT_EQ(shown, c.expected) << c.what;
        EXPECT_LE(width(shown), c.room) << c.what;
    }
    ReleaseDC(nullptr, dc);
}

TEST(BrowserStartFolderTest, WithoutTheTrailingDelimiterButForARoot) {
    const struct {
        std::wstring given;
        std::wstring handed;
    } cases[] = {
        {L"C:\\pics\\set1\\", L"C:\\pics\\set1"}, {L"C:\\pics", L"C:\\pics"},   {L"C:\\", L"C:\\"},
        {L"Z:\\tmp\\\\", L"Z:\\tmp"},             {L"\\\\server\\share\\", L"\\\\server\\share\\"},
        {L"\\\\server\\share\\pics\\", L"\\\\server\\share\\pics"}, {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::BrowserStartFolder(c.given), c.handed) << Utf8(c.given);
    }
}

// The taskbar button with a recording taskbar list in place of the shell's.
class TaskbarButtonTest : public MainWindowTest {
protected:
    TaskbarButtonTest() {
        taskbar_list_maker_ = [this] { return win::TaskbarListPtr(new RecordingTaskbarList(calls_, window_hwnd_)); };
    }

    void SetUp() override {
        MainWindowTest::SetUp();
        window_hwnd_ = window_->hwnd();
        // As the shell does once the shown window has its button.
        SendMessageW(window_->hwnd(), win::TaskbarButton::CreatedMessage(), 0, 0);
        ASSERT_EQ(calls_, (std::vector<std::string>{"init", "state none"}));
        calls_.clear();
    }

    // The calls that show `percents` in turn in the normal look.
    static std::vector<std::string> Progress(std::initializer_list<int> percents) {
        std::vector<std::string> calls;
        for (const int percent : percents) {
            calls.push_back("value " + std::to_string(percent) + "/100");
            calls.push_back("state normal");
        }
        return calls;
    }

    static std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    std::vector<std::string> calls_;
    HWND window_hwnd_ = nullptr;
};

TEST_F(TaskbarButtonTest, AJoinDrawsItsProgressOnTheButtonAndClearsItAtTheEnd) {
    WriteTiles(root_ / "set", 4);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    window_->folder_answers.push_back((root_ / "set").string());

    JoinAndWait();

    EXPECT_EQ(Status(), FinalSizeText(8, 6));
    // Full while the picture is written.
    EXPECT_EQ(calls_, Joined({Progress({0, 25, 50, 75, 100}), {"state none"}}));
}

TEST_F(TaskbarButtonTest, AFailedJoinTurnsTheButtonRedUntilItsBoxIsClosed) {
    WriteTiles(root_ / "set", 2);
    // Cut short inside its header: the join fails before its first notice.
    fs::resize_file(root_ / "set" / "img02.bmp", 20);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "1");
    window_->folder_answers.push_back((root_ / "set").string());

    JoinAndWait();

    EXPECT_EQ(Status(), kErrorStatus);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(calls_, (std::vector<std::string>{"value 100/100", "state error", "state none"}));
}

TEST_F(TaskbarButtonTest, ABatchKeepsItsProgressFromFolderToFolderAndEndsRedWhenAFolderFailed) {
    const fs::path parent = ListThreeFoldersTheSecondDamaged();
    ASSERT_EQ(window_->batch_list.Count(), 3);

    JoinAndWait();
    // After the box that lists the failed folder.
    PumpUntil([this] { return !calls_.empty() && calls_.back() == "state none"; });

    EXPECT_TRUE(fs::exists(parent / "c" / "c.jpg"));
    EXPECT_EQ(calls_, Joined({Progress({0, 50, 100}), {"value 100/100", "state error"}, Progress({0, 50, 100}),
                              {"value 100/100", "state error", "state none"}}));
}

// A window of another thread in the foreground, as another program's
// window would be, until the object goes.
class ForegroundWindowElsewhere {
public:
    ForegroundWindowElsewhere() {
        thread_ = std::thread([this] {
            window_ = CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            SetForegroundWindow(window_);
            while (!stop_) {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
            DestroyWindow(window_);
        });
    }
    ~ForegroundWindowElsewhere() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    HWND window_ = nullptr;
    std::thread thread_;
};

// Wine flashes a window's caption for FlashWindowEx: the window hears
// WM_NCACTIVATE (drawn active) while another window is in the foreground.
// A hook on the window's thread counts those.
class FlashCounter {
public:
    explicit FlashCounter(HWND window) {
        window_ = window;
        flashes_ = 0;
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
    }
    ~FlashCounter() { UnhookWindowsHookEx(hook_); }
    int Flashes() const { return flashes_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && message->hwnd == window_ && message->message == WM_NCACTIVATE && message->wParam &&
            GetWindowThreadProcessId(GetForegroundWindow(), nullptr) != GetCurrentThreadId()) {
            ++flashes_;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    static inline HWND window_ = nullptr;
    static inline int flashes_ = 0;
    HHOOK hook_;
};

TEST_F(TaskbarButtonTest, AJoinThatEndsWhileTheUserIsElsewhereFlashesTheButton) {
    WriteTiles(root_ / "set", 4);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    for (const bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere ? "another program in front" : "the window in front");
        std::optional<ForegroundWindowElsewhere> other;
        if (elsewhere) {
            other.emplace();
            PumpUntil([] { return GetWindowThreadProcessId(GetForegroundWindow(), nullptr) != GetCurrentThreadId(); });
        } else {
            SetForegroundWindow(window_->hwnd());
            PumpUntil([this] { return GetForegroundWindow() == window_->hwnd(); });
        }
        FlashCounter counter(window_->hwnd());
        window_->folder_answers.push_back((root_ / "set").string());
        JoinAndWait();
        EXPECT_EQ(Status(), FinalSizeText(8, 6));
        EXPECT_EQ(counter.Flashes() > 0, elsewhere) << counter.Flashes() << " flashes";
        fs::remove(root_ / "set" / "set.jpg");
    }
}

// The shell's own taskbar list, under Wine's shell: made when the button
// exists, it takes a whole join.
TEST_F(MainWindowTest, TheShellsTaskbarListTakesAJoin) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        const win::TaskbarListPtr list = win::MakeSystemTaskbarList();
        ASSERT_NE(list, nullptr) << "the system has no taskbar list";
        EXPECT_TRUE(SUCCEEDED(list->HrInit()));
    }
    SendMessageW(window_->hwnd(), win::TaskbarButton::CreatedMessage(), 0, 0);
    WriteTiles(root_ / "set", 4);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "2");
    window_->folder_answers.push_back((root_ / "set").string());

    JoinAndWait();

    EXPECT_EQ(Status(), FinalSizeText(8, 6));
    EXPECT_TRUE(Boxes().empty());
    // The list goes with the window, while COM is still there.
    window_.reset();
    CoUninitialize();
}

// A Windows name can hold a right-to-left override, which would show the
// rest of the line reversed: the list and the box show its escape.
TEST_F(MainWindowTest, ARightToLeftOverrideInAFolderNameShowsEscapedInTheListAndTheBox) {
    const fs::path parent = root_ / "parent";
    const fs::path reversed = parent / fs::path(u8"photo\u202Egpj.exe");
    WriteTiles(reversed, 2);
    fs::resize_file(reversed / "img02.bmp", 20);
    Type(window_->columns_edit, "2");
    Type(window_->rows_edit, "1");
    Click(window_->batch_button);
    window_->folder_answers.push_back(parent.string());
    Click(window_->add_folders_button);
    const std::string shown = parent.string() + "\\photo\\u202Egpj.exe";
    ASSERT_EQ(window_->batch_list.Count(), 1);
    EXPECT_EQ(Utf8(window_->batch_list.Item(0)), shown);

    JoinAndWait();

    PumpUntil([this] { return !Boxes().empty(); });
    const std::vector<SeenBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].rows.size(), 1u);
    const std::string tip = Utf8(boxes[0].row_tips[0]);
    EXPECT_EQ(tip.rfind(shown + "\r\n" + shown + "\\img02.bmp: ", 0), 0u) << tip;
    EXPECT_EQ(boxes[0].rows[0].find(L'\u202E'), std::wstring::npos);
    EXPECT_EQ(boxes[0].row_tips[0].find(L'\u202E'), std::wstring::npos);
}

TEST_F(MainWindowTest, SelectedBatchFoldersCanBeDeletedAndBatchModeOffEmptiesTheList) {
    fs::create_directories(root_ / "parent" / "a");
    fs::create_directories(root_ / "parent" / "b");
    Click(window_->batch_button);
    window_->folder_answers.push_back((root_ / "parent").string());
    Click(window_->add_folders_button);
    ASSERT_EQ(window_->batch_list.Count(), 2);

    window_->batch_list.Select(0, true);
    Click(window_->delete_folders_button);
    ASSERT_EQ(window_->batch_list.Count(), 1);
    EXPECT_EQ(Utf8(window_->batch_list.Item(0)), (root_ / "parent" / "b").string());

    Click(window_->batch_button);
    RECT client;
    GetClientRect(window_->hwnd(), &client);
    EXPECT_EQ(client.right, kMainClientWidth);
    EXPECT_EQ(window_->batch_list.Count(), 0);
    EXPECT_FALSE(window_->batch_list.IsEnabled());
}

TEST_F(MainWindowTest, QualityPromptIsTheSystemsInputBox) {
    watcher_->QueueInput(L"80");
    watcher_->QueueInput(L"abc");
    SendMessageW(window_->quality_link.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(window_->quality_link.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(window_->controller().JpegQuality(), 80);

    // A second prompt proposes 80; a text that is not a number is refused
    // with the error box and keeps the quality.
    SendMessageW(window_->quality_link.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(window_->quality_link.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(window_->controller().JpegQuality(), 80);

    const std::vector<SeenBox> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, L"JPEG quality");
    EXPECT_EQ(boxes[0].text, L"Enter the new value (1 to 100):");
    EXPECT_EQ(boxes[0].answer, L"95");
    EXPECT_EQ(boxes[1].answer, L"80");
    EXPECT_EQ(boxes[2].caption, L"Tavlora");
    EXPECT_EQ(boxes[2].text, L"'abc' is not a valid integer value.");
}

TEST_F(MainWindowTest, ADoubleClickOnAProductOpensItsPageOnce) {
    const HWND list = window_->product_list.hwnd();
    RECT entry{};
    entry.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&entry)));
    const LPARAM at = MAKELPARAM(entry.left + 20, (entry.top + entry.bottom) / 2);

    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    PumpUntil([this] { return window_->product_list.SelectedIndex() == 3; });
    EXPECT_TRUE(opened_.empty());

    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(opened_, std::vector<std::string>{kProducts[3].address});
}

}  // namespace
}  // namespace tavlora::testing

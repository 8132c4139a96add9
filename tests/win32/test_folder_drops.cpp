// Folders dropped onto the Windows window as Explorer drops them (a
// WM_DROPFILES with a DROPFILES block, posted to a window that called
// DragAcceptFiles), and the folders the program is started with.
#include "win32/wnd.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "gated_output.h"
#include "platform/file_system.h"
#include "win32/dropped_files.h"
#include "win32/main_window.h"
#include "win32/text_win.h"
#include "window_logic/main_layout.h"

namespace tavlora::testing {
namespace {

namespace fs = std::filesystem;
using win::Utf8;
using win::Wide;

// Six 4 x 3 one-colour BMP tiles in `folder`.
void WriteTiles(const fs::path& folder) {
    fs::create_directories(folder);
    // 54 bytes of headers, then the pixels. What is not set below stays zero, which in a BMP means
    // no compression and black pixels.
    std::vector<char> file(54 + 16 * 3, 0);
    // Copied bytewise, since offsets such as 2 are not aligned for a 32-bit value; Windows'
    // little-endian order is the one BMP uses.
    auto put32 = [&file](std::size_t at, std::uint32_t value) { std::memcpy(&file[at], &value, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header; the width of 4
    // and the height of 3 follow.
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 3);
    // One plane and 24 bits a pixel: both are 16-bit fields whose high byte stays zero.
    file[26] = 1;
    file[28] = 24;
    for (int i = 1; i <= 6; ++i) {
        std::ofstream(folder / ("img" + std::to_string(i) + ".bmp"), std::ios::binary).write(file.data(), file.size());
    }
}

// A drop asks for no dialog.
class NoDialogWindow : public win::MainWindow {
public:
    using MainWindow::MainWindow;
    // Answers at once with no folder, so that a dialog nobody expected fails the test instead of
    // waiting for a user.
    std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string&) override {
        ADD_FAILURE() << "folder dialog: " << prompt;
        return std::nullopt;
    }
};

class FolderDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shut before any job can start; a test that needs a join to finish opens it.
        held_.gate().Shut();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("tavlora-drop-" + std::to_string(GetCurrentProcessId()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        window_ = std::make_unique<NoDialogWindow>(held_, UserCollator(), [](const std::string&) { return true; });
        window_->Show(SW_SHOWNORMAL);
        // The window lives on the test's own thread, so that is the thread whose boxes are
        // watched.
        watcher_ = std::make_unique<BoxWatcher>(GetCurrentThreadId());
        // 3 columns and 2 rows take exactly the six tiles of WriteTiles.
        SetText(window_->columns_edit, L"3");
        SetText(window_->rows_edit, L"2");
    }

    void TearDown() override {
        // Opened first, so a join still held there after a failed test can go on. Then the watcher
        // stops, before the windows it reads are destroyed.
        held_.gate().Open();
        watcher_.reset();
        window_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void SetText(const win::Control& edit, const wchar_t* text) {
        SendMessageW(edit.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }

    // Posts what Explorer posts for `paths` dropped at `at` (client area).
    void Drop(const std::vector<fs::path>& paths, POINT at) const {
        // One extra character for the empty name that ends the list. Paths of 4 and 5 characters
        // need 5 + 6 + 1 = 12.
        std::size_t chars = 1;
        for (const fs::path& path : paths) chars += path.wstring().size() + 1;
        // Zeroed memory, so the NUL that closes the list need not be written.
        const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
        ASSERT_NE(memory, nullptr);
        auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
        files->pFiles = sizeof(DROPFILES);
        files->pt = at;
        files->fNC = FALSE;
        files->fWide = TRUE;
        auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(files) + sizeof(DROPFILES));
        for (const fs::path& path : paths) {
            const std::wstring name = path.wstring();
            std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
            text += name.size() + 1;
        }
        GlobalUnlock(memory);
        // The block travels with the message and is the receiver's to free, so it is not freed
        // here.
        ASSERT_TRUE(PostMessageW(window_->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0));
    }

    POINT Centre(HWND control) const {
        RECT place;
        GetWindowRect(control, &place);
        // A RECT is laid out as two POINTs, so both corners are converted from the screen to the
        // client area in one call.
        MapWindowPoints(nullptr, window_->hwnd(), reinterpret_cast<POINT*>(&place), 2);
        return POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    }

    // Handles the window's messages until `done` holds; fails after a minute.
    void PumpUntil(const std::function<bool()>& done, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            MSG msg;
            // `done` is asked before each message, so the pump stops as soon as it holds and
            // leaves later messages in the queue.
            while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return;
            if (std::chrono::steady_clock::now() > deadline) {
                // Ends this method only: the test goes on with its next line.
                FAIL() << "waited in vain for " << what << "; status: " << Status();
            }
            // Wakes at a message or after 20 ms, because a condition such as the watcher's count
            // of boxes can change without one.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    std::string Status() const { return Utf8(win::WindowText(window_->status_label.hwnd())); }
    bool Joined() const {
        return window_->join_button.IsEnabled() && Status().starts_with("Completed");
    }
    int ClientWidth() const {
        RECT client;
        GetClientRect(window_->hwnd(), &client);
        return client.right;
    }
    std::vector<std::string> BatchItems() const {
        std::vector<std::string> items;
        const auto count = SendMessageW(window_->batch_list.hwnd(), LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring item(static_cast<std::size_t>(SendMessageW(window_->batch_list.hwnd(), LB_GETTEXTLEN, i, 0)), L'\0');
            // LB_GETTEXTLEN leaves out the closing NUL that LB_GETTEXT writes; it lands on the
            // string's own terminator.
            SendMessageW(window_->batch_list.hwnd(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
            items.push_back(Utf8(item));
        }
        return items;
    }

    fs::path root_;
    // The join waits at its output's first byte, after the saving notice,
    // until the test lets it go.
    OutputGateFileSystem held_;
    std::unique_ptr<NoDialogWindow> window_;
    std::unique_ptr<BoxWatcher> watcher_;
};

TEST_F(FolderDropTest, AFolderDroppedOntoTheWindowIsJoined) {
    held_.gate().Open();
    const std::pair<const char*, HWND> places[] = {
        {"status", window_->status_label.hwnd()},
        {"columns edit", window_->columns_edit.hwnd()},
        {"join button", window_->join_button.hwnd()},
    };
    for (const auto& [name, control] : places) {
        SCOPED_TRACE(name);
        const fs::path folder = root_ / name;
        WriteTiles(folder);
        // Wipes the "Completed" of the round before, which would otherwise end the wait before the
        // new drop is handled.
        SetWindowTextW(window_->status_label.hwnd(), L"before");
        Drop({folder}, Centre(control));
        PumpUntil([this] { return Joined(); }, "the join");
        // 3 tiles of 4 pixels across make 12, and 2 tiles of 3 pixels down make 6.
        EXPECT_EQ(Status(), "Completed\r\n\r\nfinal size\r\n12x6");
        EXPECT_TRUE(fs::exists(folder / (std::string(name) + ".jpg")));
        EXPECT_EQ(ClientWidth(), kMainClientWidth);
    }
    EXPECT_TRUE(watcher_->Boxes().empty());
}

TEST_F(FolderDropTest, SeveralFoldersOrOneOntoTheBatchPanelAreListed) {
    held_.gate().Open();
    const fs::path a = root_ / "a", b = root_ / "b", c = root_ / "c";
    for (const fs::path& folder : {a, b, c}) WriteTiles(folder);
    Drop({a, b}, Centre(window_->status_label.hwnd()));
    PumpUntil([this] { return BatchItems().size() == 2; }, "two listed folders");
    EXPECT_EQ(ClientWidth(), kBatchClientWidth);
    EXPECT_TRUE(window_->batch_list.IsEnabled());
    EXPECT_EQ(Utf8(window_->join_button.Text()), "Start batch");
    EXPECT_EQ(Status(), "6 images needed") << "nothing starts";

    // One folder alone, but over the batch list: it is added behind the others instead of being
    // joined at once.
    Drop({c}, Centre(window_->batch_list.hwnd()));
    PumpUntil([this] { return BatchItems().size() == 3; }, "a third listed folder");
    EXPECT_EQ(BatchItems(), (std::vector<std::string>{a.string(), b.string(), c.string()}));

    SendMessageW(window_->join_button.hwnd(), BM_CLICK, 0, 0);
    PumpUntil([this] { return BatchItems().empty() && Joined(); }, "the batch");
    for (const fs::path& folder : {a, b, c}) {
        EXPECT_TRUE(fs::exists(folder / (folder.filename().string() + ".jpg"))) << folder;
    }
    EXPECT_TRUE(watcher_->Boxes().empty());
}

// The gate stays shut from SetUp on, so the first folder's join hangs at its first byte and the
// job is still running when the second folder is dropped.
TEST_F(FolderDropTest, FilesAreRefusedAndNothingIsTakenWhileAJobRuns) {
    const fs::path first = root_ / "first", second = root_ / "second";
    WriteTiles(first);
    WriteTiles(second);
    Drop({first / "img1.bmp"}, Centre(window_->status_label.hwnd()));
    PumpUntil([this] { return watcher_->Boxes().size() == 1; }, "the box about a file");
    EXPECT_EQ(watcher_->Boxes()[0].caption, L"Information");
    EXPECT_EQ(watcher_->Boxes()[0].text, L"Only folders can be joined. Not a folder:\r\n" + (first / "img1.bmp").wstring());

    Drop({first}, Centre(window_->status_label.hwnd()));
    PumpUntil([this] { return Status() == "Saving image..."; }, "the join to write");
    Drop({second}, Centre(window_->status_label.hwnd()));
    // The watcher keeps the boxes it has seen, so the count goes on from 1 to 2.
    PumpUntil([this] { return watcher_->Boxes().size() == 2; }, "the box about the job");
    EXPECT_EQ(watcher_->Boxes()[1].text, L"Folders cannot be dropped while a job runs.");
    held_.gate().Open();
    PumpUntil([this] { return Joined(); }, "the join");
    EXPECT_TRUE(fs::exists(first / "first.jpg"));
    // Checked after the running join is over: the refused folder was not kept for later either.
    EXPECT_FALSE(fs::exists(second / "second.jpg"));
}

// The command line of Explorer's verb on folders, and of a user's own start.
TEST(FolderArguments, AreFullPathsOfTheArgumentsAfterTheProgram) {
    wchar_t current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::string here = Utf8(current);
    if (!here.ends_with('\\')) here += '\\';
    // A relative name is completed from the current folder, ".." is resolved while a closing
    // backslash stays, and an empty argument names no folder.
    const struct {
        const wchar_t* command_line;
        std::vector<std::string> folders;
    } cases[] = {
        {L"\"C:\\Program Files\\Tavlora\\tavlora.exe\" \"Z:\\tmp\\my pictures\"", {"Z:\\tmp\\my pictures"}},
        {L"tavlora.exe set1 Z:\\a\\..\\b\\", {here + "set1", "Z:\\b\\"}},
        {L"tavlora.exe \"\"", {}},
        {L"tavlora.exe", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::FolderArguments(c.command_line), c.folders) << Utf8(c.command_line);
    }
}

}  // namespace
}  // namespace tavlora::testing

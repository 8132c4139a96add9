// Program entry of the Windows window: one main window and its message loop.
#include "win32/wnd.h"

#include <commctrl.h>
#include <ole2.h>

#include <exception>
#include <string>

#include "join/join.h"
#include "join/shown_text.h"
#include "platform/file_system.h"
#include "support/extensioninfo.h"
#include "win32/dropped_files.h"
#include "win32/main_window.h"
#include "win32/system_dialogs.h"
#include "win32/text_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
    using namespace tavlora;
    RaiseOpenFileLimit();
    RemoveTemporaryOutputsOnStop();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    // The new-style folder browser is an OLE client.
    if (FAILED(OleInitialize(nullptr))) {
        MessageBoxW(nullptr, L"OLE could not be initialised.", L"Tavlora", MB_OK | MB_ICONERROR);
        return 1;
    }
    int exit_code = 0;
    try {
        // Every link of the program opens through here. A broken file
        // association (a registry value of the wrong type) reaches the user
        // as the error box, whichever window's link was clicked.
        auto open_page = [](const std::string& address) {
            try {
                return OpenWebPage(address);
            } catch (const std::exception& e) {
                win::ShowMessageBox(GetActiveWindow(), L"Tavlora", win::Wide(ShownText(e.what())), MB_ICONERROR);
                return false;
            }
        };
        win::MainWindow window(RealFileSystem(), UserCollator(), open_page);
        window.on_destroyed = [] { PostQuitMessage(0); };
        window.Show(show_command);
        // `tavlora.exe FOLDER...` (Explorer's verb on folders): as if the
        // folders were dropped onto the window.
        window.OpenFolders(win::FolderArguments(GetCommandLineW()));
        MSG msg;
        BOOL got;
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            // Tab and the arrow keys move between the controls.
            if (!IsDialogMessageW(window.hwnd(), &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        exit_code = got == 0 ? static_cast<int>(msg.wParam) : 1;
    } catch (const std::exception& e) {
        win::ShowMessageBox(nullptr, L"Tavlora", win::Wide(ShownText(e.what())), MB_ICONERROR);
        exit_code = 1;
    }
    OleUninitialize();
    return exit_code;
}

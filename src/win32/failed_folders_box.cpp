/*
 * Runs a modal dialog that lists failed folders with their causes. ShowFailedFoldersBox passes a
 * BoxState through DialogBoxParamW to BoxProc, which keeps the pointer in DWLP_USER. WM_INITDIALOG
 * fills the list with shortened texts, and later tooltip requests fetch the whole texts from the
 * same state by row number.
 */
#include "win32/failed_folders_box.h"

#include <commctrl.h>

#include "win32/middle_ellipsis.h"
#include "win32/resource_ids.h"

namespace tavlora::win {
namespace {

// The list's cells leave this much of the column to their margins.
constexpr int kCellMargin = 12;

// Borrows the caller's heading and failures without copying them. They stay valid because
// DialogBoxParamW returns only once the dialog has ended.
struct BoxState {
    const std::wstring* heading;
    const std::vector<FailedFolderText>* failures;
};

void AddColumn(HWND list, int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(title);
    column.cx = width;
    ListView_InsertColumn(list, index, &column);
}

void FillList(HWND list, const std::vector<FailedFolderText>& failures) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    RECT client;
    GetClientRect(list, &client);
    // Room for a vertical scroll bar is kept free from the start, so a long list does not need a
    // horizontal one as well. A client width of 517 with a 17-pixel bar leaves 500: 200 for the
    // folder and 300 for the cause.
    const int width = client.right - GetSystemMetrics(SM_CXVSCROLL);
    const int folder_width = width * 2 / 5;
    AddColumn(list, 0, L"Folder", folder_width);
    AddColumn(list, 1, L"Cause", width - folder_width);
    HDC dc = GetDC(list);
    // ShortenedInTheMiddle gets this DC to measure with, so the list's own font must be selected;
    // another font's widths would not match the cells.
    const HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    for (std::size_t i = 0; i < failures.size(); ++i) {
        std::wstring folder = ShortenedInTheMiddle(dc, failures[i].folder, folder_width - kCellMargin);
        std::wstring cause = ShortenedInTheMiddle(dc, failures[i].cause, width - folder_width - kCellMargin);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        // The tooltip handler uses the row number as the index into the failures, so the rows must
        // stay in this order.
        item.iItem = static_cast<int>(i);
        item.pszText = folder.data();
        item.lParam = static_cast<LPARAM>(i);
        const int row = ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, cause.data());
    }
    SelectObject(dc, old_font);
    ReleaseDC(list, dc);
}

INT_PTR CALLBACK BoxProc(HWND box, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* state = reinterpret_cast<BoxState*>(lparam);
        SetWindowLongPtrW(box, DWLP_USER, lparam);
        SendDlgItemMessageW(box, IDC_FAILURES_ICON, STM_SETICON,
                            reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
        SetDlgItemTextW(box, IDC_FAILURES_HEADING, state->heading->c_str());
        FillList(GetDlgItem(box, IDC_FAILURES_LIST), *state->failures);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        // The list sends this notification because FillList set LVS_EX_INFOTIP.
        if (header->idFrom == IDC_FAILURES_LIST && header->code == LVN_GETINFOTIPW) {
            // The whole folder and cause of the row.
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lparam);
            const auto* state = reinterpret_cast<const BoxState*>(GetWindowLongPtrW(box, DWLP_USER));
            if (tip->iItem >= 0 && static_cast<std::size_t>(tip->iItem) < state->failures->size() && tip->cchTextMax > 0) {
                const FailedFolderText& failure = (*state->failures)[static_cast<std::size_t>(tip->iItem)];
                const std::wstring whole = failure.folder + L"\r\n" + failure.cause;
                // Copies at most cchTextMax characters, the terminating zero included, so a text
                // longer than the control's buffer loses its end.
                lstrcpynW(tip->pszText, whole.c_str(), tip->cchTextMax);
            }
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        // Esc arrives as IDCANCEL. Both ways out give IDOK, which cannot be mistaken for the -1
        // that reports a failed dialog.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(box, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

void ShowFailedFoldersBox(HWND owner, const std::wstring& heading, const std::vector<FailedFolderText>& failures) {
    BoxState state{&heading, &failures};
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FAILURES), owner, BoxProc,
                        reinterpret_cast<LPARAM>(&state)) == -1) {
        ThrowLastError("DialogBoxParamW (failed folders)");
    }
}

}  // namespace tavlora::win

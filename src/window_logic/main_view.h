// What the job controller needs of the main window, whatever toolkit draws
// it: the settings its controls hold, enabled states, the status and button
// texts, the batch list's items, and the modal dialogs. Every call comes on
// the user-interface thread. Texts are UTF-8; line breaks are CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavlora {

// The controls that the controller reads, enables, ticks or focuses.
enum class MainControl {
    ColumnsEdit,
    RowsEdit,
    JpegRadio,
    BmpRadio,
    ByColumnsCheck,          // "Invert order (by columns)"
    AskFilenameCheck,        // "Ask for filename"
    DestinationFolderCheck,  // "Change dest. folder"
    QualityLink,             // "Change JPEG quality"
    JoinButton,
    BatchButton,
};

// The "Ask for filename" dialog. `filter` is "description|patterns" with the
// patterns separated by "; " (as "Bmp images (*.bmp)|*.bmp").
struct SaveFileRequest {
    std::string filter;
    std::string folder;
    std::string file_name;

    bool operator==(const SaveFileRequest&) const = default;
};

// A folder of a batch that was not joined, and why.
struct FailedFolder {
    std::string folder;
    std::string cause;

    bool operator==(const FailedFolder&) const = default;
};

class MainView {
public:
    virtual ~MainView() = default;

    // The text of ColumnsEdit or RowsEdit.
    virtual std::string Text(MainControl edit) const = 0;
    // Whether a radio button or check box is selected.
    virtual bool IsChecked(MainControl choice) const = 0;
    // Ticks or unticks a check box without running its own click handler.
    virtual void SetChecked(MainControl choice, bool checked) = 0;
    virtual bool HasFocus(MainControl control) const = 0;
    virtual void SetFocus(MainControl control) = 0;
    // Whether any control of the window (also one the controller does not
    // name, as the batch list) holds the focus; false while the window
    // itself holds it, as after its focused control was disabled.
    virtual bool ControlHasFocus() const = 0;
    // A disabled control is drawn greyed and ignores the user.
    virtual void SetEnabled(MainControl control, bool enabled) = 0;

    // The status label (the images-needed hint, the progress, the result).
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetJoinCaption(const std::string& caption) = 0;

    // Batch mode on: client width 520 and the batch list enabled; off: 325
    // and the list disabled. The items are changed separately.
    virtual void SetBatchPanel(bool shown) = 0;
    virtual void AppendBatchItems(const std::vector<std::string>& folders) = 0;
    // `indices` ascending, each below the number of items shown.
    virtual void RemoveBatchItems(const std::vector<std::size_t>& indices) = 0;
    // The items the user has selected, ascending.
    virtual std::vector<std::size_t> SelectedBatchItems() const = 0;

    // The folder browser: folders only, no button for making a folder, opens
    // at `start` when it exists. The chosen folder, or nothing when cancelled.
    virtual std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string& start) = 0;
    // Modal box captioned "Information" with the information icon and OK,
    // centred on the screen.
    virtual void ShowInformation(const std::string& text) = 0;
    // The same box for the folders a batch could not join: `heading`, then
    // the folders with their causes in a list that fits the screen however
    // many there are (it scrolls), long folder names shortened in the middle
    // with the whole name still readable.
    virtual void ShowFailedFolders(const std::string& heading, const std::vector<FailedFolder>& failures) = 0;
    // One-line input; Cancel gives `proposed` back unchanged.
    virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                                 const std::string& proposed) = 0;
    // Save dialog that asks before replacing a file. The full path chosen, or
    // nothing when cancelled.
    virtual std::optional<std::string> SaveFile(const SaveFileRequest& request) = 0;
    // The program's error box: the title "Tavlora", the error icon, OK.
    virtual void ShowError(const std::string& text) = 0;
    // A new about window, shown modally.
    virtual void ShowAbout() = 0;

    // Calls JobController::StartJob later, once the event being handled is
    // over (behind the routines posted to the window before).
    virtual void DeferStartJob() = 0;
    // Draws the controls changed so far at once, handling no user input.
    virtual void RedrawNow() = 0;
};

}  // namespace tavlora

// The dialogs that the main window opens, behind one interface so that tests
// can answer them from a script.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "support/extensioninfo.h"
#include "window_logic/main_view.h"

class QWidget;

namespace tavlora {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The folder browser: folders only, no button for making a folder, opens
    // at `start` when it exists. Returns the chosen folder, as the platform
    // spells it, or nothing when cancelled.
    virtual std::optional<QString> BrowseForFolder(QWidget* owner, const QString& prompt, const QString& start) = 0;

    // Modal box captioned "Information" with the information icon and one OK
    // button, centred on the screen.
    virtual void ShowInformation(QWidget* owner, const QString& text) = 0;

    // The same box for the folders a batch could not join: the heading over
    // a scrolling list of folders and causes that fits the screen.
    virtual void ShowFailedFolders(QWidget* owner, const QString& heading, const std::vector<FailedFolder>& failures) = 0;

    // One-line input; Cancel gives `proposed` back unchanged.
    virtual QString InputBox(QWidget* owner, const QString& caption, const QString& prompt,
                             const QString& proposed) = 0;

    // Save dialog that asks before replacing an existing file. Returns the
    // full path chosen, or nothing when cancelled.
    virtual std::optional<QString> SaveFile(QWidget* owner, const SaveFileRequest& request) = 0;

    // The program's error box: application title as caption, error icon, OK.
    virtual void ShowError(QWidget* owner, const QString& text) = 0;

    // The about window, shown modally; a new one each time.
    virtual void ShowAbout(QWidget* owner, const PageOpener& open_page) = 0;
};

// The real dialogs, built on Qt's widgets.
Dialogs& QtDialogs();

}  // namespace tavlora

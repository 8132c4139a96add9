// The main window's entry in the desktop's task manager or dock: a job's
// progress and the call for the user's attention. The progress goes out as
// the launcher-entry signal (com.canonical.Unity.LauncherEntry, Update) on
// the session bus, which KDE Plasma's task manager and GNOME's docks draw on
// the program's button; the call goes to the window system too
// (QApplication::alert). Without a session bus the signals go nowhere.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "window_logic/taskbar_view.h"

namespace tavlora {

// The name of the program's desktop entry (tavlora.desktop) without its
// ".desktop": the window system and the docks match the window to its
// launcher by it.
inline constexpr char kDesktopEntryName[] = "tavlora";

class LauncherEntry final : public QObject, public TaskbarView {
public:
    // The entry of `window` (the main window), told on `bus`; a bus that is
    // not connected takes nothing. Both must outlive the entry.
    LauncherEntry(QWidget* window, QDBusConnection bus);

    // The address the docks know the entry by: application://tavlora.desktop.
    static QString AppUri();
    // The object the signals come from.
    static QString ObjectPath();

    void ShowProgress(unsigned percent) override;
    // The launcher entry has no look for a failure: the progress stays as it
    // was until it is cleared.
    void ShowFailure() override;
    void ClearProgress() override;
    bool WindowActive() const override;
    // The window system marks the window (until it is activated), and the
    // entry is urgent until the window, or one of its boxes, is active again.
    void RequestAttention() override;

private:
    void Send(const QVariantMap& properties);

    QWidget* window_;
    QDBusConnection bus_;
    bool urgent_ = false;
};

}  // namespace tavlora

#include "qt/main_window/launcher_entry.h"

#include <utility>

#include <QApplication>
#include <QDBusMessage>
#include <QWindow>

namespace tavlora {
namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

}  // namespace

LauncherEntry::LauncherEntry(QWidget* window, QDBusConnection bus) : window_(window), bus_(std::move(bus)) {
    // The docks keep an entry urgent until told otherwise.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (urgent_ && WindowActive()) {
            urgent_ = false;
            Send({{QStringLiteral("urgent"), false}});
        }
    });
}

QString LauncherEntry::AppUri() {
    return QStringLiteral("application://") + QLatin1String(kDesktopEntryName) + QStringLiteral(".desktop");
}

// A path of its own for each entry, numbered by a hash of its address (the
// one the docks' own library uses), so that two programs' signals never
// come from one object.
QString LauncherEntry::ObjectPath() {
    quint32 hash = 5381;
    for (const char c : AppUri().toUtf8()) {
        hash = hash * 33 + static_cast<unsigned char>(c);
    }
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::number(hash);
}

void LauncherEntry::ShowProgress(unsigned percent) {
    Send({{QStringLiteral("progress"), percent / 100.0}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntry::ShowFailure() {}

void LauncherEntry::ClearProgress() { Send({{QStringLiteral("progress-visible"), false}}); }

bool LauncherEntry::WindowActive() const {
    // The boxes and dialogs are windows of their own whose parent is the
    // main window.
    for (const QWidget* active = QApplication::activeWindow(); active != nullptr; active = active->parentWidget()) {
        if (active == window_) return true;
    }
    return false;
}

void LauncherEntry::RequestAttention() {
    QApplication::alert(window_);
    urgent_ = true;
    Send({{QStringLiteral("urgent"), true}});
}

void LauncherEntry::Send(const QVariantMap& properties) {
    if (!bus_.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(ObjectPath(), QLatin1String(kInterface), QStringLiteral("Update"));
    update << AppUri() << properties;
    // A signal has no answer to wait for; a bus that went away takes nothing.
    bus_.send(update);
}

}  // namespace tavlora

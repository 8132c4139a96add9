// The taskbar button's progress on a real session bus: a private
// dbus-daemon, a listener on it recording the launcher-entry signals, and
// real joins run by the window. A bus that is missing or goes away during a
// job costs the join nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include "gated_output.h"
#include "window_fixture.h"

namespace tavlora {
namespace {

// Records every Update signal of the launcher-entry interface on a bus.
class UpdateRecorder : public QObject {
    Q_OBJECT
public:
    // One received signal. The object path is not among the signal's arguments, so it is kept here
    // from the message that carried them.
    struct Update {
        QString path;
        QString app_uri;
        QVariantMap properties;
    };
    // In order of arrival. The tests read positions from it, so they clear it before a new round.
    std::vector<Update> updates;

public slots:
    // Qt passes the message itself to a trailing QDBusMessage parameter, so the slot still matches
    // a signal that carries just a string and a property map.
    void Record(const QString& app_uri, const QVariantMap& properties, const QDBusMessage& message) {
        updates.push_back({message.path(), app_uri, properties});
    }
};

// Four 3 x 2 BMP tiles in a new folder.
QString MakeFourTiles(const QString& folder) {
    // EXPECT rather than ASSERT: gtest's ASSERT macros need a function returning void, and this
    // one returns the folder.
    EXPECT_TRUE(QDir().mkpath(folder));
    for (int i = 1; i <= 4; ++i) {
        QImage tile(3, 2, QImage::Format_RGB32);
        tile.fill(QColor::fromHsv(i * 60, 200, 200));
        EXPECT_TRUE(tile.save(QStringLiteral("%1/img%2.bmp").arg(folder).arg(i)));
    }
    return folder;
}

// An enabled button alone would not do, as it is also enabled before a join. The text is compared
// by its start because the final size follows the word.
bool JoinedAndIdle(const MainForm& form) {
    return form.join_button_->isEnabled() && form.status_label_->text().startsWith("Completed");
}

class LauncherEntryTest : public testing::WindowTest {
protected:
    // The bus, both connections and the gated file system are in place before WindowTest::SetUp
    // runs. A failed ASSERT here skips the test body, but gtest still calls TearDown.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // With --nofork the bus stays the direct child of this QProcess, so that kill() ends the
        // bus itself. --print-address=1 writes its address to standard output, where readLine
        // picks it up.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(10000)) << "dbus-daemon (package dbus-daemon) did not start";
        ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon printed no address";
        // trimmed() drops the line end, which would otherwise become part of the address.
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // The window's connection and the listener's are two clients of the bus.
        session_bus = QDBusConnection::connectToBus(address, QStringLiteral("window"));
        ASSERT_TRUE(session_bus.isConnected()) << session_bus.lastError().message().toStdString();
        listener_bus = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
        // The empty service and path match any sender and any object, so the test has to check the
        // path of each update itself. The SLOT text must agree with Record's parameter types, as
        // it is matched at run time.
        ASSERT_TRUE(listener_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                         QStringLiteral("Update"), &recorder,
                                         SLOT(Record(QString, QVariantMap, QDBusMessage))));
        fs = &gate;
        WindowTest::SetUp();
    }

    // The gate opens first, so that a join still held there after a failed test can run on while
    // the window is taken down. The connections are dropped by the names given in SetUp, which
    // frees those names for the next test's bus.
    void TearDown() override {
        gate.gate().Open();
        WindowTest::TearDown();
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        daemon.kill();
        daemon.waitForFinished(10000);
    }

    QString MakeTiles(const QString& name) const { return MakeFourTiles(root.path() + "/" + name); }

    bool Idle() const { return JoinedAndIdle(*form); }

    // Handles events until the last update recorded hides the progress.
    ::testing::AssertionResult WaitForTheEnd() {
        // Signals travel through the daemon and arrive as events, so the last one can come after
        // the window is idle. An update without the key counts as visible, so an urgent call does
        // not end the wait.
        const bool ended = QTest::qWaitFor(
            [this] {
                return !recorder.updates.empty() &&
                       recorder.updates.back().properties.value("progress-visible", true).toBool() == false;
            },
            20000);
        if (ended) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << recorder.updates.size() << " updates, none hiding the progress";
    }

    QTemporaryDir root;
    QProcess daemon;
    QString address;
    // QDBusConnection has no default constructor. A name that was never connected gives a
    // disconnected object, which SetUp replaces.
    QDBusConnection listener_bus{QStringLiteral("no bus")};
    UpdateRecorder recorder;
    testing::OutputGateFileSystem gate;
};

TEST_F(LauncherEntryTest, AJoinShowsItsProgressOnTheButtonAndCallsAUserAwayAtTheEnd) {
    // Both rounds use the same window. The first ends by activating it again, which puts the user
    // back at the window for the second.
    for (const bool away : {true, false}) {
        SCOPED_TRACE(away ? "the user in another window" : "the user at the window");
        recorder.updates.clear();
        form->columns_edit_->setText("2");
        form->rows_edit_->setText("2");
        dialogs.folder_answers.push_back(MakeTiles(away ? "away" : "here"));
        QWidget other;
        Click(form->join_button_);
        if (away) {
            other.show();
            // At once, before the job that the click deferred can start.
            QApplication::setActiveWindow(&other);
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 20000)) << form->status_label_->text().toStdString();
        ASSERT_TRUE(WaitForTheEnd());

        // Each update is sorted by its keys into progress, call or end. With the user away that
        // makes 5 + 1 + 1 = 7 updates, otherwise 6. The quarters are exact in binary, so the
        // doubles can be compared for equality.
        std::vector<double> progress;
        bool urgent = false;
        for (std::size_t i = 0; i < recorder.updates.size(); ++i) {
            const UpdateRecorder::Update& update = recorder.updates[i];
            EXPECT_EQ(update.app_uri, "application://tavlora.desktop");
            EXPECT_TRUE(update.path.startsWith("/com/canonical/unity/launcherentry/")) << update.path.toStdString();
            const QVariantMap& p = update.properties;
            if (p.contains("progress")) {
                EXPECT_EQ(p.value("progress").userType(), QMetaType::Double);
                EXPECT_TRUE(p.value("progress-visible").toBool()) << "progress " << p.value("progress").toDouble();
                EXPECT_FALSE(urgent) << "progress after the end";
                progress.push_back(p.value("progress").toDouble());
            } else if (p.contains("urgent")) {
                EXPECT_TRUE(p.value("urgent").toBool());
                // With 7 updates the call has index 5, and 5 + 2 = 7 makes it the last but one.
                EXPECT_EQ(i + 2, recorder.updates.size()) << "the call comes just before the end";
                urgent = true;
            } else {
                EXPECT_EQ(p, (QVariantMap{{"progress-visible", false}})) << "update " << i;
                EXPECT_EQ(i + 1, recorder.updates.size()) << "hidden only at the end";
            }
        }
        // 4 tiles: 0, 25, 50 and 75 %, then full while the picture is written.
        EXPECT_EQ(progress, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
        EXPECT_EQ(urgent, away);
        EXPECT_TRUE(dialogs.information.empty());

        if (away) {
            // Back at the window: the docks are told that the call is answered.
            recorder.updates.clear();
            // The list was cleared just before, so the update awaited below can only come from
            // this activation.
            form->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
            ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.updates.empty(); }, 10000));
            EXPECT_EQ(recorder.updates.back().properties, (QVariantMap{{"urgent", false}}));
        }
    }
}

TEST_F(LauncherEntryTest, ABusThatGoesAwayDuringAJobCostsTheJoinNothing) {
    form->columns_edit_->setText("2");
    form->rows_edit_->setText("2");
    const QString folder = MakeTiles("set");
    dialogs.folder_answers.push_back(folder);
    gate.gate().Shut();
    Click(form->join_button_);
    // The join is now held at the shut gate, so the bus is sure to go away in the middle of the
    // job and not after it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.gate().Waiting(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.updates.empty(); }, 10000)) << "the bus carried progress";

    daemon.kill();
    ASSERT_TRUE(daemon.waitForFinished(10000));
    // The loss of the bus is noticed while events are handled. Waiting for it before the gate
    // opens makes the rest of the join run with a dead connection.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !session_bus.isConnected(); }, 10000));
    gate.gate().Open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Idle(); }, 20000)) << form->status_label_->text().toStdString();
    // Two columns of 3 pixel tiles give a width of 6, two rows of 2 pixel tiles a height of 4.
    EXPECT_EQ(form->status_label_->text(), "Completed\r\n\r\nfinal size\r\n6x4");
    // The picture takes its name from the folder and is written among the tiles.
    EXPECT_TRUE(QFile::exists(folder + "/set.jpg"));
    EXPECT_TRUE(dialogs.errors.empty());
}

// Where no session bus answers (none runs, or its address leads nowhere),
// the window joins as before.
class NoSessionBusTest : public testing::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The socket path lies in this test's own new folder, where no bus listens, so the
        // connection fails even on a machine with a running session bus.
        session_bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + root.path() + "/no-bus",
                                                    QStringLiteral("nowhere"));
        ASSERT_FALSE(session_bus.isConnected());
        WindowTest::SetUp();
    }

    void TearDown() override {
        WindowTest::TearDown();
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    QTemporaryDir root;
};

TEST_F(NoSessionBusTest, TheWindowJoinsAsBefore) {
    form->columns_edit_->setText("2");
    form->rows_edit_->setText("2");
    const QString folder = MakeFourTiles(root.path() + "/set");
    dialogs.folder_answers.push_back(folder);
    Click(form->join_button_);
    ASSERT_TRUE(QTest::qWaitFor([this] { return JoinedAndIdle(*form); }, 20000))
        << form->status_label_->text().toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/set.jpg"));
    EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace
}  // namespace tavlora

#include "test_launcher_entry.moc"

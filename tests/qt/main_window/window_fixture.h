// A shown main window with scripted dialogs and a recording page opener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTest>

#include "qt/main_window/main_form.h"
#include "qt_printers.h"
#include "scripted_dialogs.h"

namespace tavlora::testing {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainForm>(
            dialogs,
            [this](const std::string& address) {
                opened_pages.push_back(address);
                return true;
            },
            *fs, session_bus);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override { form.reset(); }

    // A click as the user makes it: the control takes the focus first.
    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    ScriptedDialogs dialogs;
    std::vector<std::string> opened_pages;
    std::unique_ptr<MainForm> form;
    // What the window's jobs read and write; a test may replace it before SetUp.
    FileSystem* fs = &RealFileSystem();
    // Where the window tells its taskbar button's progress: no bus, unless a
    // test connects one before SetUp.
    QDBusConnection session_bus{QStringLiteral("no bus")};
};

}  // namespace tavlora::testing

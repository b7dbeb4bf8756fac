#pragma once
// The main window as the program's start-up makes it: the application object parses its
// command line and builds the frame with its document, commands, bars and views. The first
// start of this version is over (no first-run dialogs) and the new-version check is off.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/ui/GeneralSettings.h"
#include "oskavel/ui/MainFrame.h"
#include "oskavel/ui/OskavelApp.h"
#include "oskavel/ui/OskavelDetailsView.h"
#include "oskavel/ui/OskavelSplitterFrame.h"
#include "oskavel/ui/OskavelTreeView.h"
#include "platform/core/Registry.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace programwindow {

class ProgramWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        WriteGeneralInt("Shown Disclaimer", 930);
        WriteGeneralInt("Notify Version", 0);
        GetCrawlEngine().ResetBatch(true);
    }
    void TearDown() override {
        if (app) app->ExitInstance();
        app.reset();
        GetCrawlEngine().ResetBatch(true);
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    }
    // Starts the program with these arguments ("-nologo": no splash) and waits until the
    // main window is on the screen and active.
    void Start(std::vector<std::string> args = {"-nologo"}) {
        app =
            std::make_unique<COskavelApp>(COskavelApp::Options{std::move(args), folder.path().toStdString()});
        ASSERT_TRUE(app->InitInstance());
        frame = app->GetMainWnd();
        ASSERT_NE(frame, nullptr);
        QApplication::setActiveWindow(frame);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    COskavelDetailsView* Details() const { return frame->SplitterFrame()->GetDetailsView(); }
    COskavelTreeView* Tree() const { return frame->SplitterFrame()->GetTreeView(); }
    // Types text into the address box as a user does: Alt+A, then the keys.
    void TypeAddress(const std::string& text) {
        QTest::keyClick(Focused(), Qt::Key_A, Qt::AltModifier);
        EXPECT_TRUE(frame->AddressBox()->hasFocus()) << "Alt+A moves the focus to the address box";
        if (QLineEdit* edit = frame->AddressBox()->lineEdit()) edit->selectAll();
        QTest::keyClicks(Focused(), QString::fromStdString(text));
    }
    // Types the address, starts its crawl with key (Enter or Ctrl+G) and waits for its end.
    void Crawl(const std::string& url, QKeySequence key = QKeySequence(Qt::Key_Return)) {
        TypeAddress(url);
        QTest::keySequence(Focused(), key);
        ASSERT_TRUE(testsupport::WaitFor([this] { return frame->IsBusy(); }, 2000)) << "no crawl started";
        ASSERT_TRUE(testsupport::WaitFor([this] { return !frame->IsBusy(); }, 20000))
            << "the crawl never ended";
        // The commands of an idle frame come back with its next look at their rules.
        ASSERT_TRUE(testsupport::WaitFor([this] { return frame->Action(32787)->isEnabled(); }, 2000))
            << "rule " << frame->UpdateCommand(32787).enabled << " busy " << frame->IsBusy();
    }
    // The widget that has the keyboard focus, where a user's key goes.
    QWidget* Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : frame;
    }

    testsupport::ScriptedUi ui;  // a question no test expects fails it
    QTemporaryDir folder;
    std::unique_ptr<COskavelApp> app;
    CMainFrame* frame = nullptr;
};

}  // namespace programwindow

#pragma once
// The program's own main window for tests that drive it as a user does: made by
// TProgramMain, as main() makes it (the real program start, the real main window with its
// real actions, browsers and dial-up component), in an emptied program folder, shown and
// active. Keys go to the focused widget through QTest, so shortcuts pass the shortcut map
// as a user's do; dialogs of the UI services are answered by the fixture's ScriptedUi.
//
// Usage: write what the program folder should hold (Folder()), then Start(); add sites
// with AddSite; press keys with Press; read what the user sees from the widgets.
#include "platform/core/Paths.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/main/ProgramMain.h"
#include "vantrel/ui/windows/WelcomeForm.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>

namespace testsupport {

class StartedProgram : public ::testing::Test {
  public:
    // The test process's program folder and registry store (private to it, see
    // TestHome.h) are emptied before and after, so every test starts as on a new machine
    // and leaves nothing to the tests that follow; what the program fixes once per process
    // keeps pointing at them.
    void SetUp() override {
        Clean();
        Settings::ResetForTests();
    }
    void TearDown() override {
        program_.reset();
        Settings::ResetForTests();
        Clean();
    }
    static void Clean() {
        for (const std::string& folder : {Folder(), qEnvironmentVariable("REGISTRY_HOME").toStdString()}) {
            std::error_code ec;
            if (folder.empty()) continue;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                std::filesystem::remove_all(e.path(), ec);
        }
    }

    // The program folder ("Sites.dat", "Globals.dat"...).
    static std::string Folder() { return plat::ProgramFolder("vantrel"); }

    // Starts the program as main() does and shows its window. A first run's welcome is
    // cancelled, as a user pressing Cancel would.
    void Start(TProgramStart start = {}) {
        if (!start.BeforeWelcome)
            start.BeforeWelcome = [](TWelcome& w) { QTimer::singleShot(0, &w, [&w] { w.reject(); }); };
        program_.emplace(start);
        Form().show();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    TMainForm& Form() { return program_->MainForm(); }
    TProgramMain& Program() { return *program_; }
    QTreeView* Tree() { return Form().Tree(); }
    QTreeWidget* List() { return Form().List(); }

    // A site in category (the root when null) whose start page "index.html" and log exist,
    // so Browse is enabled for it.
    TSite* AddSite(const std::string& name, TTreeNode* category = nullptr) {
        TSiteList& list = Form().SiteList();
        TSite* s = list.NewSite();
        s->SetName(name);
        s->SetURL("http://127.0.0.1/" + name + "/");
        const std::string folder = Folder() + "/sites/" + name + "/";
        std::filesystem::create_directories(folder + "Vantrel");
        WriteText(folder + "index.html", "<html><body>" + name + " start page</body></html>");
        WriteText(folder + "Vantrel/Strip.log", "");
        s->SetFolder(folder);
        s->SetRootFile(folder + "index.html");
        list.AddSiteNode(category ? category : list.Tree().First(), s);
        return s;
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(plat::AtomicWriteFile(path, text));
    }

    // Clicks a node of the tree (the node is selected, as a user's click selects it).
    void ClickNode(TTreeNode* node) {
        const QModelIndex i = Form().IndexOf(node);
        Tree()->scrollTo(i);
        const QRect r = Tree()->visualRect(i);
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, r.center());
        Settle();
    }
    // Clicks the list's row of the given caption; null when there is none.
    QTreeWidgetItem* ClickRow(const QString& caption) {
        const auto rows = List()->findItems(caption, Qt::MatchExactly, 0);
        if (rows.isEmpty()) return nullptr;
        const QRect r = List()->visualItemRect(rows.front());
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
        Settle();
        return rows.front();
    }
    void DoubleClickRow(QTreeWidgetItem* row) {
        const QRect r = List()->visualItemRect(row);
        // A double click reaches a view as press, release, double click, release.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // A key on widget, given the focus first, as a user's press after clicking it.
    void Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        widget->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(widget, key, modifiers);
        Settle();
    }
    // Lets the event loop go idle a few times, as it does between a user's clicks (the
    // main window updates its commands when idle).
    static void Settle() {
        int turns = 0;
        testsupport::WaitIdleFor([&] { return ++turns > 3; });
    }

    ScriptedUi ui;
    // A scripted dial-up service for TProgramStart::RasService; it outlives the program.
    FakeRas fakeRas;

  private:
    std::optional<TProgramMain> program_;
};

}  // namespace testsupport

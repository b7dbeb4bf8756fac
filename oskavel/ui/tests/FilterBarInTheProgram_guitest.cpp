// The filter bar and the copy and paste keys in the main window as the program starts it,
// driven by key presses and clicks on the focused widget.
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/options/OptionControls.h"
#include "oskavel/ui/tests/ProgramFrame.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "tests/support/TestHttpServer.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using testsupport::HttpReply;

namespace {

const QString kUrlType = "URLs or parts of URLS";

class FilterBarInTheProgram : public programtest::ProgramFrameTest {
  protected:
    void SetUp() override {
        ProgramFrameTest::SetUp();
        WriteGeneralInt("Threads", 1);  // the site's links are read one after another
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        ProgramFrameTest::TearDown();
    }

  public:
    // A root page linking a.html, keep.html and drop.html: a.html comes first (in the page
    // and in sorted order) and slowly, so with one worker the other two wait while it is
    // read.
    void ServeSite() {
        server.On("/", HttpReply::Ok("<html><body><a href=\"a.html\">a</a> <a href=\"keep.html\">k</a> "
                                     "<a href=\"drop.html\">d</a></body></html>"));
        server.On("/a.html", HttpReply::Ok("<html><body>a</body></html>").Delay(600));
        server.On("/keep.html", HttpReply::Ok("<html><body>keep</body></html>"));
        server.On("/drop.html", HttpReply::Ok("<html><body>drop</body></html>"));
    }
    // Types the root into the address box and presses Enter.
    void Go(const std::string& path = "/") {
        Click(Frame().AddressBox());
        Press(Qt::Key_A, Qt::ControlModifier);
        Type(QString::fromStdString(server.Url(path)));
        Press(Qt::Key_Return);
        ASSERT_TRUE(Frame().IsBusy()) << "the crawl did not start";
    }
    // Crawls the site and stops it with Esc while a.html is read: keep.html and drop.html
    // are left waiting.
    void CrawlAndStop() {
        ServeSite();
        Go();
        ASSERT_TRUE(testsupport::WaitFor([&] { return requested("/a.html"); }, 5000));
        // The root selected: the details list shows its links.
        QAbstractItemView* tree = LinkTree();
        Click(tree->viewport(), Qt::LeftButton, tree->visualRect(tree->model()->index(0, 0)).center());
        Press(Qt::Key_Escape);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !Frame().IsBusy(); }, 10000));
        ASSERT_FALSE(requested("/keep.html"));
        ASSERT_EQ(Info("keep.html"), "");
    }
    bool requested(const std::string& path) const {
        for (const auto& r : server.Requests())
            if (r.Path() == path) return true;
        return false;
    }
    QAbstractItemView* LinkTree() const { return Frame().findChild<QAbstractItemView*>("LinkTree"); }
    // The "Information" column of the details list's row of the object whose label holds
    // this part of its address.
    std::string Info(const char* end) const {
        auto* list = Frame().findChild<QTreeWidget*>("DetailsList");
        if (!list) return "<no list>";
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).contains(QLatin1String(end)))
                return list->topLevelItem(i)->text(5).toStdString();
        return "<no row>";
    }
    QDialog* Dialog() const { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }
    template <class W>
    W* Control(const char* id) const {
        QDialog* dlg = Dialog();
        W* w = dlg ? dlg->findChild<W*>(id) : nullptr;
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
    // In the open URL filter dialog: the entry typed and added, then OK.
    void AddWordAndOk(const QString& word) {
        Click(Control<QLineEdit>("1047"));
        Type(word);
        Click(Control<QPushButton>("1049"));
        Click(Control<QPushButton>("IDOK"));
    }
    // Adds a URL filter excluding word under the selected filter, as a user does.
    void AddUrlFilter(const QString& word) {
        ChooseFromList(FilterBar().m_typeList, kUrlType);
        Steps({[this, word] { AddWordAndOk(word); }});
        Click(FilterBar().m_addButton);
    }
    static void SaveFilter(const std::string& name, const std::string& text) {
        const std::string key = std::string(kOskavelRegistryKey) + "\\Saved Filters";
        plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key);
        plat::Registry().SetValue(plat::HKEY_CURRENT_USER, key, name, plat::RegValue::String(text));
    }
    // The focus in the type list, as Tab puts it there.
    void FocusTypeList() {
        FilterBar().m_typeList->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::WaitFor([&] { return FilterBar().m_typeList->hasFocus(); }, 2000));
    }
    // A point of the bar between the add controls and the tree.
    QPoint BesideTheTree() const {
        const QRect tree = FilterTree()->geometry();
        return QPoint(tree.left() + 10, tree.top() - 2);
    }
    // A modal dialog that opens is noted and cancelled.
    void WatchDialogs() {
        watch = std::make_unique<QTimer>();
        QObject::connect(watch.get(), &QTimer::timeout, [this] {
            if (QDialog* d = Dialog()) {
                dialogs.push_back(d->objectName().toStdString());
                d->reject();
            }
        });
        watch->start(20);
    }

    testsupport::TestHttpServer server;
    std::unique_ptr<QTimer> watch;
    std::vector<std::string> dialogs;
};

// ---- every change of the filter tree re-filters the waiting links

struct RefilterRow {
    const char* name;
    const char* filter;  // "Last Filter" at the start
    void (*change)(FilterBarInTheProgram&);
    const char* dropInfo;  // the waiting drop.html's information text after the change
};

class Refilter : public FilterBarInTheProgram, public ::testing::WithParamInterface<RefilterRow> {};

TEST_P(Refilter, EveryChangeOfTheTreeRefiltersTheWaitingLinks) {
    const RefilterRow& row = GetParam();
    WriteGeneralString("Last Filter", row.filter);
    SaveFilter("No drop", "{9;0;1{5;1;drop}}");
    Start();
    CrawlAndStop();
    const std::string before = Info("drop.html");
    row.change(*this);
    EXPECT_NE(FilterText(), row.filter) << "the change did not happen";
    EXPECT_EQ(Info("drop.html"), row.dropInfo) << "before the change: " << before;
    EXPECT_EQ(Info("keep.html"), "");
    // The status bar counts what the next Go takes: drop.html no longer once it is filtered.
    // (A drop.html filtered from the start was never queued, so it is not to resume either.)
    EXPECT_TRUE(testsupport::WaitFor([&] { return Frame().PaneText(2) == "1 to resume"; }, 2000))
        << "the status bar shows \"" << Frame().PaneText(2) << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    FilterBar, Refilter,
    ::testing::Values(
        RefilterRow{"Add", "{9;0;1}",
                    [](FilterBarInTheProgram& r) {
                        r.ClickItem(r.FilterTree(), "Links on this server");
                        r.AddUrlFilter("drop");
                    },
                    "Filtered: URL contents."},
        RefilterRow{"Modify", "{9;0;1{5;1;zzz}}",
                    [](FilterBarInTheProgram& r) {
                        r.ClickItem(r.FilterTree(), "URLs not containing 'zzz'");
                        r.Steps({[&r] { r.AddWordAndOk("drop"); }});
                        r.Press(Qt::Key_Return);
                    },
                    "Filtered: URL contents."},
        RefilterRow{"Delete", "{9;0;1{5;1;drop}}",
                    [](FilterBarInTheProgram& r) {
                        r.ClickItem(r.FilterTree(), "URLs not containing 'drop'");
                        r.Press(Qt::Key_Delete);
                    },
                    ""},
        RefilterRow{"Paste", "{9;0;1}",
                    [](FilterBarInTheProgram& r) {
                        QGuiApplication::clipboard()->setText("{5;1;drop}");
                        r.ClickItem(r.FilterTree(), "Links on this server");
                        r.Press(Qt::Key_V, Qt::ControlModifier);
                    },
                    "Filtered: URL contents."},
        RefilterRow{"Drag", "{9;0;1}{5;1;drop}",
                    [](FilterBarInTheProgram& r) {
                        CDragTreeCtrl* tree = r.FilterTree();
                        const QPoint from =
                            tree->visualRect(r.Item(tree, "URLs not containing 'drop'")).center();
                        const QPoint to = tree->visualRect(r.Item(tree, "Links on this server")).center();
                        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, from);
                        QMouseEvent move(QEvent::MouseMove, QPointF(to),
                                         tree->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                                         Qt::LeftButton, {});
                        QApplication::sendEvent(tree->viewport(), &move);
                        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, to);
                    },
                    "Filtered: URL contents."},
        RefilterRow{"Load", "{9;0;1}",
                    [](FilterBarInTheProgram& r) {
                        QMenuBar* bar = r.Frame().menuBar();
                        QAction* filterMenu = nullptr;
                        for (QAction* a : bar->actions())
                            if (a->text() == "F&ilter") filterMenu = a;
                        ASSERT_NE(filterMenu, nullptr);
                        r.Steps({[&r] { r.ClickMenuEntry(r.OpenMenu(), "&Load"); },
                                 [&r] {
                                     auto* list = r.Dialog()->findChild<QListWidget*>("1119");
                                     ASSERT_NE(list, nullptr);
                                     r.ClickItem(list, "No drop");
                                     r.Click(r.Dialog()->findChild<QPushButton*>("IDOK"));
                                 }});
                        r.Click(bar, Qt::LeftButton, bar->actionGeometry(filterMenu).center());
                        ASSERT_TRUE(testsupport::WaitFor([&r] { return !r.StepsLeft(); }, 5000));
                    },
                    "Filtered: URL contents."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- copy and paste keys reach the focused bar or view

struct ClipKeys {
    const char* name;
    QKeyCombination copy, paste;
};

class CopyPasteKeys : public FilterBarInTheProgram, public ::testing::WithParamInterface<ClipKeys> {
  protected:
    void Keys(QKeyCombination k) { Press(k.key(), k.keyboardModifiers()); }
};

TEST_P(CopyPasteKeys, CopyAndPasteAFilterInTheFilterBar) {
    WriteGeneralString("Last Filter", "{9;0;1{6;3;1}}");
    Start();
    ClickItem(FilterTree(), "Links at a depth less than 3");
    Keys(GetParam().copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "6;3;1");
    ClickItem(FilterTree(), "All objects");
    Keys(GetParam().paste);
    EXPECT_EQ(FilterText(), "{6;3;1}{9;0;1{6;3;1}}");
    EXPECT_EQ(Shown(FilterTree()),
              (std::vector<std::string>{"All objects", "Links at a depth less than 3", "Links on this server",
                                        "Links at a depth less than 3"}));
}

TEST_P(CopyPasteKeys, CopyALineOfTheLogBar) {
    Start();
    LogLine("a line to copy");
    auto* log = Frame().LogBar()->List();
    ASSERT_TRUE(testsupport::WaitFor([&] { return log->topLevelItemCount() > 0; }, 3000));
    const QString row = log->topLevelItem(log->topLevelItemCount() - 1)->text(0);
    ASSERT_TRUE(row.endsWith("a line to copy")) << row.toStdString();
    ClickItem(log, row);
    Keys(GetParam().copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row);
}

TEST_P(CopyPasteKeys, CopyAndPasteInTheAddressBox) {
    Start();
    Click(Frame().AddressBox());
    Type("http://copied.example/");
    Press(Qt::Key_A, Qt::ControlModifier);
    Keys(GetParam().copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://copied.example/");
    QGuiApplication::clipboard()->setText("http://pasted.example/");
    Press(Qt::Key_A, Qt::ControlModifier);
    Keys(GetParam().paste);
    EXPECT_EQ(Frame().AddressBox()->currentText(), "http://pasted.example/");
}

INSTANTIATE_TEST_SUITE_P(Frame, CopyPasteKeys,
                         ::testing::Values(ClipKeys{"CtrlCCtrlV", Qt::ControlModifier | Qt::Key_C,
                                                    Qt::ControlModifier | Qt::Key_V},
                                           ClipKeys{"CtrlInsertShiftInsert",
                                                    Qt::ControlModifier | Qt::Key_Insert,
                                                    Qt::ShiftModifier | Qt::Key_Insert}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the tree changes only while no crawl runs

struct BusyRow {
    const char* name;
    void (*change)(FilterBarInTheProgram&);
};

class WhileACrawlRuns : public FilterBarInTheProgram, public ::testing::WithParamInterface<BusyRow> {};

TEST_P(WhileACrawlRuns, NoPathChangesTheFilterTree) {
    WriteGeneralString("Last Filter", "{9;0;1}");
    // The root page comes slowly, so the crawl runs while the user tries.
    server.On("/", HttpReply::Ok(std::string(4000, ' ') + "<html></html>").Slow(40, 50));
    Start();
    ClickItem(FilterTree(), "Links on this server");
    QGuiApplication::clipboard()->setText("{5;1;cgi}");
    Go();
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_FALSE(FilterTree()->isEnabled());
    EXPECT_FALSE(FilterBar().m_addButton->isEnabled());
    WatchDialogs();
    GetParam().change(*this);
    EXPECT_TRUE(Frame().IsBusy());
    EXPECT_EQ(FilterText(), "{9;0;1}");
    EXPECT_TRUE(dialogs.empty()) << dialogs.front();
    EXPECT_EQ(Shown(FilterTree()), (std::vector<std::string>{"All objects", "Links on this server"}));
}

INSTANTIATE_TEST_SUITE_P(
    FilterBar, WhileACrawlRuns,
    ::testing::Values(
        BusyRow{"EnterInTheTypeList",
                [](FilterBarInTheProgram& t) {
                    t.FocusTypeList();
                    t.Press(Qt::Key_Return);
                }},
        BusyRow{"DeleteInTheTypeList",
                [](FilterBarInTheProgram& t) {
                    t.FocusTypeList();
                    t.Press(Qt::Key_Delete);
                }},
        BusyRow{"PasteInTheTypeList",
                [](FilterBarInTheProgram& t) {
                    t.FocusTypeList();
                    t.Press(Qt::Key_V, Qt::ControlModifier);
                }},
        BusyRow{"MenuOfTheGreyedTree",
                [](FilterBarInTheProgram& t) {
                    std::vector<std::string> entries;
                    t.Steps({[&] {
                        entries = t.MenuEntries(t.OpenMenu());
                        t.ClickMenuEntry(t.OpenMenu(), "&Delete");
                    }});
                    t.ClickItem(t.FilterTree(), "Links on this server", Qt::RightButton);
                    EXPECT_EQ(entries, (std::vector<std::string>{"-&Add", "-&Modify", "-&Delete"}));
                }},
        BusyRow{"MenuBesideTheTree",
                [](FilterBarInTheProgram& t) {
                    std::vector<std::string> entries;
                    t.Steps({[&] {
                        entries = t.MenuEntries(t.OpenMenu());
                        t.ClickMenuEntry(t.OpenMenu(), "&Add");
                    }});
                    t.Click(&t.FilterBar(), Qt::RightButton, t.BesideTheTree());
                    EXPECT_EQ(entries, (std::vector<std::string>{"-&Add", "-&Modify", "-&Delete"}));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the pop-up menu sends the main window's commands

TEST_F(FilterBarInTheProgram, ContextMenuSendsTheMainWindowsCommands) {
    WriteGeneralString("Last Filter", "{9;0;1{6;3;1}}");
    Start();
    // Beside the tree, with nothing selected: the window's rules leave only Add.
    std::vector<std::string> entries;
    Steps({[&] {
        entries = MenuEntries(OpenMenu());
        OpenMenu()->close();
    }});
    Click(&FilterBar(), Qt::RightButton, BesideTheTree());
    EXPECT_EQ(entries, (std::vector<std::string>{"&Add", "-&Modify", "-&Delete"}));

    // On an item: it is selected first, and Delete deletes it.
    Steps({[&] {
        entries = MenuEntries(OpenMenu());
        ClickMenuEntry(OpenMenu(), "&Delete");
    }});
    ClickItem(FilterTree(), "Links at a depth less than 3", Qt::RightButton);
    EXPECT_EQ(entries, (std::vector<std::string>{"&Add", "&Modify", "&Delete"}));
    EXPECT_EQ(FilterText(), "{9;0;1}");
    EXPECT_EQ(Shown(FilterTree()), (std::vector<std::string>{"All objects", "Links on this server"}));
}

TEST_F(FilterBarInTheProgram, AddUnderTheSelectionOrTheRootAndCancelAddsNothing) {
    WriteGeneralString("Last Filter", "{9;0;1}");
    Start();
    ChooseFromList(FilterBar().m_typeList, "HTML / Binary file");
    Steps({[this] { Click(Control<QPushButton>("IDCANCEL")); }});
    Click(FilterBar().m_addButton);
    EXPECT_EQ(FilterText(), "{9;0;1}");

    // Nothing selected: under the root.
    Steps({[this] {
        Click(Control<QRadioButton>("1109"));
        Click(Control<QPushButton>("IDOK"));
    }});
    Click(FilterBar().m_addButton);
    EXPECT_EQ(FilterText(), "{3;0}{9;0;1}");

    // Enter outside the tree adds under the selected filter.
    ClickItem(FilterTree(), "Links on this server");
    ChooseFromList(FilterBar().m_typeList, "HTML / Binary file");
    Steps({[this] { Click(Control<QPushButton>("IDOK")); }});
    Press(Qt::Key_Return);
    EXPECT_EQ(FilterText(), "{3;0}{9;0;1{3;1}}");
    EXPECT_EQ(Shown(FilterTree()), (std::vector<std::string>{"All objects", "Binary objects",
                                                             "Links on this server", "HTML pages"}));
}

// ---- a dropped entry is checked as a typed one

TEST_F(FilterBarInTheProgram, ADroppedAddressThatCannotBeStoredIsRefusedWithTheTypedEntrysMessage) {
    WriteGeneralString("Last Filter", "{9;0;1}");
    Start();
    ui.AnswerBox(plat::IDOK);
    ChooseFromList(FilterBar().m_typeList, kUrlType);
    Steps({[this] {
        auto* list = Control<CUrlDropList>("1046");
        QMimeData data;
        data.setText("http://a.example/x,y");
        const QPoint at = list->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        EXPECT_EQ(list->count(), 0);
        AddWordAndOk("cgi");
    }});
    Click(FilterBar().m_addButton);
    const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "An entry cannot contain \",\", \"{\" or \"}\".");
    EXPECT_EQ(FilterText(), "{9;0;1}{5;1;cgi}");
}

// ---- a refresh keeps what the user collapsed

TEST_F(FilterBarInTheProgram, RefreshKeepsTheItemsTheUserCollapsed) {
    WriteGeneralString("Last Filter", "{9;0;1{6;3;1}}{3;1}");
    Start();
    EXPECT_EQ(Shown(FilterTree()),
              (std::vector<std::string>{"All objects", "HTML pages", "Links on this server",
                                        "Links at a depth less than 3"}));
    ClickItem(FilterTree(), "Links on this server");
    Press(Qt::Key_Left);
    ClickItem(FilterTree(), "HTML pages");
    Press(Qt::Key_Delete);
    EXPECT_EQ(FilterText(), "{9;0;1{6;3;1}}");
    EXPECT_EQ(Shown(FilterTree()), (std::vector<std::string>{"All objects", "Links on this server"}));
}

// ---- copy and paste of filters, by the keys of the focused tree
//
// Kept on purpose: a paste always adds what was copied under the selected filter and never
// hands the text before the first brace to that filter's own reader. A copied root has no such
// text (a size filter would be reset to 0 bytes, an object-type filter switched to binary) and
// a copied filter's text starts with its own type number, which another filter's reader would
// misread; a user pasting expects the copy to appear under the selection, the selection
// itself unchanged ("RootOntoFilterKeepsItsSettings", "OwnTextOntoOtherTypeAddsIt").

struct ClipRow {
    const char* name;
    const char* source;      // "Last Filter" at the start
    const char* copied;      // the filter copied (null: the clipboard holds text)
    const char* text;        // the clipboard's text when nothing is copied
    const char* target;      // the tree pasted into
    const char* pastedOnto;  // the filter selected for the paste (null: none)
    const char* clipboard;   // expected clipboard text
    const char* result;      // expected target tree
};

class ClipboardTest : public FilterBarInTheProgram, public ::testing::WithParamInterface<ClipRow> {};

TEST_P(ClipboardTest, CopyThenPasteAlwaysAdds) {
    const ClipRow& row = GetParam();
    WriteGeneralString("Last Filter", row.source);
    SaveFilter("target", row.target);
    Start();
    QGuiApplication::clipboard()->setText(row.text ? row.text : "");
    // A click below the items focuses the tree and selects nothing.
    const QPoint below(5, FilterTree()->viewport()->height() - 3);
    if (row.copied)
        ClickItem(FilterTree(), row.copied);
    else
        Click(FilterTree()->viewport(), Qt::LeftButton, below);
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.clipboard);

    // The tree pasted into comes as a loaded saved filter would.
    ASSERT_TRUE(GetCrawlEngine().LoadSavedFilter("target"));
    FilterBar().ShowNewTree();
    if (std::string(row.clipboard).size() > 300) ui.AnswerBox(plat::IDOK);
    if (row.pastedOnto)
        ClickItem(FilterTree(), row.pastedOnto);
    else
        Click(FilterTree()->viewport(), Qt::LeftButton, below);
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FilterText(), row.result);
}

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{3;1";
    return text + std::string(depth, '}');
}
const std::string kTooDeep = Nested(100);

INSTANTIATE_TEST_SUITE_P(
    FilterBar, ClipboardTest,
    ::testing::Values(
        ClipRow{"RootOntoRoot", "{5;1;cgi}{6;3;1}", "All objects", nullptr, "{9;0;1}", "All objects",
                "{6;3;1}{5;1;cgi}", "{6;3;1}{9;0;1}{5;1;cgi}"},
        ClipRow{"FilterWithChildOntoFilter", "{5;1;cgi{3;1}}", "URLs not containing 'cgi'", nullptr,
                "{9;0;1}", "Links on this server", "5;1;cgi{3;1}", "{9;0;1{5;1;cgi{3;1}}}"},
        ClipRow{"RootOntoFilterKeepsItsSettings", "{3;0}", "All objects", nullptr, "{6;3;1}",
                "Links at a depth less than 3", "{3;0}", "{6;3;1{3;0}}"},
        ClipRow{"OwnTextOntoOtherTypeAddsIt", "{6;2;0}", "Links at a depth greater than 2", nullptr,
                "{9;0;1}", "Links on this server", "6;2;0", "{9;0;1{6;2;0}}"},
        ClipRow{"NoSelectionNoCopy", "{3;0}", nullptr, "kept", "{9;0;1}", nullptr, "kept", "{9;0;1}"},
        ClipRow{"NoSelectionNoPaste", "{3;0}", "All objects", nullptr, "{9;0;1}", nullptr, "{3;0}",
                "{9;0;1}"},
        ClipRow{"PlainTextAddsNothing", "{3;0}", nullptr, "hello", "{9;0;1}", "All objects", "hello",
                "{9;0;1}"},
        ClipRow{"EmptyClipboard", "{3;0}", nullptr, "", "{9;0;1}", "All objects", "", "{9;0;1}"},
        ClipRow{"TooDeepIsRefused", "{3;0}", nullptr, kTooDeep.c_str(), "{9;0;1}", "All objects",
                kTooDeep.c_str(), "{9;0;1}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the filter dialogs and pickers as the program opens them

// A type list left with nothing ticked is taken over on OK: the filter then holds no type.
TEST_F(FilterBarInTheProgram, MimeTypeDialogTakesAnEmptyList) {
    WriteGeneralString("Last Filter", "{4;text/html}");
    Start();
    ClickItem(FilterTree(), "Objects of type text/html");
    bool okEnabled = false;
    Steps({[&] {
        auto* types = Control<CFileTypeCheckList>("1000");
        ASSERT_NE(types, nullptr);
        // The ticked type selected with a click on its name, and Space takes its tick away.
        for (int i = 0; i < types->count(); ++i)
            if (types->item(i)->checkState() == Qt::Checked) {
                types->scrollToItem(types->item(i));
                Click(types->viewport(), Qt::LeftButton, types->visualItemRect(types->item(i)).center());
                QTest::keyClick(types, Qt::Key_Space);
            }
        for (int i = 0; i < types->count(); ++i) EXPECT_NE(types->item(i)->checkState(), Qt::Checked);
        auto* ok = Control<QPushButton>("IDOK");
        okEnabled = ok->isEnabled();
        if (okEnabled)
            Click(ok);
        else
            Dialog()->reject();  // the test goes on to fail instead of waiting
    }});
    Press(Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !StepsLeft() && !Dialog(); }, 5000));
    EXPECT_TRUE(okEnabled) << "OK is disabled while nothing is ticked";
    EXPECT_EQ(FilterText(), "{4;}");
    EXPECT_EQ(Shown(FilterTree()), (std::vector<std::string>{"All objects", "Objects of type "}));
}

// The export and import pickers start on the desktop when no file was used before, also for a
// new user whose desktop folder does not exist yet.
TEST_F(FilterBarInTheProgram, FilterFilePickersStartOnTheDesktop) {
    SaveFilter("kept", "{3;1}");
    Start();
    const QString desktop =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // The program's own pickers, not the test's scripted answers.
    plat::QtUiServices pickers;
    plat::UiServices* scripted = plat::SetUiServices(&pickers);
    QMenuBar* bar = Frame().menuBar();
    QAction* filterMenu = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == "F&ilter") filterMenu = a;
    ASSERT_NE(filterMenu, nullptr);
    for (const QString entry : {QString("E&xport..."), QString("I&mport...")}) {
        QString shown = "<no picker>";
        Steps({[&] { ClickMenuEntry(OpenMenu(), entry); },
               [&] {
                   auto* picker = qobject_cast<QFileDialog*>(Dialog());
                   ASSERT_NE(picker, nullptr);
                   shown = QDir::cleanPath(picker->directory().absolutePath());
                   picker->reject();
               }});
        Click(bar, Qt::LeftButton, bar->actionGeometry(filterMenu).center());
        ASSERT_TRUE(testsupport::WaitFor([&] { return !StepsLeft() && !Dialog(); }, 5000));
        EXPECT_EQ(shown.toStdString(), desktop.toStdString()) << entry.toStdString();
    }
    plat::SetUiServices(scripted);
    EXPECT_EQ(ReadGeneralString("Last Filter Export"), "");
}

}  // namespace

namespace {

// Each filter dialog, opened with Enter on its filter, is wide enough for its whole caption
// in a bold title type, with room for the title bar's icon and buttons.
struct CaptionRow {
    const char* name;
    const char* filter;  // "Last Filter": the one filter whose dialog opens
};
class FilterDialogCaptions : public FilterBarInTheProgram,
                             public ::testing::WithParamInterface<CaptionRow> {};

TEST_P(FilterDialogCaptions, FitTheirDialogs) {
    WriteGeneralString("Last Filter", GetParam().filter);
    Start();
    const std::vector<std::string> shown = Shown(FilterTree());
    ASSERT_EQ(shown.size(), 2u);
    ClickItem(FilterTree(), QString::fromStdString(shown[1]));
    QString title;
    int width = 0, needed = 0;
    Steps({[&] {
        QDialog* dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        QFont bold = dialog->font();
        bold.setBold(true);
        needed = QFontMetrics(bold).horizontalAdvance(title) + 100;
        width = dialog->width();
        dialog->reject();
    }});
    Press(Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !StepsLeft() && !Dialog(); }, 5000));
    EXPECT_FALSE(title.isEmpty());
    EXPECT_GE(width, needed) << title.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Program, FilterDialogCaptions,
    ::testing::Values(CaptionRow{"Size", "{1;1,51200}"}, CaptionRow{"Date", "{2;0,36951.000000}"},
                      CaptionRow{"Kind", "{3;1}"}, CaptionRow{"MimeType", "{4;text/html}"},
                      CaptionRow{"Url", "{5;1;cgi-bin}"}, CaptionRow{"Depth", "{6;2;1}"},
                      CaptionRow{"Time", "{7;20}"}, CaptionRow{"Extension", "{8;0;.jpg}"},
                      CaptionRow{"Servers", "{9;2;1}"}, CaptionRow{"Age", "{10;7}"},
                      CaptionRow{"Keyword", "{11;0;word;0}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

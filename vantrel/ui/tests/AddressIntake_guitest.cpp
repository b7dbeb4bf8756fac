/*
 * Checks how addresses reach the program from outside, by drag and drop and from the clipboard, up
 * to the site wizard. The first part feeds TDropURLTarget with made-up drag data. The second runs
 * a real main window: a drop or a copy only leaves a pending address, and the question or the
 * wizard follows later from the idle handler. The tests therefore prepare the answers and a
 * WhenWizardOpens helper first, cause the event, and then call RunIdle to let the event loop get
 * there.
 */
#include "vantrel/ui/intake/AddressIntake.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/site/SiteWizard.h"

#include "platform/ui/core/IdleEvent.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

using testsupport::UiCall;

// Runs the event loop with its idle passes for ms.
void RunIdle(int ms) {
    QElapsedTimer clock;
    clock.start();
    // Works in short loops of about 5 ms, so that the event queue runs empty again and again and
    // idle passes can happen. The time is a lower bound: the last loop may run past it.
    while (clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Runs step once the site wizard is the open modal window (it opens from the idle
// handler, at a moment the test does not choose), then cancels it if still open.
class WhenWizardOpens : public QObject {
  public:
    explicit WhenWizardOpens(std::function<void(TSiteWizardForm&)> step) : step_(std::move(step)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // The cast gives null both when no modal window is open and when another kind is, and
            // the timer then simply tries again.
            auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
            if (!w) return;
            // Must stop before the step runs. A step may run the event loop itself, and the timer
            // would then start the same step again inside it.
            timer_.stop();
            ++opened;
            step_(*w);
            // A step that finished the wizard has hidden it already; closing it here is for steps
            // that only look, as its modal loop would otherwise not end.
            if (w->isVisible()) w->done(QDialog::Rejected);
        });
        timer_.start();
    }
    // Ends as 0 or 1, since the timer is not started again after the first hit.
    int opened = 0;

  private:
    std::function<void(TSiteWizardForm&)> step_;
    QTimer timer_;
};

QByteArray MozUrl(const QString& text) {
    // The text/x-moz-url format holds UTF-16 text, the address and then the title on a second
    // line. size() counts 16-bit units, hence two bytes for each.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// --- what a drop delivers ---------------------------------------------------------------------

struct DropRow {
    const char* name;
    // Gets the folder as an argument because the rows are made without a fixture, whose temporary
    // folder differs from test to test.
    std::function<void(QMimeData&, const QString& dir)> fill;
    bool accepted;
    const char* url;
    const char* title;
};

class DroppedData : public ::testing::TestWithParam<DropRow> {
  protected:
    void SetUp() override {
        testfiles::Write(dir.filePath("News Site.url").toStdString(),
                         "[InternetShortcut]\r\nURL=http://news.example/\r\n");
        testfiles::Write(dir.filePath("Link.desktop").toStdString(),
                         "[Desktop Entry]\nType=Link\nURL=http://link.example/\n");
        testfiles::Write(dir.filePath("page.html").toStdString(), "<html></html>");
    }
    QTemporaryDir dir;
};

TEST_P(DroppedData, GivesTheAddressAndTitleOfTheFirstUsableForm) {
    const DropRow& row = GetParam();
    QMimeData data;
    row.fill(data, dir.path());
    TDropURLTarget target;
    // Stale content put in on purpose: a refused drop must leave both strings empty, not those of
    // an earlier drop.
    target.URL = "left over";
    EXPECT_EQ(target.GetURLData(data), row.accepted);
    EXPECT_EQ(target.URL, row.url);
    EXPECT_EQ(target.Title, row.title);
}

auto File(const char* name) {
    return [name](QMimeData& d, const QString& dir) { d.setUrls({QUrl::fromLocalFile(dir + "/" + name)}); };
}

// Where the data carries no title, the address stands in for it; for a shortcut file the title is
// the file name without its extension.
INSTANTIATE_TEST_SUITE_P(
    Rows, DroppedData,
    ::testing::Values(
        DropRow{"LinkWithTitle",
                [](QMimeData& d, const QString&) {
                    // Two forms with different addresses, so the result shows that the one with a
                    // title is preferred to the plain list.
                    d.setData("text/x-moz-url", MozUrl("http://a.example/p\nA Page"));
                    d.setUrls({QUrl("http://other.example/")});
                },
                true, "http://a.example/p", "A Page"},
        DropRow{"UriListOnly", [](QMimeData& d, const QString&) { d.setUrls({QUrl("http://a.example/")}); },
                true, "http://a.example/", "http://a.example/"},
        DropRow{"ShortcutFileTitleWithoutExtension", File("News Site.url"), true, "http://news.example/",
                "News Site"},
        DropRow{"DesktopLinkFile", File("Link.desktop"), true, "http://link.example/", "Link"},
        DropRow{"OtherFileRefused", File("page.html"), false, "", ""},
        DropRow{"MissingShortcutRefused", File("gone.url"), false, "", ""},
        DropRow{"PlainTextTrimmed", [](QMimeData& d, const QString&) { d.setText(" http://a.example/ \n"); },
                true, "http://a.example/", "http://a.example/"},
        DropRow{"TwoLinesOfTextRefused", [](QMimeData& d, const QString&) { d.setText("http://a\nb"); },
                false, "", ""},
        DropRow{"EmptyTextRefused", [](QMimeData& d, const QString&) { d.setText(""); }, false, "", ""},
        DropRow{"NothingUsable", [](QMimeData& d, const QString&) { d.setData("image/png", "x"); }, false, "",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DropTarget, OffersOnlyDataThatMayHoldAnAddress) {
    QMimeData none, text, link;
    none.setData("image/png", "x");
    // The text "x" is no address, yet it must be offered: this check goes by the kind of data, and
    // GetURLData looks at the content later.
    text.setText("x");
    link.setData("text/x-moz-url", MozUrl("http://a.example/"));
    EXPECT_FALSE(TDropURLTarget::HasURLData(none));
    EXPECT_TRUE(TDropURLTarget::HasURLData(text));
    EXPECT_TRUE(TDropURLTarget::HasURLData(link));
}

// --- the main window's intake ------------------------------------------------------------------

class Intake : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings::ResetForTests();
        Settings::DefaultRoot = folder + "/Sites";
        // The clipboard outlives a test, and an address left there would be offered by the next
        // window.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        // The window goes first, while the settings it was made with are still in force.
        form.reset();
        Settings::ResetForTests();
    }
    // Kept out of SetUp so that a test can change settings and fill the clipboard before the
    // window exists.
    void Make() {
        TMainForm::TOptions o;
        o.Folder = folder;
        o.CreateNews = false;
        form = std::make_unique<TMainForm>(o);
        form->show();
        // The clipboard question waits for the main window to be active, so showing it is not
        // enough.
        QApplication::setActiveWindow(form.get());
    }
    TTreeNode* Category(const char* name) const {
        // Looks only at the direct children of the tree's first node and gives null when no text
        // matches.
        for (TTreeNode* n = form->SiteList().Tree().First()->FirstChild(); n; n = n->NextSibling())
            if (n->Text() == name) return n;
        return nullptr;
    }
    // Drags the data from outside the program over widget and drops it at point.
    static void Drop(QWidget* widget, QPoint point, const QString& url) {
        QMimeData data;
        data.setUrls({QUrl(url)});
        const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
        // Enter, move and drop are sent in the order of a real drag. sendEvent returns after the
        // event is handled, so the data can live on this function's stack.
        QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        QDropEvent drop(QPointF(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // Finishes the wizard with the site kept idle (not started).
    static void Finish(TSiteWizardForm& w) {
        w.Name->setText("Dropped");
        // Keeps the new site from being started, so the test downloads nothing.
        w.StripNo->setChecked(true);
        w.FinishClick();
    }

    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    // Made from dir, which must therefore stay declared above it.
    std::string folder = dir.path().toStdString();
    std::unique_ptr<TMainForm> form;
};

TEST_F(Intake, ALinkDroppedOnACategoryOpensTheWizardUnderItAndExpandsItOnTheWay) {
    Make();
    TTreeNode* kids = Category("Kids");
    ASSERT_NE(kids, nullptr);
    // The category needs a child, as a node without children cannot be shown expanded.
    form->SiteList().AddCategoryNode(kids, "Games");
    QTreeView* tree = form->Tree();
    tree->collapse(form->IndexOf(kids));
    // Taken after the collapse, so that the point fits the rows as they are at the time of the
    // drop.
    const QPoint at = tree->visualRect(form->IndexOf(kids)).center();

    std::string shownAddress;
    std::int64_t idleWhileOpen = 0;
    WhenWizardOpens wizard([&](TSiteWizardForm& w) {
        shownAddress = w.URL->text().toStdString();
        // Running downloads are polled from the idle event: it must go on while the wizard is open.
        const std::int64_t before = plat::IdleEvent::Instance().FireCount();
        // Runs inside the wizard's own modal loop, which is the situation under test.
        RunIdle(30);
        idleWhileOpen = plat::IdleEvent::Instance().FireCount() - before;
        Finish(w);
    });
    Drop(tree->viewport(), at, "HTTP://kids.example/start.html");
    // Checked before any idle time has passed: the drag expands the node, while the wizard opens
    // later.
    EXPECT_TRUE(tree->isExpanded(form->IndexOf(kids)));
    RunIdle(200);

    EXPECT_EQ(wizard.opened, 1);
    EXPECT_GT(idleWhileOpen, 0);
    // The scheme is dropped although it was written in capitals.
    EXPECT_EQ(shownAddress, "kids.example/start.html");
    ASSERT_EQ(form->SiteList().Count(), 1);
    TSite* site = form->SiteList().GetSite(0);
    EXPECT_EQ(form->SiteList().FindNodeByData(site)->Parent(), kids);
    EXPECT_EQ(form->Intake().PendingDroppedAddress(), "");
}

TEST_F(Intake, ALinkDroppedBesideTheTreeGoesUnderTheFirstNode) {
    Make();
    WhenWizardOpens wizard(Finish);
    // The list beside the tree has no category under the pointer, so the site falls back to the
    // tree's first node.
    QWidget* list = form->List()->viewport();
    Drop(list, list->rect().center(), "http://list.example/");
    RunIdle(200);
    ASSERT_EQ(wizard.opened, 1);
    ASSERT_EQ(form->SiteList().Count(), 1);
    TTreeNode* node = form->SiteList().FindNodeByData(form->SiteList().GetSite(0));
    EXPECT_EQ(node->Parent(), form->SiteList().Tree().First());
}

TEST_F(Intake, AnAddressOnTheClipboardAtStartIsOfferedOnceTheWindowIsIdleAndActive) {
    Settings::Clipboard = true;
    // The second line must not become part of the address.
    QGuiApplication::clipboard()->setText("HTTP://copied.example/a\r\nnotes");
    ui.Answer(plat::mrNo);
    Make();
    // Pending as soon as the window is made, but not asked about until idle time has passed.
    EXPECT_EQ(form->Intake().PendingClipboardAddress(), "copied.example/a");
    RunIdle(100);
    const auto asked = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Would you like to add the site 'copied.example/a' to Vantrels site list?");
    EXPECT_EQ(asked[0].type, plat::mtConfirmation);
    EXPECT_EQ(asked[0].buttons, (plat::TMsgDlgButtons{plat::mbYes, plat::mbNo}));
    EXPECT_EQ(form->SiteList().Count(), 0);

    // A later copy is offered too; Yes opens the wizard with it.
    ui.Answer(plat::mrYes);
    std::string shownAddress;
    // The step only reads the address, so the helper cancels the wizard and no site is added.
    WhenWizardOpens wizard([&](TSiteWizardForm& w) { shownAddress = w.URL->text().toStdString(); });
    QGuiApplication::clipboard()->setText("www.second.example");
    RunIdle(200);
    EXPECT_EQ(wizard.opened, 1);
    EXPECT_EQ(shownAddress, "www.second.example");
    EXPECT_EQ(form->SiteList().Count(), 0);  // cancelled
}

TEST_F(Intake, ACopiedAddressWaitsWhileTheWindowIsNotActiveAndNothingIsHeardWithListeningOff) {
    Settings::Clipboard = true;
    Make();
    auto* other = new QWidget;
    std::unique_ptr<QWidget> owner(other);
    other->show();
    // Takes the activation away from the main window, so a copied address is noted but not yet
    // asked about.
    QApplication::setActiveWindow(other);
    QGuiApplication::clipboard()->setText("http://waiting.example/");
    RunIdle(50);
    EXPECT_TRUE(ui.CallsOf(UiCall::MessageDlg).empty());
    EXPECT_EQ(form->Intake().PendingClipboardAddress(), "waiting.example/");

    form->Intake().SetListening(false);
    QGuiApplication::clipboard()->setText("http://unheard.example/");
    // With listening off the new copy is ignored, and the address noted before stays pending.
    EXPECT_EQ(form->Intake().PendingClipboardAddress(), "waiting.example/");
    ui.Answer(plat::mrNo);
    QApplication::setActiveWindow(form.get());
    RunIdle(50);
    // One question in all: the waiting address is asked about once the window is active, the
    // unheard one is not.
    ASSERT_EQ(ui.CallsOf(UiCall::MessageDlg).size(), 1u);
}

}  // namespace

/*
 * Checks the browser page, that is TBrowser with its address box, buttons and status bar, over
 * three kinds of view. Over the null view, which only records calls, the tests check history,
 * events and buttons. Over the text view and, where it is built in, the web engine view, they load
 * real pages and check that pictures and styles of a copy appear and that the network is not
 * reached. Loopback servers stand for the network and count requests; ScriptedUi records what is
 * handed to the desktop and answers the input boxes.
 */
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/browser/ReturnComboBox.h"

#include "tests/support/EventLoop.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/run/SiteRun.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#ifdef VANTREL_WEBENGINE
#include <QPrintDialog>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#endif

#include <unistd.h>
#include <cstdlib>
#include <stdexcept>

namespace {

using testsupport::UiCall;

// A page with a picture (37 x 23) and a style sheet (its paragraph rgb(10, 20, 30)) in
// folders of their own, and a picture on another server, copied from a loopback server
// by a real site run: what a user opens in the browser page.
struct CopiedPage {
    CopiedPage() {
        // An odd size that no placeholder is likely to have, so finding 37 x 23 later proves that
        // this very picture was loaded.
        QImage pic(37, 23, QImage::Format_RGB32);
        pic.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer writes the PNG into the byte array and must be open for that before the save.
        buffer.open(QIODevice::WriteOnly);
        pic.save(&buffer, "PNG");
        // Answers whatever is asked, so a stray request would succeed and show in the request
        // count.
        remote.OnAny([](const testsupport::HttpRequest&) { return testsupport::HttpReply::Ok("far"); });
        site.On("/",
                testsupport::HttpReply::Ok(
                    "<html><head><title>Copy</title><link rel=\"stylesheet\" href=\"style/s.css\"></head>"
                    "<body><p id=\"x\" class=\"special\">styled</p><img id=\"pic\" src=\"pics/p.png\">"
                    "<img src=\"" +
                    remote.Url("/far.png") + "\"></body></html>"));
        // The colour #0a141e is 10, 20, 30 in decimal, the value the tests look for.
        site.On("/style/s.css", testsupport::HttpReply::Ok("p.special { color: #0a141e; }", "text/css"));
        site.On("/pics/p.png", testsupport::HttpReply::Ok(png.toStdString(), "image/png"));
        folder = dir.path().toStdString() + "/copy/";
        siterun::TOptions o;
        o.Url = site.Url("/");
        o.Folder = folder;
        o.Paralel = 1;
        // SUITE_SOURCE_DIR must be set in the environment, since its value goes straight into a
        // string.
        o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
        // Runs to its end inside the constructor, so the copy is complete on disk when a test gets
        // this object.
        result = siterun::Run(o);
    }
    std::string StartPage() const { return result.StartPage; }
    std::string Report() const { return folder + "Vantrel/whatsnew.html"; }

    testsupport::TestHttpServer site, remote;
    QTemporaryDir dir;
    std::string folder;
    siterun::TResult result;
};

// The text view's loaded picture of name and the colour of the text "styled".
QSize TextViewPicture(QTextBrowser& view, const QString& name) {
    // Asking the document makes it load the picture through the view if it has not done so yet,
    // and the answer may be an image or a pixmap.
    const QVariant v = view.document()->resource(QTextDocument::ImageResource, QUrl(name));
    if (v.canConvert<QImage>()) return v.value<QImage>().size();
    if (v.canConvert<QPixmap>()) return v.value<QPixmap>().size();
    // An invalid size, which equals no real picture's, when nothing was loaded.
    return {};
}
// Looks through the document block by block and gives an invalid colour when the text is not
// found.
QColor TextViewColourOf(QTextBrowser& view, const QString& text) {
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        const qsizetype at = b.text().indexOf(text);
        if (at < 0) continue;
        QTextCursor c(view.document());
        // For a block that starts at 10 with the text at 4, the cursor goes to 15 and reports on
        // the character at 14, the first of the match.
        c.setPosition(b.position() + int(at) + 1);  // the format of the character before
        return c.charFormat().foreground().color();
    }
    return {};
}

// A browser page over the null view, with its box, buttons and status bar bound.
class BrowserPage : public ::testing::Test {
  protected:
    // An empty factory means that this form of the view is not offered. With newer set the null
    // view fills the first place, otherwise the second, so one fixture serves both cases.
    explicit BrowserPage(bool newer = true)
        : browser(&panel, newer ? Null(true) : TBrowserFactory{}, newer ? TBrowserFactory{} : Null(false)) {
        browser.ShellFallback = true;
        browser.SetAddressBox(&box);
        browser.SetStatusBar(&bar);
        // All are enabled before they are bound, so a button found disabled later was disabled by
        // the browser.
        for (auto* b : {&back, &forward, &home, &refresh, &search, &stop, &print}) b->setEnabled(true);
        browser.SetBackButton(&back);
        browser.SetForwardButton(&forward);
        browser.SetHomeButton(&home);
        browser.SetRefreshButton(&refresh);
        browser.SetSearchButton(&search);
        browser.SetStopButton(&stop);
        browser.SetPrintButton(&print);
    }
    static TBrowserFactory Null(bool newer) {
        return [newer](QWidget*) { return std::make_unique<TNullBrowserControl>(newer); };
    }
    // The cast holds because this fixture supplies no other kind of view.
    TNullBrowserControl& View() { return static_cast<TNullBrowserControl&>(*browser.Control()); }
    QStringList History() const {
        QStringList out;
        for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
        return out;
    }

    testsupport::ScriptedUi ui;
    QWidget panel;
    TReturnComboBox box;
    QStatusBar bar;
    QToolButton back, forward, home, refresh, search, stop, print;
    // Declared last and so destroyed first, while the panel, box, bar and buttons it was given
    // still exist.
    TBrowser browser;
};

struct HistoryRow {
    const char* name;
    std::vector<const char*> visited;
    QStringList history;  // newest first
};
class BrowserHistory : public BrowserPage, public ::testing::WithParamInterface<HistoryRow> {};

TEST_P(BrowserHistory, OneEntryPerAddressNewestFirst) {
    for (const char* a : GetParam().visited) browser.Navigate(a);
    EXPECT_EQ(History(), GetParam().history);
    // A repeated address adds no second entry to the history, but the view is still told to load
    // it again.
    EXPECT_EQ(View().Calls.size(), GetParam().visited.size());
}

// Web addresses are compared without regard to case, and the newest spelling replaces the older
// one. File addresses and plain paths are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserHistory,
    ::testing::Values(
        HistoryRow{"SameTwice", {"http://h/a", "http://h/a"}, {"http://h/a"}},
        HistoryRow{"NewestFirst", {"http://h/a", "http://h/b", "http://h/a"}, {"http://h/a", "http://h/b"}},
        HistoryRow{"WebCaseOnlyReplaces", {"http://H/Page", "http://h/page"}, {"http://h/page"}},
        // Local files that differ in case are different files here.
        HistoryRow{"FileAddressCaseKept",
                   {"file:///s/Index.html", "file:///s/index.html"},
                   {"file:///s/index.html", "file:///s/Index.html"}},
        HistoryRow{"LocalPathCaseKept", {"/s/A.html", "/s/a.html"}, {"/s/a.html", "/s/A.html"}},
        HistoryRow{"LocalSameTwice", {"/s/a.html", "/s/a.html"}, {"/s/a.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrowserPage, NavigateTellsAndAddressBoxNavigates) {
    int told = 0;
    // The second argument of the callback is expected to be 0.
    browser.SetOnNavigate([&](TBrowser& sender, int zero) {
        EXPECT_EQ(&sender, &browser);
        EXPECT_EQ(zero, 0);
        ++told;
    });
    browser.Navigate("http://h/one");
    // Changes only the text in the box; the Enter key below is what starts the navigation.
    box.setEditText("http://h/typed");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(box.lineEdit(), &enter);
    box.setCurrentIndex(1);  // the user picks "http://h/one" from the list
    emit box.activated(1);
    EXPECT_EQ(View().Calls, (std::vector<std::string>{"Navigate http://h/one", "Navigate http://h/typed",
                                                      "Navigate http://h/one"}));
    EXPECT_EQ(told, 3);
    // ShellFallback is on here, but a view exists and takes the addresses itself.
    EXPECT_TRUE(ui.CallsOf(UiCall::ShellExecute).empty());
}

TEST_F(BrowserPage, UseBrowserOffSendsEveryAddressToTheShell) {
    browser.UseBrowser = false;
    // Switched off to show that UseBrowser alone sends addresses to the desktop, without the
    // fallback for a missing view.
    browser.ShellFallback = false;
    browser.Navigate("http://h/a");
    box.setEditText("http://h/typed");
    box.OnReturn();
    auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_EQ(shell[0].text, "http://h/a");
    EXPECT_EQ(shell[0].caption, "open");
    EXPECT_EQ(shell[1].text, "http://h/typed");
    EXPECT_TRUE(View().Calls.empty());
    // An address handed to the desktop does not enter the history.
    EXPECT_EQ(box.count(), 0);
}

TEST_F(BrowserPage, ShellFailureShowsTheResultNumber) {
    browser.UseBrowser = false;
    ui.SetShellResult(false);
    // One answer for each of the two error boxes.
    ui.Answer(plat::mrOk).Answer(plat::mrOk);
    browser.Navigate("http://h/a");
    QTemporaryDir dir;
    // A local file that does not exist is reported with another number than the web address above.
    browser.Navigate(dir.filePath("missing.html").toStdString());
    auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error running browser (31)");
    EXPECT_EQ(boxes[0].type, plat::mtError);
    EXPECT_EQ(boxes[0].helpContext, 10000);
    EXPECT_EQ(boxes[1].text, "Error running browser (2)");
}

TEST_F(BrowserPage, ViewEventsReachButtonsBoxAndStatusBar) {
    // The view's callbacks are called directly, as a real view would do while loading.
    TBrowserControl& v = View();
    v.OnCommandStateChange(TBrowserControl::CommandBack, false);
    v.OnCommandStateChange(TBrowserControl::CommandForward, false);
    // A command number that belongs to neither Back nor Forward must change no button.
    v.OnCommandStateChange(7, false);
    EXPECT_FALSE(back.isEnabled());
    EXPECT_FALSE(forward.isEnabled());
    EXPECT_TRUE(stop.isEnabled());
    v.OnCommandStateChange(TBrowserControl::CommandBack, true);
    EXPECT_TRUE(back.isEnabled());

    // 37 of 148 is a quarter, hence 25%.
    v.OnProgressChange(37, 148);
    EXPECT_EQ(browser.PanelText(0), "25%");
    // A maximum of zero must empty the panel and must not be divided by.
    v.OnProgressChange(5, 0);
    EXPECT_EQ(browser.PanelText(0), "");
    v.OnStatusTextChange("Loading page");
    EXPECT_EQ(browser.PanelText(1), "Loading page");
    // Puts a percentage back into the panel, so that its being empty below is the work of the
    // completed navigation.
    v.OnProgressChange(1, 2);
    v.OnNavigateComplete("http://h/done");
    EXPECT_EQ(box.currentText(), "http://h/done");
    EXPECT_EQ(browser.PanelText(0), "");

    std::string before;
    browser.OnBeforeNavigate = [&](TBrowser&, const std::string& a) { before = a; };
    v.OnBeforeNavigate("http://h/next");
    EXPECT_EQ(before, "http://h/next");
}

TEST_F(BrowserPage, ButtonsRunTheirOperationsAndHomeFollowsHomeToRoot) {
    EXPECT_TRUE(print.isEnabled());
    ui.AnswerInput(true, "word");
    // Clicked in the same order as the calls expected below; the search click takes the word
    // queued above.
    for (auto* b : {&back, &forward, &refresh, &search, &stop, &print, &home}) b->click();
    EXPECT_EQ(View().Calls, (std::vector<std::string>{"GoBack", "GoForward", "Refresh", "Search word", "Stop",
                                                      "Print", "GoHome"}));
    EXPECT_EQ(browser.PanelText(1), "\"word\" not found");
    // Cancelled or empty: nothing is searched.
    View().Calls.clear();
    // The first click gets a cancelled input box, the second an accepted but empty one.
    ui.AnswerInput(false).AnswerInput(true, "");
    search.click();
    search.click();
    EXPECT_TRUE(View().Calls.empty());
    View().Calls.clear();
    // With HomeToRoot set, Home opens Root through the normal navigation instead of calling the
    // view's own GoHome.
    browser.HomeToRoot = true;
    browser.Root = "/sites/one/index.html";
    home.click();
    EXPECT_EQ(View().Calls, (std::vector<std::string>{"Navigate /sites/one/index.html"}));
}

class OlderBrowserPage : public BrowserPage {
  protected:
    // Offers the null view only in the place of the older form.
    OlderBrowserPage() : BrowserPage(false) {}
};

TEST_F(OlderBrowserPage, PrintOnlyWithTheNewerView) {
    EXPECT_TRUE(browser.HasControl);
    EXPECT_EQ(browser.NewControl, nullptr);
    EXPECT_FALSE(print.isEnabled());
    // Called directly, past the disabled button: Print itself must also do nothing with the older
    // view.
    browser.Print();
    EXPECT_TRUE(View().Calls.empty());
}

TEST(Browser, FormsTriedInTurn) {
    testsupport::ScriptedUi ui;
    QWidget panel;
    // A factory that throws counts as a form that is not available; the exception must not leave
    // the constructor.
    auto raises = [](QWidget*) -> std::unique_ptr<TBrowserControl> { throw std::runtime_error("no engine"); };
    // Only the newer factory is given, so after its failure the default for the older form
    // applies, which is the text view.
    TBrowser older(&panel, raises);
    EXPECT_TRUE(older.HasControl);
    EXPECT_NE(dynamic_cast<TTextBrowserControl*>(older.OldControl.get()), nullptr);
    EXPECT_EQ(older.OldControl->Widget()->parentWidget(), &panel);

    TBrowser none(&panel, raises, raises);
    EXPECT_FALSE(none.HasControl);
    // UseBrowser stays as it was even without a view; only HasControl tells that there is none.
    EXPECT_TRUE(none.UseBrowser);
    none.Navigate("http://h/a");  // no view, no fallback: nothing happens
    none.GoHome();
    EXPECT_TRUE(ui.Calls().empty());
    // With the fallback on, an address that no view can show goes to the desktop.
    none.ShellFallback = true;
    none.Navigate("http://h/a");
    EXPECT_EQ(ui.CallsOf(UiCall::ShellExecute).size(), 1u);
}

TEST(Browser, TextViewShowsLocalPagesOnlyAndNeverTheNetwork) {
    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    const std::string page = dir.filePath("a.html").toStdString();
    // The page refers to a picture on the network, which the view must not fetch while it shows
    // the page.
    testfiles::writeAll(
        page, "<html><body><a href=\"b.html\">b</a><img src=\"http://127.0.0.1:9/x.png\"></body></html>");
    testfiles::writeAll(dir.filePath("b.html").toStdString(), "<p>second</p>");
    QWidget panel;
    TBrowser browser(&panel, TBrowserFactory{});
    browser.ShellFallback = true;
    TReturnComboBox box;
    browser.SetAddressBox(&box);
    auto* view = static_cast<TTextBrowserControl*>(browser.Control())->View();

    browser.Navigate(page);
    EXPECT_EQ(view->source(), QUrl::fromLocalFile(QString::fromStdString(page)));
    // The box shows the address in its file URL form, not the plain path that was passed in.
    EXPECT_EQ(box.currentText(), QUrl::fromLocalFile(QString::fromStdString(page)).toString());
    // The loader is asked directly, so the refusal does not depend on whether the page happened to
    // ask for the picture.
    EXPECT_FALSE(
        view->loadResource(QTextDocument::ImageResource, QUrl("http://127.0.0.1:9/x.png")).isValid());
    EXPECT_TRUE(view->loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(dir.filePath("b.html")))
                    .isValid());

    // A local link is followed in the view; a web link goes to the desktop's browser.
    emit view->anchorClicked(QUrl("b.html"));
    // Proves that the relative link was resolved against the folder of the page shown.
    EXPECT_TRUE(view->toPlainText().contains("second"));
    emit view->anchorClicked(QUrl("http://h/elsewhere"));
    auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].text, "http://h/elsewhere");
    // Handing a link to the desktop must leave the page in the view as it was.
    EXPECT_TRUE(view->toPlainText().contains("second"));
    // A typed web address as well.
    browser.Navigate("http://h/typed");
    // Two in all, the clicked link and the typed address.
    EXPECT_EQ(ui.CallsOf(UiCall::ShellExecute).size(), 2u);
}

TEST(Browser, TextViewSearchSelectsEachOccurrenceInTurn) {
    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    const std::string page = dir.filePath("a.html").toStdString();
    testfiles::writeAll(page, "<html><body><p>one apple</p><p>two apples</p></body></html>");
    QWidget panel;
    TBrowser browser(&panel, TBrowserFactory{});
    QStatusBar bar;
    QToolButton search;
    browser.SetStatusBar(&bar);
    browser.SetSearchButton(&search);
    auto* view = static_cast<TTextBrowserControl*>(browser.Control())->View();
    browser.Navigate(page);
    // Three searches for a word that occurs twice, so the third has to start again from the top.
    ui.AnswerInput(true, "apple").AnswerInput(true, "apple").AnswerInput(true, "apple");
    std::vector<int> at;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&search, Qt::LeftButton);
        EXPECT_EQ(view->textCursor().selectedText(), "apple");
        // "apples" contains the word too and counts as the second occurrence; its selection is
        // still only "apple".
        at.push_back(view->textCursor().selectionStart());
    }
    EXPECT_LT(at[0], at[1]);
    EXPECT_EQ(at[2], at[0]);  // after the last, from the top again
    // The panel gives the number of matches in the whole page, not the position of the current
    // one.
    EXPECT_EQ(browser.PanelText(1), "\"apple\": 2 found");
}

// A copied page shows its own picture and styles in the text view; the other server's
// picture is not asked for.
TEST(Browser, TextViewShowsACopysPicturesAndStyles) {
    testsupport::ScriptedUi ui;
    CopiedPage copy;
    // The copy has to be complete, or the checks below would blame the view for a failed run.
    ASSERT_EQ(copy.result.Status, TDownloadEndStatus::CompleteAndWorking);
    QWidget panel;
    TBrowser browser(&panel, TBrowserFactory{});
    auto* view = static_cast<TTextBrowserControl*>(browser.Control())->View();
    browser.Navigate(copy.StartPage());
    EXPECT_EQ(TextViewPicture(*view, "pics/p.png"), QSize(37, 23));
    EXPECT_EQ(TextViewColourOf(*view, "styled"), QColor(10, 20, 30));
    browser.Navigate(copy.Report());
    // Takes the text of the report's first block and looks up its colour, so the wording of the
    // report does not matter.
    EXPECT_EQ(TextViewColourOf(*view, view->document()->begin().text()), QColor(0x22, 0x22, 0x22))
        << "the report's style sheet";
    // The count starts with the server, so it shows that neither the site run nor the view asked
    // for the far picture.
    EXPECT_EQ(copy.remote.RequestCount(), 0u);
}

#ifdef VANTREL_WEBENGINE
// The web engine view over pages in a temp folder, with a loopback server standing for
// the network that no page may reach.
class WebEngineView : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, because the engine reads these variables when
    // it starts.
    static void SetUpTestSuite() {
        // The engine's sandbox will not start as root; the tests run it without.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    }
    void SetUp() override {
        remote.OnAny(
            [](const testsupport::HttpRequest&) { return testsupport::HttpReply::Ok("<p>remote</p>"); });
        // The second factory is empty, so the text view cannot step in when the engine fails to
        // start.
        browser = std::make_unique<TBrowser>(&panel, MakeWebEngineControl, TBrowserFactory{});
        browser->ShellFallback = true;
        browser->SetAddressBox(&box);
        browser->SetBackButton(&back);
        browser->SetForwardButton(&forward);
        browser->OnBeforeNavigate = [this](TBrowser&, const std::string& a) { before.push_back(a); };
        auto* control = dynamic_cast<TWebEngineControl*>(browser->Control());
        // A fatal failure in SetUp keeps the test body from running, so the tests may use view
        // without a check.
        ASSERT_NE(control, nullptr);
        view = control->View();
        // Counts failed loads as well, since the result flag is ignored; the tests check the page
        // itself.
        QObject::connect(view, &QWebEngineView::loadFinished, view, [this](bool) { ++loads; });
        panel.resize(480, 320);
        // Shown at a real size, so that the engine has a visible page to lay out.
        panel.show();
    }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = dir.filePath(name).toStdString();
        testfiles::writeAll(path, text);
        return path;
    }
    // Runs go and waits (generously: the engine starts on first use) for its load to end.
    bool Loaded(const std::function<void()>& go) {
        // Noted before go runs, so that a load which ends at once is not missed.
        const int was = loads;
        go();
        return testsupport::WaitFor([&] { return loads > was; }, 30000);
    }
    static QUrl File(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

    testsupport::ScriptedUi ui;
    testsupport::TestHttpServer remote;
    QTemporaryDir dir;
    QWidget panel;
    TReturnComboBox box;
    QToolButton back, forward;
    std::unique_ptr<TBrowser> browser;
    QWebEngineView* view = nullptr;
    std::vector<std::string> before;
    int loads = 0;
};

TEST_F(WebEngineView, LocalPagesKeepHistoryRunNoScriptsAndNeverReachTheNetwork) {
    const std::string r = remote.Base();
    // Each part of the page that could break a rule has its trace: the script would change the
    // title, and the style sheet, the picture and the frame would each reach the server.
    const std::string a = Write(
        "a.html", "<html><head><title>A</title><link rel=\"stylesheet\" href=\"" + r +
                      "/s.css\"><script>document.title = 'ran';</script></head><body><a href=\"b.html\">b</a>"
                      "<img src=\"" +
                      r + "/x.png\"><iframe src=\"" + r + "/f.html\"></iframe></body></html>");
    const std::string b = Write("b.html", "<html><head><title>B</title></head><body>second</body></html>");

    // The first load proves that the engine works at all, hence the message of its own.
    ASSERT_TRUE(Loaded([&] { browser->Navigate(a); })) << "the web engine view never finished a local page";
    EXPECT_EQ(view->url(), File(a));
    EXPECT_EQ(view->title(), "A");  // its script did not run
    EXPECT_EQ(box.currentText(), File(a).toString());
    // The first page has nothing before it, so Back must be off although nobody has clicked yet.
    EXPECT_FALSE(back.isEnabled());

    ASSERT_TRUE(Loaded([&] { browser->Navigate(b); }));
    EXPECT_EQ(view->url(), File(b));
    EXPECT_TRUE(back.isEnabled());
    EXPECT_FALSE(forward.isEnabled());
    // One entry for each of the two pages. The box is also updated below, when Back changes the
    // page.
    EXPECT_EQ(box.count(), 2);

    ASSERT_TRUE(Loaded([&] { browser->GoBack(); }));
    EXPECT_EQ(view->url(), File(a));
    EXPECT_EQ(box.currentText(), File(a).toString());
    EXPECT_TRUE(forward.isEnabled());
    ASSERT_TRUE(Loaded([&] { browser->GoForward(); }));
    EXPECT_EQ(view->url(), File(b));
    // Home leads to the first page opened, not to the one before.
    ASSERT_TRUE(Loaded([&] { browser->GoHome(); }));
    EXPECT_EQ(view->url(), File(a));
    // The callback gets the address as a file URL, although Navigate was called with a path.
    EXPECT_EQ(before.front(), File(a).toString().toStdString());

    // Style sheet, picture and frame all asked for the loopback "network"; none got there.
    EXPECT_EQ(remote.RequestCount(), 0u);
}

TEST_F(WebEngineView, SearchCountsTheTextInThePageShown) {
    const std::string a = Write("a.html", "<html><body><p>one apple</p><p>two apples</p></body></html>");
    QStatusBar bar;
    QToolButton search;
    browser->SetStatusBar(&bar);
    browser->SetSearchButton(&search);
    ASSERT_TRUE(Loaded([&] { browser->Navigate(a); }));
    // Two answers, one for each click: a word the page holds and one it does not.
    ui.AnswerInput(true, "apple").AnswerInput(true, "pear");
    QTest::mouseClick(&search, Qt::LeftButton);
    // The engine counts in the background, so the panel is polled until the text arrives; reading
    // it straight after the click could be too early.
    EXPECT_TRUE(testsupport::WaitFor([&] { return browser->PanelText(1) == "\"apple\": 2 found"; }, 10000))
        << browser->PanelText(1).toStdString();
    QTest::mouseClick(&search, Qt::LeftButton);
    EXPECT_TRUE(testsupport::WaitFor([&] { return browser->PanelText(1) == "\"pear\" not found"; }, 10000))
        << browser->PanelText(1).toStdString();
}

// What the shown page says to a script of the program's own (the page's own scripts are
// off): "" when it gives no answer in time.
std::string Ask(QWebEngineView* view, const QString& script) {
    std::string answer;
    bool done = false;
    // The answer comes later through the event loop, which WaitFor keeps running. The script runs
    // in a world apart from the page's own, so it works although page scripts are off.
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        answer = v.toString().toStdString();
        done = true;
    });
    testsupport::WaitFor([&] { return done; }, 30000);
    return answer;
}

// A copied page and the report show their own pictures and styles; nothing else is
// loaded, the other server's picture included.
TEST_F(WebEngineView, CopiedPageShowsItsPicturesAndStyles) {
    CopiedPage copy;
    ASSERT_EQ(copy.result.Status, TDownloadEndStatus::CompleteAndWorking);
    ASSERT_TRUE(Loaded([&] { browser->Navigate(copy.StartPage()); }));
    // The natural size is that of the loaded image file, not of the box on the page, so it would
    // not be 37x23 if the picture were missing.
    EXPECT_EQ(Ask(view, "var i = document.getElementById('pic'); i.naturalWidth + 'x' + i.naturalHeight"),
              "37x23");
    EXPECT_EQ(Ask(view, "getComputedStyle(document.getElementById('x')).color"), "rgb(10, 20, 30)");
    ASSERT_TRUE(Loaded([&] { browser->Navigate(copy.Report()); }));
    // 34 is 0x22, the same colour of the report's style sheet that the text view test looks for.
    EXPECT_EQ(Ask(view, "getComputedStyle(document.body).color"), "rgb(34, 34, 34)");
    EXPECT_EQ(copy.remote.RequestCount(), 0u);
}

TEST_F(WebEngineView, WebAddressesAndFilesToSaveGoToTheDesktop) {
    // A web address is handed over before the engine sees it, so the call is there at once and
    // needs no waiting.
    browser->Navigate(remote.Url("/typed"));
    ASSERT_EQ(ui.CallsOf(UiCall::ShellExecute).size(), 1u);
    // A local file the engine would only save is opened by the desktop instead.
    const std::string zip = Write("a.zip", std::string("PK\x03\x04", 4) + std::string(64, '\0'));
    browser->Navigate(zip);
    // Here the engine first has to find out that it cannot show the file, so the hand-over takes a
    // while.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ui.CallsOf(UiCall::ShellExecute).size() == 2; }, 30000));
    EXPECT_EQ(ui.CallsOf(UiCall::ShellExecute)[1].text, File(zip).toString().toStdString());
    EXPECT_EQ(remote.RequestCount(), 0u);
}

TEST(WebEngineSandbox, AsRootWithTheSandboxOnTheTextViewIsUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root needs the engine's sandbox switched off";
    // Saved so that they can be put back; a null value means that the variable was not set, which
    // differs from set but empty.
    const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QWidget panel;
    // Uses the default factories: the web engine is tried first and the text view is the next
    // choice.
    TBrowser browser(&panel);
    // Put back before the checks, so that a failure here does not affect later tests that need the
    // sandbox off.
    if (!disable.isNull()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
    if (!flags.isNull()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    EXPECT_EQ(browser.NewControl, nullptr);
    EXPECT_NE(dynamic_cast<TTextBrowserControl*>(browser.OldControl.get()), nullptr);
}

TEST_F(WebEngineView, PrintAsksForAPrinterWithoutBlocking) {
    // Returns while the dialog is still open; a blocking dialog would stop the test on this line.
    browser->Print();
    auto* dialog = view->findChild<QPrintDialog*>("PrintDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Closes the dialog without printing.
    dialog->reject();
}
#endif

TEST(ReturnComboBox, EnterIsTakenAndTypedTextIsNotListed) {
    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    // In a dialog, an Enter key that no widget takes clicks the default button, so a key let
    // through by the box would show in okClicks.
    ok->setDefault(true);
    int okClicks = 0, returns = 0, picks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++okClicks; });
    auto* box = new TReturnComboBox(&dialog);
    box->OnReturn = [&] { ++returns; };
    box->OnItemSelected = [&] { ++picks; };
    box->addItem("http://h/a");
    // An editable combo box normally adds typed text to its list on Enter; here the count must
    // stay at 1.
    box->setEditText("http://h/typed");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(box->lineEdit(), &enter);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(okClicks, 0);
    EXPECT_EQ(box->count(), 1);
    // Stands for the user's pick from the list, which is reported apart from Enter.
    emit box->activated(0);
    EXPECT_EQ(picks, 1);
}

}  // namespace

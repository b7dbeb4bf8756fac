/*
 * Runs the re-parse window over a small site in a temporary folder and checks its captions, its
 * closing messages and the files it leaves. A run blocks its caller until it is over, so a test
 * first queues the answers to the message boxes and sets up a probe, then starts the run. The
 * probe is called by a timer from the run's own event handling, where it can read the window and
 * click in it. What it saw is kept in locals and checked after the run has returned.
 */
#include "vantrel/ui/windows/ReParseForm.h"

#include "platform/core/Paths.h"
#include "tests/support/NoFileRights.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

using testfiles::readAll;
using testfiles::writeAll;

// A re-parse turns this web address into the relative "b.html", so a page that still holds this
// text was not rewritten.
const std::string kLinkToB = "<a href=\"http://h/d/b.html\">b</a>";

// A site of three listed pages that link to b.html by its web address.
class ReParseWindow : public ::testing::Test {
  protected:
    // Lists the three pages in the order a, b, c, each with the same link. Only FileList.cfg is
    // written here, so a FileList.dat found after a run came from that run.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/site/";
        site.SetFolder(folder);
        site.SetURL("http://h/d/");
        site.SetName("Fixture site");
        TFileList list;
        for (const char* p : {"a.html", "b.html", "c.html"}) {
            writeAll(folder + p, kLinkToB);
            int n = list.Add(std::string("http://h/d/") + p, folder + p, 0, 0, 0, -1, 0);
            list.GetEntry(n)->Status = TFileStatus::Success;
            list.GetEntry(n)->FileType = "text/html";
        }
        fs::create_directories(folder + "Vantrel");
        list.SaveToFile(folder + "Vantrel/FileList.cfg");
    }

    // Runs probe inside the run's message pumps until it returns true.
    void WhileRunning(std::function<bool()> probe) {
        // An interval of 0 fires on each pass of the event loop, so the probe gets its turn
        // however short the run is.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, probe] {
            // A probe that returns false is asked again on the next pass. After true the timer
            // stops, so the probe's actions happen once.
            if (probe()) timer.stop();
        });
        timer.start();
    }

    QTemporaryDir dir;
    std::string folder;
    TSite site{1};
    QTimer timer;
};

// One probe tries everything a user could do during a run: start a second one, close the window,
// press Escape, and last click Cancel, since that ends the run.
TEST_F(ReParseWindow, RunIsModalCancelWorksAndCloseIsRefused) {
    testsupport::ScriptedUi ui;
    ui.Answer(plat::mrOk);
    TReParse form;
    QWidget mainWindow;
    mainWindow.show();

    // The flags start at the value that fails their check, so an action that was never tried
    // cannot pass.
    bool probed = false, modal = false, closed = true, visible = false, second = true, escapeClosed = true;
    QString caption, siteName, prompt;
    WhileRunning([&] {
        TReProcess* run = form.Run();
        // Waits until one page is done. Cancelled at that point, the run leaves a.html rewritten
        // and c.html as it was, which shows that it stopped between the pages.
        if (!run || run->Phase != TReProcess::phReParse || run->Done < 1) return false;
        probed = true;
        modal = QApplication::activeModalWidget() == &form && form.windowModality() == Qt::ApplicationModal;
        caption = form.windowTitle();
        siteName = form.SiteName->text();
        prompt = form.Prompt->text();
        second = form.RepairSite(site);
        closed = form.close();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
        escapeClosed = !form.isVisible();
        form.Cancel->click();
        // Still visible right after the click: Cancel only asks the run to stop, and the window
        // goes when the run has ended.
        visible = form.isVisible();
        return true;
    });

    // A cancelled run also returns true and shows "Done"; false is for a run that was refused.
    EXPECT_TRUE(form.ReParseSite(site));

    ASSERT_TRUE(probed);
    EXPECT_TRUE(modal);
    EXPECT_EQ(caption, "Re-Parsing Site");
    EXPECT_EQ(siteName, "Fixture site");
    EXPECT_EQ(prompt, "Re-Parsing");
    EXPECT_FALSE(second) << "a second run started during the first";
    EXPECT_FALSE(closed);
    EXPECT_FALSE(escapeClosed);
    EXPECT_TRUE(visible);
    // Cancel stopped the run after the first page; the list was still saved.
    EXPECT_EQ(readAll(folder + "a.html"), "<a href=\"b.html\">b</a>");
    EXPECT_EQ(readAll(folder + "c.html"), kLinkToB);
    EXPECT_TRUE(fs::exists(folder + "Vantrel/FileList.dat"));
    EXPECT_FALSE(site.Active);
    // The closing message, then the window is gone and may close again.
    auto boxes = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Done");
    EXPECT_EQ(boxes[0].type, plat::mtInformation);
    EXPECT_EQ(boxes[0].buttons, plat::TMsgDlgButtons(plat::mbOK));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(form.Run(), nullptr);
}

// An empty site folder makes the run throw. The exception must reach the caller, and the window,
// Running() and site.Active must be reset on that way out too. No answer is queued because no box
// may appear.
TEST_F(ReParseWindow, ErrorOfTheRunPassesOnAndTheWindowGoes) {
    site.SetFolder("");
    testsupport::ScriptedUi ui;
    TReParse form;

    EXPECT_THROW(form.RepairSite(site), std::runtime_error);

    EXPECT_TRUE(ui.CallsOf(testsupport::UiCall::MessageDlg).empty()) << "no Done for a failed run";
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Running());
    EXPECT_FALSE(site.Active);
}

// One public entry of the window, held as a member pointer, with the caption and closing message
// it must show. linkNewFile makes a page link to an address that is not in the file list.
struct EntryCase {
    const char* name;
    bool (TReParse::*entry)(TSite&);
    bool linkNewFile;
    const char* caption;
    const char* message;
};

class ReParseEntries : public ReParseWindow, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ReParseEntries, CaptionAndClosingMessage) {
    const EntryCase& c = GetParam();
    // Replaces the link in c.html by one to new.html, which the fixture neither lists nor writes.
    if (c.linkNewFile) writeAll(folder + "c.html", "<a href=\"http://h/d/new.html\">n</a>");
    testsupport::ScriptedUi ui;
    ui.Answer(plat::mrOk);
    TReParse form;
    QString caption;
    WhileRunning([&] {
        // The caption is taken on the first pass in which the run is on, as the window is gone by
        // the time the entry returns.
        if (!form.Running()) return false;
        caption = form.windowTitle();
        return true;
    });

    EXPECT_TRUE((form.*c.entry)(site));

    EXPECT_EQ(caption, c.caption);
    auto boxes = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_FALSE(form.isVisible());
}

// ReParseSite says "Done" even with a new link on the site. RepairSite and ImportFolder say it
// only when nothing new was found, and FindNewFiles has a text of its own for that case.
INSTANTIATE_TEST_SUITE_P(
    Table, ReParseEntries,
    ::testing::ValuesIn(std::vector<EntryCase>{
        {"ReParse", &TReParse::ReParseSite, true, "Re-Parsing Site", "Done"},
        {"RepairNothingNew", &TReParse::RepairSite, false, "Repairing Site", "Done"},
        {"RepairNewFiles", &TReParse::RepairSite, true, "Repairing Site",
         "I found new files on the site waiting to be downloaded.  Use update to fetch them."},
        {"FindNewNothingNew", &TReParse::FindNewFiles, false, "Finding new files",
         "No new files were found."},
        {"FindNewFiles", &TReParse::FindNewFiles, true, "Finding new files",
         "I found new files on the site waiting to be downloaded.  Use update to fetch them."},
        {"ImportNothingNew", &TReParse::ImportFolder, false, "Importing", "Done"},
        {"ImportNewFiles", &TReParse::ImportFolder, true, "Importing",
         "I found new files on the site waiting to be doanloaded.  Use update to fetch them."},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A page that cannot be written back gives an error box, but the run goes on to "Done" and returns
// true.
TEST_F(ReParseWindow, ParseErrorIsShownInAnErrorBox) {
    testsupport::NoFileRights rights;
    // A user with full rights, such as root, can write into a read-only folder, and then the error
    // would not occur.
    if (!rights.Active()) GTEST_SKIP() << "file rights cannot be lowered here";
    writeAll(folder + "ro/p.html", kLinkToB);
    TFileList list;
    list.LoadFromFile(folder + "Vantrel/FileList.cfg");
    int n = list.Add("http://h/d/ro/p.html", folder + "ro/p.html", 0, 0, 0, -1, 0);
    list.GetEntry(n)->Status = TFileStatus::Success;
    list.SaveToFile(folder + "Vantrel/FileList.cfg");
    // Only the folder loses its write right. The page can still be read, but no file can be
    // created or replaced beside it.
    ASSERT_EQ(::chmod((folder + "ro").c_str(), 0555), 0);
    testsupport::ScriptedUi ui;
    ui.Answer(plat::mrOk).Answer(plat::mrOk);
    TReParse form;

    EXPECT_TRUE(form.ReParseSite(site));
    ::chmod((folder + "ro").c_str(), 0755);

    auto boxes = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 2u);
    // Checks only the start of the text, up to the space after the path; what follows is printed
    // if the check fails.
    EXPECT_EQ(boxes[0].text.rfind("Error parsing file: " + folder + "ro/p.html ", 0), 0u) << boxes[0].text;
    EXPECT_EQ(boxes[0].type, plat::mtError);
    EXPECT_EQ(boxes[0].buttons, plat::TMsgDlgButtons(plat::mbOK));
    EXPECT_EQ(boxes[1].text, "Done");
    // The failed write must leave the page whole, with its old link.
    EXPECT_EQ(readAll(folder + "ro/p.html"), kLinkToB);
}

}  // namespace

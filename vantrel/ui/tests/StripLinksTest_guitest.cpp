/*
 * Drives the link-rewriting test form by filling in its fields, clicking Go and reading the Parsed
 * page. The form takes its own protection level, while the program's level is the global
 * Settings::DialProtection; the fixture sets that to Low and the tests check that it is still Low
 * after a run, successful or failed. Output goes to a file in a temporary folder, and a second run
 * shows the earlier output in the PreParsed page. The last test measures the drawn pixels instead
 * of the text.
 */
#include "vantrel/ui/forms/StripLinksTest.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// The link is relative on purpose: the tests look for page2.html as a full address in the output,
// which shows that the rewriter resolved it and did not just copy it. The two quote styles give it
// both forms of attribute.
const char* kPage =
    "<html><body>\r\n<a href=\"page2.html\">next</a>\r\n<img src='pic.gif'>\r\n</body></html>\r\n";

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh form and a fresh folder. The global level is the one thing shared between
// tests, so it is saved here and put back in TearDown.
class StripLinksTestForm : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        saved = Settings::DialProtection;
        // Low differs from the levels the tests type into the form (0, 4, 5), so a level that
        // leaked from the form into the global setting would show.
        Settings::DialProtection = TDialProtection::Low;
        form.Prepare();
        out = dir.path().toStdString() + "/done.html";
        // Set after Prepare, so that whatever Prepare puts in the field is replaced and the output
        // lands in the temporary folder.
        form.OutputFile->setText(QString::fromStdString(out));
    }
    void TearDown() override { Settings::DialProtection = saved; }
    std::string Parsed() const { return form.TxtParsed->toPlainText().toStdString(); }
    // The button is found by its object name, not its caption; findChild gives null when no child
    // carries that name, so the name is part of what this fixture relies on.
    void Go() { form.findChild<QPushButton*>("Go")->click(); }

    QTemporaryDir dir;
    TDialProtection saved{};
    TStripLinksTest form;
    std::string out;
};

TEST_F(StripLinksTestForm, PrepareStartsAtLevelFiveWithTheTestFolder) {
    EXPECT_EQ(form.windowTitle(), "StripLinksTest");
    EXPECT_TRUE(form.Parse->isChecked());
    // Not the level the program runs with (Low here).
    EXPECT_EQ(form.Level->text(), "5");
    EXPECT_FALSE(form.FromFile->isChecked());
    EXPECT_EQ(form.FromFileName->text().toStdString(), plat::ProgramFolder("vantrel") + "/test/test.html");
    // The shipped sample page is there, and rewrites from the file.
    form.FromFile->setChecked(true);
    Go();
    EXPECT_NE(Parsed().find("href=\"file:///"), std::string::npos) << Parsed();
    EXPECT_EQ(Settings::DialProtection, TDialProtection::Low);
    // Fatal, because the next check reads the tab at index 2 and means something only if there are
    // three tabs.
    ASSERT_EQ(form.PageControl1->count(), 3);
    EXPECT_EQ(form.PageControl1->tabText(2), "PreParsed");
}

// The level of the form reaches the rewriter; the global level is the same afterwards.
TEST_F(StripLinksTestForm, ParseAtTotalLeavesTheGlobalLevel) {
    form.TxtOriginal->setPlainText(kPage);
    form.Level->setText("4");
    Go();
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TxtParsed);
    EXPECT_EQ(form.TxtPreParsed->toPlainText(), "") << "no output file before";
    const std::string parsed = Parsed();
    EXPECT_NE(parsed.find("href=\"Dial Protected\" onclick=\"if(confirm("), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("vantrelwas=\"http://www.example.com/test/page2.html\""), std::string::npos)
        << parsed;
    EXPECT_EQ(Settings::DialProtection, TDialProtection::Low);
    EXPECT_FALSE(Exists(out + ".temp"));

    // Re-Parse at level 0 restores the plain address from the protected output.
    form.RadioButton2->setChecked(true);
    // The input is now the output of the first run, in which the real address is kept only in the
    // vantrelwas attribute. Level 0 has to bring it back into href and drop the onclick.
    form.Level->setText("0");
    Go();
    // The PreParsed page now holds what the first Go wrote, since the output file existed when
    // this run began.
    EXPECT_NE(form.TxtPreParsed->toPlainText().indexOf("Dial Protected"), -1);
    EXPECT_NE(Parsed().find("href=\"http://www.example.com/test/page2.html\""), std::string::npos)
        << Parsed();
    EXPECT_EQ(Parsed().find("onclick"), std::string::npos);
    EXPECT_EQ(Settings::DialProtection, TDialProtection::Low);
}

// The form's own start level 5 lies above Total: links that are not in the list are
// protected as from LowMed on, but an href does not get Total's confirmation.
TEST_F(StripLinksTestForm, TheStartLevelFiveProtectsBeyondTotal) {
    ASSERT_EQ(form.Level->text(), "5");
    form.TxtOriginal->setPlainText(kPage);
    Go();
    const std::string parsed = Parsed();
    // Level 5 must count as a valid level: a refused one would give a text starting with "Error:
    // ", as the failure tests below show.
    EXPECT_EQ(parsed.find("Error: "), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("vantrellinkwas="), std::string::npos) << parsed;
    EXPECT_EQ(parsed.find("onclick"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("href=\"http://www.example.com/test/page2.html\""), std::string::npos) << parsed;
    EXPECT_EQ(Settings::DialProtection, TDialProtection::Low);
}

struct FailureRow {
    const char* name;
    const char* level;
    bool fromMissingFile;
    // A part of the text that has to appear after "Error: ", not the whole message.
    const char* message;
};

class StripLinksFailures : public StripLinksTestForm, public ::testing::WithParamInterface<FailureRow> {};

// A failed Go reports in the same page as a good one, so the page must be switched to Parsed,
// begin with the error, and leave neither an output file nor a changed global level behind.
TEST_P(StripLinksFailures, ShownInParsedAndTheLevelStays) {
    const FailureRow& r = GetParam();
    form.TxtOriginal->setPlainText(kPage);
    form.Level->setText(r.level);
    if (r.fromMissingFile) {
        form.FromFile->setChecked(true);
        form.FromFileName->setText(dir.path() + "/missing.html");
    }
    Go();
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TxtParsed);
    // rfind with position 0 can match only at the very start, so this tests for a prefix; an
    // "Error: " further on would give npos.
    EXPECT_EQ(Parsed().rfind("Error: ", 0), 0u) << Parsed();
    EXPECT_NE(Parsed().find(r.message), std::string::npos) << Parsed();
    EXPECT_EQ(Settings::DialProtection, TDialProtection::Low);
    EXPECT_FALSE(Exists(out));
}

// 256 and -1 lie just outside the range 0 to 255 on either side. The missing-file row uses the
// valid level 4, so its error can come only from the file.
INSTANTIATE_TEST_SUITE_P(StripLinksTestForm, StripLinksFailures,
                         ::testing::Values(FailureRow{"Level256", "256", false,
                                                      "Protection level must be a number from 0 to 255"},
                                           FailureRow{"LevelNegative", "-1", false, "from 0 to 255"},
                                           FailureRow{"LevelNotANumber", "high", false, "from 0 to 255"},
                                           FailureRow{"MissingInputFile", "4", true, "missing.html"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StripLinksTestForm, StaleTempFileIsReplaced) {
    // The ".temp" name next to the output is the one that must be gone after a good run. Here it
    // exists beforehand; if its content were kept or appended to, STALE would reach the Parsed
    // page.
    ASSERT_TRUE(plat::AtomicWriteFile(out + ".temp", "<p>STALE</p>"));
    form.TxtOriginal->setPlainText(kPage);
    Go();
    EXPECT_EQ(Parsed().find("STALE"), std::string::npos) << Parsed();
    EXPECT_NE(Parsed().find("next"), std::string::npos);
}

// Pixels of the memo's text area that are not its background: the text drawn there.
int InkIn(const QImage& shot, const QPlainTextEdit& memo, const QWidget& form) {
    // The screenshot covers the whole form, so the memo's viewport is mapped into form coordinates
    // before its pixels are read.
    const QWidget* area = memo.viewport();
    const QRect r(area->mapTo(&form, QPoint(0, 0)), area->size());
    const QColor base = memo.palette().color(QPalette::Base);
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The three channel differences are added up and must exceed 96, which leaves out
            // faint smoothing at letter edges. On a white base, grey 230 gives 3 * 25 = 75 and is
            // not counted, while grey 220 gives 3 * 35 = 105 and is.
            if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
                    std::abs(c.blue() - base.blue()) >
                96)
                ++ink;
        }
    return ink;
}

// What the user sees after Go: the Parsed page, filling most of the window, with the
// rewritten page's text in it.
TEST_F(StripLinksTestForm, Screenshot) {
    form.TxtOriginal->setPlainText(kPage);
    form.resize(640, 440);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.findChild<QPushButton*>("Go"), Qt::LeftButton);
    ASSERT_EQ(form.PageControl1->currentWidget(), form.TxtParsed);
    ASSERT_TRUE(form.TxtParsed->isVisible());
    EXPECT_GT(form.TxtParsed->width(), form.width() / 2);
    EXPECT_GT(form.TxtParsed->height(), form.height() / 3);
    const QImage shot = form.grab().toImage();
    if (const char* to = std::getenv("VANTREL_SCREENSHOT_DIR"))
        shot.save(QString(to) + "/striplinkstest.png");
    const int withText = InkIn(shot, *form.TxtParsed, form);
    EXPECT_GT(withText, 200) << "the parsed page is not drawn";
    // The same window with the page emptied shows no text there.
    form.TxtParsed->clear();
    // The emptied memo is the control: it shows that the ink counted before was the text and not a
    // frame or a scroll bar, which would still be there.
    EXPECT_LT(InkIn(form.grab().toImage(), *form.TxtParsed, form), withText / 10);
}

}  // namespace

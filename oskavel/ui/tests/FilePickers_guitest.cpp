// Every file picker of the program, opened by its own command and taken to a folder of files
// that never answer a read, as a user does (the folder typed, then Return): it lists them
// without opening any, the window answers all the while, and Escape closes the picker.
#include "oskavel/ui/tests/ProgramFrame.h"

#include "platform/core/Registry.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "tests/support/PickerListing.h"
#include "tests/support/UnreadableFolder.h"

#include <QFileDialog>
#include <QListView>
#include <QPushButton>

namespace {

struct PickerRow {
    const char* name;
    std::function<void(programtest::ProgramFrameTest&)> open;  // the user's way to the picker
    const char* listed;                                        // an entry it shows there
};

class FilePickers : public programtest::ProgramFrameTest, public ::testing::WithParamInterface<PickerRow> {
  public:
    // A menu of the menu bar by its Alt key, then a click on its entry.
    static void Menu(programtest::ProgramFrameTest& t, Qt::Key menu, const char* entry) {
        t.Steps({[entry] { ClickMenuEntry(OpenMenu(), entry); }});
        t.Press(menu, Qt::AltModifier);
    }
};

TEST_P(FilePickers, ListAFolderWithoutOpeningItsFiles) {
    const PickerRow& r = GetParam();
    testsupport::UnreadableFolder folder(home.filePath("odd").toStdString(), {".oskv", ".txt", ".wav"});
    ASSERT_TRUE(folder.Ready());
    // A saved filter, so the export has something to write; the Threads page comes up first.
    const std::string saved = std::string(kOskavelRegistryKey) + "\\Saved Filters";
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, saved);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, saved, "kept", plat::RegValue::String("{3;1}"));
    WriteGeneralInt("Last Tab", 2);
    Start();
    plat::QtUiServices real;  // the program's own dialogs, as main() installs them
    plat::UiServices* scripted = plat::SetUiServices(&real);

    testsupport::PickerListing listing;
    bool seen = false;
    auto* poll = new QTimer(frame);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!picker || seen || !picker->isVisible()) return;
        seen = true;
        poll->stop();
        if (!testsupport::ListFolderInPicker(picker, folder.Path(), r.listed, listing)) picker->reject();
    });
    poll->start(20);
    r.open(*this);
    testsupport::WaitFor([&] { return seen && !QApplication::activeModalWidget(); }, 10000);
    plat::SetUiServices(scripted);
    EXPECT_TRUE(seen) << "no picker opened";
    EXPECT_EQ(listing.shownIn.toStdString(), folder.Path());
    EXPECT_TRUE(listing.shown.contains(r.listed)) << listing.shown.join(",").toStdString();
    EXPECT_TRUE(listing.closed) << "Escape closes the picker";
    EXPECT_EQ(folder.Opened(), std::set<std::string>{});
    EXPECT_FALSE(folder.Stalled()) << "the window stopped answering";
}

INSTANTIATE_TEST_SUITE_P(
    Program, FilePickers,
    ::testing::Values(PickerRow{"OpenProfile",
                                [](auto& t) { FilePickers::Menu(t, Qt::Key_F, "&Open Profile...\tCtrl+O"); },
                                "held.oskv"},
                      PickerRow{"SaveProfileAs",
                                [](auto& t) {
                                    t.TypeAddress("http://127.0.0.1:1/site/");
                                    FilePickers::Menu(t, Qt::Key_F, "Save Profile &As...\tCtrl+A");
                                },
                                "held.oskv"},
                      PickerRow{"ExportFilters",
                                [](auto& t) { FilePickers::Menu(t, Qt::Key_I, "E&xport..."); }, "held.txt"},
                      PickerRow{"ImportFilters",
                                [](auto& t) { FilePickers::Menu(t, Qt::Key_I, "I&mport..."); }, "held.txt"},
                      PickerRow{"SoundFile",
                                [](auto& t) {
                                    GetCrawlEngine().SetOption(OptSound,
                                                               true);  // the picker's button is enabled
                                    t.Steps({[&t] {
                                        auto* sheet =
                                            qobject_cast<QDialog*>(QApplication::activeModalWidget());
                                        ASSERT_NE(sheet, nullptr);
                                        if (auto* button = sheet->findChild<QPushButton*>("1116"))
                                            t.Click(button);
                                        sheet->reject();
                                    }});
                                    t.Press(Qt::Key_Return, Qt::AltModifier);
                                },
                                "held.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

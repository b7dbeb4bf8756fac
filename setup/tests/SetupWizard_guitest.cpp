// The setup wizard driven through its real widgets on the offscreen platform,
// installing into temporary folders with scripted message boxes and folder picker.
#include "setup/Install.h"
#include "setup/PayloadTable.h"
#include "setup/SetupDialog.h"
#include "setup/SetupPaths.h"

#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/UiServices.h"
#include "tests/support/ScriptedUi.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>

namespace {

std::string payloadSlice(const PayloadEntry& e) {
    return std::string(reinterpret_cast<const char*>(SetupPayload) + e.offset, e.size);
}

std::string readFile(const std::string& path) {
    std::string s;
    plat::ReadWholeFile(path, s);
    return s;
}

// lstat looks at the name itself, so a link counts even when its target is gone.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list, the same as an empty folder. Names are
// sorted because readdir promises no order.
std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Goes on after the inserted text, so a replacement that contains from is not replaced again. from
// must not be empty, or the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// Builds one wizard per test around a temporary root that holds the install folder, the menu
// folder and the registry. Tests act by clicking the real buttons; the dialog stays hidden unless
// a test shows it.
class SetupWizard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path().toStdString();
        programs = root + "/applications";
        TSetupState state;
        state.InstallFolder = root + "/default/Plumeris";
        state.ProgramsFolder = programs;
        state.StepDelayMs = 0;
        store = std::make_unique<plat::RegistryStore>(root + "/registry");
        auto real = TUninstallRegistry::Store(store.get());
        state.Registry.writeString = real.writeString;
        // Wraps the real writer to note how far the bar stands when a number is registered. dialog
        // is read at the call, not here, where it is still null.
        state.Registry.writeDword = [this, real](const std::string& key, const std::string& name,
                                                 std::uint32_t v, std::string* err) {
            progressAtRegistry = dialog->State().Progress ? dialog->State().Progress->value() : -1;
            return real.writeDword(key, name, v, err);
        };
        // A derived fixture's last chance to change the state, before it is moved into the dialog.
        customise(state);
        dialog = std::make_unique<TSetupDialog>(std::move(state));
    }
    virtual void customise(TSetupState&) {}

    QPushButton* button(const char* id) { return dialog->findChild<QPushButton*>(id); }
    QLineEdit* folderEdit() { return dialog->findChild<QLineEdit*>("1000"); }
    void next() { button("IDOK")->click(); }
    // Two clicks pass the welcome and licence pages. A failed ASSERT here leaves only this helper,
    // and the calling test goes on.
    void toFolderPage() {
        next();
        next();
        ASSERT_EQ(dialog->State().SetupPage, 2);
    }
    // The texts of the error boxes shown so far; each must be an "Error" box with the
    // error icon and an OK button.
    std::vector<std::string> errors() {
        std::vector<std::string> texts;
        for (const auto& call : ui.CallsOf(testsupport::UiCall::MessageBox)) {
            EXPECT_EQ(call.caption, "Error");
            EXPECT_EQ(call.flags, plat::MB_OK | plat::MB_ICONERROR);
            texts.push_back(call.text);
        }
        return texts;
    }
    // Queue the answers before the click that installs: the click returns only after the install
    // has ended, boxes included.
    void expectErrors(int n) {
        for (int i = 0; i < n; ++i) ui.AnswerBox(plat::IDOK);
    }
    void installInto(const std::string& typed) {
        toFolderPage();
        folderEdit()->setText(QString::fromStdString(typed));
        next();
    }
    // Gives "" for a missing or hidden title. isVisibleTo asks whether it would show if the dialog
    // did, which works while the dialog itself is hidden.
    std::string title(int anchor) {
        auto* t = dialog->CurrentPage()->findChild<QLabel*>(QString("Title%1").arg(anchor));
        return t && t->isVisibleTo(dialog.get()) ? t->text().toStdString() : std::string();
    }
    plat::RegValue regValue(const std::string& name) {
        plat::RegValue v;
        store->QueryValue(plat::HKEY_LOCAL_MACHINE, kUninstallKey, name, v);
        return v;
    }
    // A value of another type gives a marker that no test expects, so it cannot pass for text.
    std::string regString(const std::string& name) {
        plat::RegValue v = regValue(name);
        return v.type == plat::RegType::String ? v.data : "<not a string>";
    }
    bool registered() { return store->KeyExists(plat::HKEY_LOCAL_MACHINE, kUninstallKey); }
    bool pageHasText(const QString& text) {
        for (auto* l : dialog->CurrentPage()->findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    }

    // Declared first and so destroyed last: the folder is removed once the dialog and the store
    // are gone.
    QTemporaryDir tmp;
    std::string root, programs;
    testsupport::ScriptedUi ui;
    std::unique_ptr<TSetupDialog> dialog;
    std::unique_ptr<plat::RegistryStore> store;
    int progressAtRegistry = -1;
};

// The change of page is checked by searching the whole dialog for the old page's id: a page that
// was merely hidden would still be found.
TEST_F(SetupWizard, WalksThePagesWithTheirCaptionsAndTitles) {
    EXPECT_EQ(dialog->windowTitle(), "Plumeris Setup");
    EXPECT_EQ(button("IDOK")->text(), "&Next >");
    EXPECT_EQ(button("IDCANCEL")->text(), "&Cancel");
    ASSERT_EQ(dialog->CurrentPage()->objectName(), "105");
    EXPECT_EQ(title(1009), "Welcome!");
    EXPECT_TRUE(
        pageHasText("This installation program will install Plumeris onto your computer.\n\nPress the Next "
                    "button to start the installation. You can press the Cancel button now if you do not "
                    "want to install Plumeris at this time."));

    next();
    EXPECT_EQ(dialog->State().SetupPage, 1);
    EXPECT_EQ(dialog->findChild<QWidget*>("105"), nullptr);  // one page window at a time
    ASSERT_EQ(dialog->CurrentPage()->objectName(), "103");
    auto* licence = dialog->findChild<QPlainTextEdit*>("1003");
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(licence->isReadOnly());
    EXPECT_EQ(licence->toPlainText().toStdString(), std::string(SetupLicenceText));
    EXPECT_EQ(button("IDOK")->text(), "&Agree");

    next();
    ASSERT_EQ(dialog->CurrentPage()->objectName(), "104");
    EXPECT_EQ(dialog->findChild<QWidget*>("103"), nullptr);
    EXPECT_EQ(title(1010), "Select Destination Directory");
    EXPECT_EQ(button("IDOK")->text(), "&Next  >");
    EXPECT_EQ(folderEdit()->text().toStdString(), root + "/default/Plumeris");
    EXPECT_NE(dialog->findChild<QPushButton*>("1001"), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("1001")->text(), "&Browse");
    EXPECT_TRUE(pageHasText("Please select the directory where the Plumeris files are to be installed."));
}

class CancelOnPage : public SetupWizard, public ::testing::WithParamInterface<int> {};

TEST_P(CancelOnPage, EndsAtOnceAndWritesNothing) {
    for (int i = 0; i < GetParam(); ++i) next();
    EXPECT_EQ(dialog->State().SetupPage, GetParam());
    button("IDCANCEL")->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The menu folder and the registry are under root too, so an empty listing shows that neither
    // was made, nor the install folder.
    EXPECT_TRUE(listFolder(root).empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, CancelOnPage, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Page" + std::to_string(info.param); });

TEST_F(SetupWizard, InstallsEveryFileByteForByteWithShortcutsAndRegistration) {
    ASSERT_EQ(::mkdir((root + "/Apps").c_str(), 0755), 0);
    installInto(root + "/Apps/Plumeris///");  // trailing separators are dropped
    EXPECT_TRUE(errors().empty());
    const std::string dir = root + "/Apps/Plumeris";

    for (const PayloadEntry& e : kPayloadEntries) {
        SCOPED_TRACE(e.name);
        std::string written = readFile(dir + "/" + e.name);
        EXPECT_EQ(written.size(), e.size);
        // Compared inside EXPECT_TRUE, so a mismatch does not print up to 151552 bytes.
        EXPECT_TRUE(written == payloadSlice(e));
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/" + e.name).c_str(), &st), 0);
        // The owner's execute bit has to match the table both ways, so a text file written as
        // executable fails too.
        EXPECT_EQ((st.st_mode & 0100) != 0, e.executable);
    }
    EXPECT_EQ(listFolder(dir).size(), kPayloadEntries.size());  // no temporary names left

    // Nothing above made the menu folder, so the install has to make it as well as the group
    // folder in it.
    const std::string group = programs + "/Plumeris";
    EXPECT_EQ(listFolder(group),
              (std::vector<std::string>{"License.desktop", "Plumeris.desktop", "Readme.desktop"}));
    std::string entry = readFile(group + "/Plumeris.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Plumeris\n"), std::string::npos);
    // This line has no xdg-open: DesktopExecValue tests the file's mode, so the program must be on
    // disk with its execute bit before its shortcut is written.
    EXPECT_NE(entry.find("\nExec=\"" + dir + "/plumeris.exe\"\n"), std::string::npos);
    std::string readme = readFile(group + "/Readme.desktop");
    EXPECT_NE(readme.find("\nName=Readme\n"), std::string::npos);
    EXPECT_NE(readme.find("\nExec=xdg-open \"" + dir + "/readme.htm\"\n"), std::string::npos);
    std::string licence = readFile(group + "/License.desktop");
    EXPECT_NE(licence.find("\nComment=License\n"), std::string::npos);
    EXPECT_NE(licence.find("\nExec=xdg-open \"" + dir + "/license.txt\"\n"), std::string::npos);

    // Read back from the saved hive, as another program would.
    store->Reset(root + "/registry");
    EXPECT_EQ(std::string(kUninstallKey),
              "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plumeris");
    EXPECT_EQ(regValue("Version"), plat::RegValue::Dword(131072));
    EXPECT_EQ(regString("DisplayName"), "Plumeris");
    EXPECT_EQ(regString("UninstallString"), "\"" + dir + "/plumeris.exe\" /uninstall");
    // Registered without the trailing "/" that the state carries while installing.
    EXPECT_EQ(regString("Instpath"), dir);
    EXPECT_EQ(regString("Shortcuts"), group);
    EXPECT_EQ(progressAtRegistry, 9);  // one step per file

    EXPECT_EQ(dialog->State().SetupPage, 3);
    ASSERT_EQ(dialog->CurrentPage()->objectName(), "106");
    EXPECT_EQ(dialog->findChild<QWidget*>("112"), nullptr);  // the copying popup is gone
    EXPECT_EQ(button("IDOK")->text(), "&Finish");
    EXPECT_FALSE(button("IDCANCEL")->isEnabled());
    EXPECT_EQ(title(1011), "Installation Completed!");
    EXPECT_EQ(title(1013), "Running Plumeris");
    EXPECT_EQ(title(1012), "Uninstalling Plumeris");
    EXPECT_EQ(title(1014), "Please see the on-line help for more information!");
    EXPECT_TRUE(pageHasText("Plumeris has been successfully installed."));
    EXPECT_TRUE(pageHasText("To run Plumeris, click on its icon in the Start Programs menu."));
    EXPECT_TRUE(
        pageHasText("To remove Plumeris from your system, go to the Control Panel and double-click on "
                    "\"Add/Remove Programs\".  Then double-click on \"Plumeris\".   Do not attempt to delete "
                    "Plumeris's program files yourself!"));
    EXPECT_TRUE(
        pageHasText("Thank you for using Plumeris.\nPress the Finish button to exit this installation."));

    next();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(SetupWizard, ReinstallReplacesFilesAndNeverWritesThroughALink) {
    const std::string dir = root + "/Plumeris";
    const std::string outside = root + "/outside.txt";
    ASSERT_TRUE(plat::AtomicWriteFile(outside, "keep me"));
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(plat::AtomicWriteFile(dir + "/file_id.diz", "old version"));
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/readme.htm").c_str()), 0);

    installInto(dir);
    EXPECT_TRUE(errors().empty());
    // readFile follows links, so these two checks work as a pair: the outside file is unchanged
    // and the name now reads as the payload, which means the link itself was replaced.
    EXPECT_EQ(readFile(outside), "keep me");
    EXPECT_TRUE(readFile(dir + "/readme.htm") == payloadSlice(kPayloadEntries[2]));
    EXPECT_TRUE(readFile(dir + "/file_id.diz") == payloadSlice(kPayloadEntries[0]));
    EXPECT_EQ(dialog->State().SetupPage, 3);
}

// A failed installation: its message, what stays on disk, and the folder page
// waiting for another try with nothing registered.
struct FailureCase {
    const char* name;
    std::function<void(const std::string& root)> prepare;
    std::string typed;         // %T is the temp folder
    std::string message;       // %T likewise
    std::size_t filesWritten;  // of the table, in order, into %T/Plumeris
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class InstallFailure : public SetupWizard, public ::testing::WithParamInterface<FailureCase> {};

// Runs one failing install and takes its measurements while the error box is up, since the copying
// popup is gone by the time the click returns.
TEST_P(InstallFailure, ShowsItsMessageAndKeepsTheFolderPage) {
    const FailureCase& c = GetParam();
    if (c.prepare) c.prepare(root);
    // -1 means that no box came up, and -2 that a box came up without a progress bar.
    int progressAtError = -1;
    // The dialog is shown so that the visibility check near the end can tell a refused close from
    // an accepted one.
    dialog->show();
    expectErrors(1);
    ui.OnDialog([&](const testsupport::UiCall&) {
        auto* bar = dialog->findChild<QProgressBar*>("1008");
        progressAtError = bar ? bar->value() : -2;
        dialog->reject();  // a close request while copying is refused
    });
    // Kept before the install to prove that a refused overwrite leaves the old contents; "" in the
    // rows that prepare no such file.
    std::string old = exists(root + "/Plumeris/readme.htm") ? readFile(root + "/Plumeris/readme.htm") : "";

    installInto(replaceAll(c.typed, "%T", root));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], replaceAll(c.message, "%T", root));
    // Folder errors come before the first file, so the bar is at 0; a file error finds one step
    // for each finished file, 2 in the read-only row.
    EXPECT_EQ(progressAtError, c.message.find("folder") != std::string::npos || c.filesWritten == 0
                                   ? 0
                                   : static_cast<int>(c.filesWritten));

    // The files before the failing one stay on disk complete, and no new one may appear after it,
    // since the copy stops at the first failure.
    for (std::size_t i = 0; i < kPayloadEntries.size(); ++i) {
        const PayloadEntry& e = kPayloadEntries[i];
        std::string path = root + "/Plumeris/" + e.name;
        SCOPED_TRACE(e.name);
        if (i < c.filesWritten)
            EXPECT_TRUE(readFile(path) == payloadSlice(e));
        else if (std::string(e.name) == "readme.htm" && !old.empty())
            EXPECT_EQ(readFile(path), old);
        else
            EXPECT_FALSE(exists(path));
    }
    EXPECT_FALSE(registered());
    EXPECT_EQ(dialog->State().SetupPage, 2);
    EXPECT_EQ(dialog->CurrentPage()->objectName(), "104");
    EXPECT_EQ(dialog->findChild<QWidget*>("112"), nullptr);
    EXPECT_TRUE(button("IDCANCEL")->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(button("IDOK")->text(), "&Next  >");
}

// A null prepare means that the row needs nothing on disk. The missing parent gives ENOENT because
// just one folder level is made, and a plain file under the folder's name gives ENOTDIR.
INSTANTIATE_TEST_SUITE_P(
    Rows, InstallFailure,
    ::testing::Values(
        FailureCase{"OnlySeparators", nullptr, "///", "The path is emtpy.", 0},
        FailureCase{"Empty", nullptr, "", "The path is emtpy.", 0},
        FailureCase{"MissingParent", nullptr, "%T/missing/Plumeris",
                    "Cannot create \"%T/missing/Plumeris\" folder.\n\nNo such file or directory", 0},
        FailureCase{"FolderNameIsAFile",
                    [](const std::string& r) { plat::AtomicWriteFile(r + "/Plumeris", "a file"); },
                    "%T/Plumeris", "Cannot create \"%T/Plumeris\" folder.\n\nNot a directory", 0},
        FailureCase{"QuoteInFolderName", nullptr, "%T/Plu\"meris",
                    "The folder \"%T/Plu\"meris\" cannot be used: its path contains a double quote (\").", 0},
        FailureCase{"ReadOnlyTargetStopsLaterFiles",
                    [](const std::string& r) {
                        ::mkdir((r + "/Plumeris").c_str(), 0755);
                        // Two files come before readme.htm in the table, hence the 2 at the end of
                        // the row. Renaming over a file needs rights on its folder only, so the
                        // refusal has to come from a test of the old file itself.
                        plat::AtomicWriteFile(r + "/Plumeris/readme.htm", "read-only copy", nullptr, 0444);
                        ::chmod((r + "/Plumeris/readme.htm").c_str(), 0444);
                    },
                    "%T/Plumeris", "Cannot create \"%T/Plumeris/readme.htm\" file.\n\nPermission denied", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes that come up short or closes that fail: the file under its real name is
// never a wrong-sized one, and an older copy stays as it was.
struct IoFault {
    const char* name;
    bool shortWrite;  // else the close fails
    std::string message;
};

void PrintTo(const IoFault& c, std::ostream* os) { *os << c.name; }

class PayloadWriteFault : public SetupWizard, public ::testing::WithParamInterface<IoFault> {
  protected:
    void customise(TSetupState& state) override {
        auto system = TFileIo::System();
        bool shortWrite = GetParam().shortWrite;
        state.Io.write = [=](int fd, const void* data, std::size_t size) -> ssize_t {
            // The first call for plumeris.exe takes 75776 of its 151552 bytes and reports no
            // error. The writer then has to ask for the rest, also 75776, and gets ENOSPC. Both
            // branches go by size, so they work only if the writer passes the whole slice in its
            // first call.
            if (shortWrite && size == kPayloadEntries[1].size) return system.write(fd, data, size / 2);
            if (shortWrite && size == kPayloadEntries[1].size - kPayloadEntries[1].size / 2) {
                errno = ENOSPC;
                return -1;
            }
            return system.write(fd, data, size);
        };
        // The descriptor is really closed before the failure is reported, so none leaks. Files are
        // written in table order, which makes the second close that of plumeris.exe.
        state.Io.close = [=, this](int fd) {
            int rc = system.close(fd);
            if (!shortWrite && ++closes == 2) {
                errno = EIO;
                return -1;
            }
            return rc;
        };
    }
    int closes = 0;
};

// An older program is in place beforehand and must survive both faults whole: new contents may
// take the real name only after the writes and the close went well.
TEST_P(PayloadWriteFault, FailsWithoutATruncatedProgram) {
    const std::string dir = root + "/Plumeris";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_TRUE(plat::AtomicWriteFile(dir + "/plumeris.exe", "older program"));

    expectErrors(1);
    installInto(dir);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], replaceAll(GetParam().message, "%D", dir));
    EXPECT_EQ(readFile(dir + "/plumeris.exe"), "older program");
    // file_id.diz was finished before the fault. Just these two names also means that no temporary
    // file is left and no later file was written.
    EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"file_id.diz", "plumeris.exe"}));
    EXPECT_FALSE(registered());
    EXPECT_EQ(dialog->State().SetupPage, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PayloadWriteFault,
    ::testing::Values(
        IoFault{"ShortWrite", true, "Cannot write to \"%D/plumeris.exe\" file.\n\nNo space left on device"},
        IoFault{"FailedClose", false, "Cannot close \"%D/plumeris.exe\" file.\n\nInput/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupWizard, AFailedTryCanBeFollowedByAGoodOne) {
    expectErrors(1);
    installInto(root + "/missing/Plumeris");
    ASSERT_EQ(errors().size(), 1u);
    folderEdit()->setText(QString::fromStdString(root + "/Plumeris"));
    next();
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(dialog->State().SetupPage, 3);
    EXPECT_EQ(regString("Instpath"), root + "/Plumeris");
}

TEST_F(SetupWizard, AFailedRegistrationIsToldWhileTheInstallStands) {
    // Makes each save of the store fail, which comes after the files are copied. The setup still
    // reaches the finished page, and it shows one box although it registers several values.
    store->SetWriterForTests([](const std::string&, const std::string&, std::string* err) {
        *err = "No space left on device";
        return false;
    });
    expectErrors(1);
    installInto(root + "/Plumeris");
    ASSERT_EQ(errors().size(), 1u);
    const std::string told = "Plumeris has been installed, but it could not be registered for removal.\n\n";
    EXPECT_EQ(errors()[0].substr(0, told.size()), told);
    EXPECT_NE(errors()[0].find("No space left on device"), std::string::npos);
    EXPECT_EQ(dialog->State().SetupPage, 3);
    EXPECT_EQ(listFolder(root + "/Plumeris").size(), kPayloadEntries.size());
}

// The Browse button: the product folder is appended unless the chosen path
// already names it, in exactly that case.
struct BrowseCase {
    const char* name;
    std::string chosen;  // "" cancels; %T is the temp folder
    std::string result;
};

void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }

class BrowseRule : public SetupWizard, public ::testing::WithParamInterface<BrowseCase> {};

// The edit gets a text of its own first, to show that it is passed on as the picker's starting
// folder and that a cancel leaves it alone.
TEST_P(BrowseRule, SetsTheFolderEdit) {
    toFolderPage();
    folderEdit()->setText("/typed/before");
    ui.AnswerFolder(replaceAll(GetParam().chosen, "%T", root));
    dialog->findChild<QPushButton*>("1001")->click();
    auto calls = ui.CallsOf(testsupport::UiCall::BrowseForFolder);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Select a folder for \"Plumeris\" directory");
    // The scripted UI records the picker's title in text and its starting folder in caption.
    EXPECT_EQ(calls[0].caption, "/typed/before");
    EXPECT_EQ(folderEdit()->text().toStdString(), replaceAll(GetParam().result, "%T", root));
}

// The root row covers a path that already ends in "/", where no second one may be added.
INSTANTIATE_TEST_SUITE_P(
    Rows, BrowseRule,
    ::testing::Values(BrowseCase{"AppendsProductFolder", "%T/Tools", "%T/Tools/Plumeris"},
                      BrowseCase{"KeepsPathNamingTheProduct", "%T/Plumeris Stuff", "%T/Plumeris Stuff"},
                      BrowseCase{"ProductTestIsCaseSensitive", "%T/plumeris", "%T/plumeris/Plumeris"},
                      BrowseCase{"FolderRoot", "/", "/Plumeris"},
                      BrowseCase{"CancelKeepsText", "", "/typed/before"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a new account ---------------------------------------------------------------------------

// For its lifetime the process writes as an ordinary user (nobody) in a new home of its own,
// also when the suite runs as root; Active() is false where that could not be done.
class AsNewUser {
  public:
    // makeHome false: an account whose home folder was never made.
    explicit AsNewUser(const std::string& home, bool makeHome = true) {
        if (makeHome) ::mkdir(home.c_str(), 0755);
        saved_[0] = envOf("HOME");
        saved_[1] = envOf("XDG_DATA_HOME");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        // The group goes first, because a process that has given up root may no longer change it.
        // Only the effective ids change, which are the ones DefaultInstallFolder and
        // DefaultProgramsFolder go by.
        switched_ = (!makeHome || ::chown(home.c_str(), kNobody, kNobody) == 0) && ::setegid(kNobody) == 0 &&
                    ::seteuid(kNobody) == 0;
        active_ = switched_;
    }
    ~AsNewUser() {
        if (switched_) {
            // The user comes back first, since setting the group needs root again. This works
            // because the real user id was never changed.
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
        restore("HOME", saved_[0]);
        restore("XDG_DATA_HOME", saved_[1]);
    }
    bool Active() const { return active_; }

    static constexpr uid_t kNobody = 65534;

  private:
    // The flag tells an unset variable from an empty one, so restore can unset it again instead of
    // leaving it empty.
    static std::pair<bool, std::string> envOf(const char* name) {
        const char* v = std::getenv(name);
        return {v != nullptr, v ? v : ""};
    }
    static void restore(const char* name, const std::pair<bool, std::string>& v) {
        if (v.first)
            ::setenv(name, v.second.c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::pair<bool, std::string> saved_[2];
    // switched_ is true only when the ids were changed, active_ also for a run that began as an
    // ordinary user.
    bool switched_ = false;
    bool active_ = false;
};

// A new account has a home and nothing in it: the folder the setup offers there installs
// with Next, Agree and Next, as main() sets it up.
TEST(SetupOnANewAccount, InstallsIntoTheFolderItOffers) {
    // QTemporaryDir makes its folder for the owner alone. It is opened to 0755 below, so that the
    // user switched to can pass through it to the home inside.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ::chmod(tmp.path().toLocal8Bit().constData(), 0755);
    const std::string home = tmp.path().toStdString() + "/home";
    testsupport::ScriptedUi ui;
    {
        // Inside its own block, so the first rights are back before tmp is removed. The store and
        // the dialog are declared after it and so end while the switch still holds.
        AsNewUser user(home);
        if (!user.Active()) GTEST_SKIP() << "cannot write as an ordinary user here";
        TSetupState state;
        state.InstallFolder = DefaultInstallFolder();
        state.ProgramsFolder = DefaultProgramsFolder();
        // rfind at position 0 tests for a prefix. The new home has no .local/opt, so the folder
        // offered is home + "/Plumeris", and the menu folder is .local/share/applications under
        // the same home.
        ASSERT_EQ(state.InstallFolder.rfind(home + "/", 0), 0u) << state.InstallFolder;
        ASSERT_EQ(state.ProgramsFolder.rfind(home + "/", 0), 0u) << state.ProgramsFolder;
        state.StepDelayMs = 0;
        plat::RegistryStore store(home + "/registry");
        state.Registry = TUninstallRegistry::Store(&store);
        TSetupDialog dialog(std::move(state));
        dialog.show();
        auto* next = dialog.findChild<QPushButton*>("IDOK");
        // The button stays the same object through all pages and just changes its label. The third
        // click runs the whole install.
        for (int page = 0; page < 3; ++page) QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 0u);
        EXPECT_EQ(dialog.State().SetupPage, 3);
        for (const PayloadEntry& e : kPayloadEntries) {
            SCOPED_TRACE(e.name);
            // No separator is added here: the state's folder still ends in "/" after an install.
            EXPECT_TRUE(readFile(dialog.State().InstallFolder + e.name) == payloadSlice(e));
        }
        EXPECT_EQ(listFolder(dialog.State().GroupFolder).size(), 3u);  // the three menu entries
    }
}

// An account whose home folder does not exist: the setup offers a folder that can be made,
// and it installs there, or into a good folder the user types, with Next, Agree and Next;
// one box says why the menu entries could not be made.
struct NoHomeCase {
    const char* name;
    bool typed;  // the user types a folder of their own instead of the one offered
};
class SetupWithoutAHome : public ::testing::TestWithParam<NoHomeCase> {};

// With the home folder missing, the offered folder comes from TMPDIR, as this user may not write
// to the system folder. The missing menu entries must not fail the install: the finished page is
// reached after one box.
TEST_P(SetupWithoutAHome, InstallsIntoAGoodFolderAndSaysWhyThereAreNoMenuEntries) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string base = tmp.path().toStdString();
    ::chmod(base.c_str(), 0755);
    const std::string home = base + "/gone";  // never made
    const std::string own = base + "/own";    // the user's own folder, typed
    const std::string spare = base + "/tmp";  // the temporary folder
    // Made and handed over before the switch of user. In a run without root the chown fails and
    // does not matter, as the folders already belong to the user.
    for (const std::string& f : {own, spare}) {
        ::mkdir(f.c_str(), 0755);
        (void)!::chown(f.c_str(), AsNewUser::kNobody, AsNewUser::kNobody);
    }
    const char* savedTmp = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards savedTmp
    // is just tested for null.
    const std::string oldTmp = savedTmp ? savedTmp : "";
    ::setenv("TMPDIR", spare.c_str(), 1);
    testsupport::ScriptedUi ui;
    ui.AnswerBox(plat::IDOK);
    {
        AsNewUser user(home, false);
        if (!user.Active()) {
            // AsNewUser does not look after TMPDIR, and the skip returns before the last line that
            // restores it.
            savedTmp ? ::setenv("TMPDIR", oldTmp.c_str(), 1) : ::unsetenv("TMPDIR");
            GTEST_SKIP() << "cannot write as an ordinary user here";
        }
        TSetupState state;
        state.InstallFolder = DefaultInstallFolder();
        state.ProgramsFolder = DefaultProgramsFolder();
        EXPECT_EQ(state.InstallFolder, spare + "/Plumeris") << "a folder that can be made";
        state.StepDelayMs = 0;
        plat::RegistryStore store(spare + "/registry");
        state.Registry = TUninstallRegistry::Store(&store);
        TSetupDialog dialog(std::move(state));
        dialog.show();
        auto* next = dialog.findChild<QPushButton*>("IDOK");
        // Stops on the folder page, where the edit exists and can be typed into; the third click
        // comes after the typing.
        for (int page = 0; page < 2; ++page) QTest::mouseClick(next, Qt::LeftButton);
        if (GetParam().typed) {
            auto* edit = dialog.findChild<QLineEdit*>("1000");
            ASSERT_NE(edit, nullptr);
            // Selected first, so the typed path replaces the offered one instead of being added to
            // it.
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromStdString(own + "/Plumeris"));
        }
        QTest::mouseClick(next, Qt::LeftButton);
        const std::string installed = (GetParam().typed ? own : spare) + "/Plumeris/";
        EXPECT_EQ(dialog.State().SetupPage, 3);
        EXPECT_EQ(dialog.State().InstallFolder, installed);
        for (const PayloadEntry& e : kPayloadEntries) {
            SCOPED_TRACE(e.name);
            EXPECT_TRUE(readFile(installed + e.name) == payloadSlice(e));
        }
        const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        // The menu folder lies under the missing home, so the box has to name that home as the
        // reason.
        EXPECT_NE(boxes[0].text.find("\"" + home + "\" does not exist"), std::string::npos) << boxes[0].text;
    }
    savedTmp ? ::setenv("TMPDIR", oldTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}

INSTANTIATE_TEST_SUITE_P(NewAccount, SetupWithoutAHome,
                         ::testing::Values(NoHomeCase{"Offered", false}, NoHomeCase{"Typed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

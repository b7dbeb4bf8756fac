// What the shell hand-off opens, and what it refuses to open.
#include "platform/ui/widgets/QtUiServices.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace plat;

namespace {

// One row of the table: a request and the address it must give. Both target and expected go
// through expand(), as the folder is known only at run time.
struct TargetCase {
    const char* name;
    const char* verb;
    const char* target;    // "$D" is the fixture's folder
    const char* expected;  // the address opened, or nullptr when refused
};
// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class ShellTarget : public ::testing::TestWithParam<TargetCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        d = dir.path().toStdString();
        // The three files differ in what should decide their fate: page.html has no execute bit
        // and is opened, tool.sh is refused for its execute bit, and app.Desktop has none but is
        // refused for its extension, whatever its case.
        write("page.html", QFile::ReadOwner | QFile::WriteOwner);
        write("tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write("app.Desktop", QFile::ReadOwner | QFile::WriteOwner);
        QDir(dir.path()).mkdir("sub");
    }
    void write(const char* name, QFile::Permissions p) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // Set explicitly, since the permissions of a newly created file depend on the process's
        // umask.
        f.setPermissions(p);
    }
    std::string expand(const char* s) const {
        std::string out = s;
        // Searches from the start after each replacement, so it ends only because the folder's
        // path does not itself contain "$D".
        for (size_t at; (at = out.find("$D")) != std::string::npos;) out.replace(at, 2, d);
        return out;
    }
    QTemporaryDir dir;
    std::string d;
};

}  // namespace

TEST_P(ShellTarget, OpensOnlyAddressesAndPlainFiles) {
    const TargetCase& c = GetParam();
    // The "RelativePage" row names a file without a folder, which is resolved against the working
    // folder.
    QDir::setCurrent(dir.path());
    QUrl url;
    std::string why;
    const bool ok = ShellTargetUrl(c.verb, expand(c.target), url, why);
    if (c.expected) {
        ASSERT_TRUE(ok) << why;
        // toString() gives the readable form, so the space in "a b.html" is compared as a space
        // and not as %20.
        EXPECT_EQ(url.toString().toStdString(), expand(c.expected));
    } else {
        EXPECT_FALSE(ok) << url.toString().toStdString();
        // A refusal must also give its reason.
        EXPECT_FALSE(why.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShellTarget,
    ::testing::Values(TargetCase{"WebAddress", "open", "http://127.0.0.1/a b.html",
                                 "http://127.0.0.1/a b.html"},
                      TargetCase{"MailAddress", "", "mailto:ann@example.test", "mailto:ann@example.test"},
                      TargetCase{"BareWww", "open", "www.example.test/x", "http://www.example.test/x"},
                      TargetCase{"LocalPage", "open", "$D/page.html", "file://$D/page.html"},
                      TargetCase{"RelativePage", "open", "page.html", "file://$D/page.html"},
                      TargetCase{"FileAddress", "open", "file://$D/page.html", "file://$D/page.html"},
                      TargetCase{"ExploreFolder", "explore", "$D/sub", "file://$D/sub"},
                      TargetCase{"ExploreAFileOpensItsFolder", "explore", "$D/page.html", "file://$D"},
                      TargetCase{"ExecutableRefused", "open", "$D/tool.sh", nullptr},
                      TargetCase{"ExecutableAsFileAddressRefused", "open", "file://$D/tool.sh", nullptr},
                      TargetCase{"LauncherRefused", "open", "$D/app.Desktop", nullptr},
                      TargetCase{"ScriptAddressRefused", "open", "javascript:alert(1)", nullptr},
                      TargetCase{"ExploreWebRefused", "explore", "http://127.0.0.1/", nullptr},
                      TargetCase{"EmptyRefused", "open", "  ", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

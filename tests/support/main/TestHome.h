#pragma once
// Gives each test process a private, empty home: HOME, the XDG folders, the registry
// store and the programs' folders all point into a fresh temporary folder, removed at
// exit. So no test can touch the real home folder, and tests running side by side
// never share a hive file or a log.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TestHome {
  public:
    TestHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
        if (char* dir = ::mkdtemp(tmpl.data())) root_ = dir;
        if (root_.empty()) std::abort();  // nowhere safe to run
        const struct {
            const char* name;
            const char* sub;
        } vars[] = {
            {"HOME", ""},
            {"XDG_CONFIG_HOME", "/config"},
            {"XDG_DATA_HOME", "/data"},
            {"XDG_CACHE_HOME", "/cache"},
            {"XDG_RUNTIME_DIR", "/runtime"},
            {"REGISTRY_HOME", "/registry"},
            {"VANTREL_HOME", "/vantrel"},
            {"OSKAVEL_HOME", "/oskavel"},
        };
        for (const auto& v : vars) {
            std::string path = root_ + v.sub;
            std::filesystem::create_directories(path);
            ::setenv(v.name, path.c_str(), 1);
        }
        std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all);
        ::unsetenv("PROTECT_KEY_FILE");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef SUITE_SOURCE_DIR
        ::setenv("SUITE_SOURCE_DIR", SUITE_SOURCE_DIR, 0);
#endif
    }
    ~TestHome() {
        if (std::getenv("SUITE_KEEP_TEST_HOME")) return;
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

  private:
    std::string root_;
};

}  // namespace testsupport

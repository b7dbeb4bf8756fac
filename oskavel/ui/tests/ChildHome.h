#pragma once
// The program's settings for a test that starts it as a child process.
#include "oskavel/ui/options/GeneralSettings.h"
#include "platform/core/Registry.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>

// A fresh settings folder for the program in which the first-run dialogs are done and the
// new-version check is off, so a run asks nothing and talks only to loopback; its copies go
// to "copy" in it.
struct ChildHome {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // firstRunDone false: a new user's settings, with nothing stored yet but the save folder
    // and the version check's server.
    explicit ChildHome(bool firstRunDone = true) {
        const QString base = dir.path();
        for (const char* sub : {"home", "data", "config", "reg", "osk", "run"}) QDir(base).mkpath(sub);
        env.insert("HOME", base + "/home");
        env.insert("XDG_DATA_HOME", base + "/data");
        env.insert("XDG_CONFIG_HOME", base + "/config");
        env.insert("XDG_RUNTIME_DIR", base + "/run");
        env.insert("REGISTRY_HOME", base + "/reg");
        env.insert("OSKAVEL_HOME", base + "/osk");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        plat::RegistryStore store((base + "/reg").toStdString());
        store.CreateKey(plat::HKEY_CURRENT_USER, kGeneralKey);
        if (firstRunDone)
            store.SetValue(plat::HKEY_CURRENT_USER, kGeneralKey, "Shown Disclaimer",
                           plat::RegValue::Dword(930));
        store.SetValue(plat::HKEY_CURRENT_USER, kGeneralKey, "Notify Version", plat::RegValue::Dword(0));
        store.SetValue(plat::HKEY_CURRENT_USER, kGeneralKey, "Version Server",
                       plat::RegValue::String("127.0.0.1:9"));
        store.SetValue(plat::HKEY_CURRENT_USER, kGeneralKey, "Save Directory",
                       plat::RegValue::String((base + "/copy").toStdString()));
        store.Flush();
    }
    std::string Path(const char* rel) const { return (dir.path() + "/" + rel).toStdString(); }
    // The program writes its log, information lines included, to "run/crawl.log"; its path.
    std::string LogToFile() const {
        const std::string log = Path("run/crawl.log");
        plat::RegistryStore store((dir.path() + "/reg").toStdString());
        store.SetValue(plat::HKEY_CURRENT_USER, kGeneralKey, "Log File", plat::RegValue::String(log));
        store.Flush();
        return log;
    }
};

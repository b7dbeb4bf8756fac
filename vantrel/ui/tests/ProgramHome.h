#pragma once
// A private home for the program started as a child process: a new user's first start,
// never the real home folder. Its program folder is Folder().
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <string>

// The program built beside the test program.
inline QString ProgramPath() { return QCoreApplication::applicationDirPath() + "/vantrel"; }

struct ProgramHome {
    QTemporaryDir dir;
    std::string Folder() const { return dir.path().toStdString() + "/vantrel"; }
    // The environment the program starts with, on the given Qt platform.
    QProcessEnvironment Environment(const QString& platform = "offscreen") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = dir.path();
        env.insert("HOME", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("REGISTRY_HOME", root + "/registry");
        env.insert("VANTREL_HOME", QString::fromStdString(Folder()));
        env.insert("QT_QPA_PLATFORM", platform);
        return env;
    }
};

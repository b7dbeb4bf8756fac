#pragma once
// The once-per-run question to the product's server whether a newer version is published,
// and the dialog that announces one.
// Thread rules: CheckForNewVersion runs on a download worker; the dialog is always shown on
// the window thread, the worker waiting for it.
#include "oskavel/engine/base/ProductInfo.h"

#include <QDialog>

#include <string>

class QCheckBox;

namespace plat::inet {
class CInternetSession;
}

// The server of "/version.txt": "General"/"Version Server" as "host" or "host:port".
inline constexpr const char* kDefaultVersionServer = kOskavelVersionServer;
// The version file's first line is a short decimal number; anything longer is no answer.
inline constexpr size_t kMaxVersionLine = 32;

// True when the check was made: the version file was read (200) or was unchanged since the
// last check (304). Every call after the first of the run returns true at once.
bool CheckForNewVersion(plat::inet::CInternetSession* session, const std::string& url);
// Lets a later call check again (tests).
void ResetNewVersionCheck();
// The number of a version line: digits with at most one dot; false for anything else.
bool ParseVersionLine(const std::string& line, double& version);

class CNewVersionDlg : public QDialog {
  public:
    explicit CNewVersionDlg(const std::string& version, QWidget* parent = nullptr);
    bool DoNotNotify() const { return m_doNotNotify; }

  protected:
    void done(int result) override;

  private:
    std::string m_version;
    QCheckBox* m_check;
    bool m_doNotNotify = false;
};

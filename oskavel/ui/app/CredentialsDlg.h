#pragma once
// The prompt for a user name and password when a server (401) or the proxy (407) refuses a
// request, and the bridge that lets a download worker ask it.
// Thread rules: the dialog lives on the window thread only. AskForCredentials may be called
// from any thread; from a worker it posts the question to the window thread and waits,
// giving up (as a cancel) when the crawl is being stopped or the application goes.
#include "platform/inet/InternetSession.h"

#include <QDialog>

#include <string>

class QLineEdit;

class CCredentialsDlg : public QDialog {
  public:
    explicit CCredentialsDlg(const plat::inet::CredentialRequest& request, QWidget* parent = nullptr);
    std::string User() const;
    std::string Password() const;

  private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

// Shows CCredentialsDlg for the request on the window thread; true with user and password when
// the user confirmed with a user name. One prompt at a time.
bool AskForCredentials(const plat::inet::CredentialRequest& request, std::string& user,
                       std::string& password);

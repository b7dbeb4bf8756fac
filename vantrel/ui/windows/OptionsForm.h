#pragma once
// TOptions: the "Vantrel Options" dialog, which moves the global settings into its
// controls and back. Six pages; "Firewall" and "Queued Sites" are never shown, their
// settings are only carried through. ExecuteOptions loads, shows and stores; it shows the
// dialog again, as the user left it, while the values do not store.
//
// The dialog is made once and reused; every run reloads it from the settings. The
// phone-book entries come from the dial-up component given with SetRas (not owned),
// or from the settings unit's phone book when none is given. Window thread only.
#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace plat {
class TRAS;
}

// A proxy port as typed: decimal digits (blanks around allowed) naming a port from 1 to
// 65535. On success port is the number's plain decimal text, the form the clients use.
bool ProxyPortFromText(const std::string &text, std::string &port);

class TOptions : public QDialog {
  public:
    explicit TOptions(QWidget *parent = nullptr);

    static constexpr int HelpContext = 1010;
    static constexpr int PortHelpContext = 10060;
    static constexpr const char *kBadPortText = "Proxy port doesn't contain a valid number";

    void SetRas(plat::TRAS *ras) { ras_ = ras; }

    // True when the values were stored; false when cancelled (nothing stored).
    bool ExecuteOptions();
    void LoadOptionControls();
    // False (after its message) when the proxy port is no port; nothing is stored then.
    bool StoreOptionControls();

    void UseProxyClick();
    void UseDialUpClick();
    void UseBrowserClick();
    void RefererVantrelClick();
    void RefererIEClick();
    void RefererNetscapeClick();
    void RefererCustomClick();
    void BrowseClick();
    void HelpClick();
    void FormShow() {}

    QTabWidget *PageControl1;
    QWidget *ConnectionPage, *FirewallPage, *NewSitePage, *BrowsingPage, *QueuedSitesPage, *GeneralPage;
    QPushButton *Help, *Ok, *Cancel;

    // "Connection"
    QSpinBox *Retries, *TimeOut, *Parallel;
    QCheckBox *UseDialUp;
    QComboBox *PhoneBook;
    QCheckBox *Silent, *Disconnect, *UseProxy;
    QLineEdit *ProxyName, *ProxyPort, *ProxyUsername, *ProxyPassword;
    // "Firewall"
    QCheckBox *SocksAuthenticate;
    QLineEdit *SocksServer, *SocksPort;
    QComboBox *SocksLevel;
    QLineEdit *SocksUserCode, *SocksPassword;
    // "New Site"
    QLineEdit *DefaultRoot;
    QPushButton *Browse;
    QRadioButton *WholeSite, *SinglePage, *AllFiles, *NoLarge, *TextOnly;
    QCheckBox *Clipboard;
    // "Browsing"
    QRadioButton *DialNone, *DialPageLoad, *DialLink;
    QCheckBox *UseBrowser, *HomeToRoot, *ShowImages;
    // "Queued Sites"
    QCheckBox *SchStartAutomatic;
    QRadioButton *SchManAuto, *SchManPrompt;
    QCheckBox *SchDoMaxTime, *SchDoMaxAllFiles, *SchDoMaxSiteFiles;
    QSpinBox *SchMaxTime, *SchMaxAllFiles, *SchMaxSiteFiles;
    QCheckBox *SchDisconnect, *SchClose, *SchShutDown;
    // "General"
    QCheckBox *Recycle, *Notify;
    QRadioButton *RefererVantrel, *RefererIE, *RefererNetscape, *RefererCustom;
    QLineEdit *RefererText;
    QCheckBox *ShowNews, *ShowSpecial;

  private:
    void refererChosen(int choice);
    int refererIndex() const;

    plat::TRAS *ras_ = nullptr;
    QLabel *connectionLabel_;
    QLabel *proxyNameLabel_, *proxyPortLabel_, *proxyUserLabel_, *proxyPasswordLabel_;
};

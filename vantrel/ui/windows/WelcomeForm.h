#pragma once
// TWelcome: the first-run questions "Welcome to Vantrel": a dial-up or a permanent
// connection, and whether to go through a proxy. Execute fills it from the settings,
// runs it and, on OK, stores the answers; Cancel stores nothing.
//
// Made per use (the main window runs it once, on the first run, before it shows).
// Window thread only.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TWelcome : public QDialog {
  public:
    explicit TWelcome(QWidget *parent = nullptr);

    // True when the answers were stored.
    bool Execute();
    void UseProxyClick();

    QRadioButton *UseDialUp, *UsePermanent;
    QGroupBox *ProxyGroup;
    QCheckBox *UseProxy;
    QLineEdit *Proxy, *Port, *Username, *Password;
    QPushButton *OK, *Cancel;

  protected:
    // With a proxy chosen, OK closes only on a port the clients can use.
    void accept() override;

  private:
    QLabel *proxyLabel_, *portLabel_, *usernameLabel_, *passwordLabel_;
};

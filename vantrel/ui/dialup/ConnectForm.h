#pragma once
// TConnect: the "Connect" dialog in which the user picks the phone-book entry, user name,
// password and phone number before a dial through TConnecting. A failed dial shows the
// dialog again; a remembered password is stored protected, and unticking Remember
// removes the stored one.
//
// Window thread only. Created once and reused.
#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TConnecting;

class TConnect : public QDialog {
    Q_OBJECT

  public:
    explicit TConnect(TConnecting& connecting, QWidget* parent = nullptr);
    ~TConnect() override;

    // 0 connected, 1 cancelled, 2 failed. While the dialog is showing, a second call waits
    // for it and returns its result.
    int Execute(const std::string& entry);
    int Result = 1;

    // Loads the selected entry's dial parameters into the boxes.
    void ConnectionChange();

    QComboBox* Connection;
    QLineEdit* Username;
    QLineEdit* Password;
    QCheckBox* Remember;
    QLineEdit* Number;
    QPushButton* OK;
    QPushButton* Cancel;

  private:
    TConnecting& connecting_;
};

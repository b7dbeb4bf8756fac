#pragma once
// "Oskavel - Conditions of Use", shown once per new version. Window thread only.
#include <QDialog>

class CDisclaimerDlg : public QDialog {
  public:
    explicit CDisclaimerDlg(QWidget* parent = nullptr);
};

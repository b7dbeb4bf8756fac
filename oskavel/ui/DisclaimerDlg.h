#pragma once
// "Oskavel - Conditions of Use", shown once per new version. Window thread only.
#include <QDialog>

extern const char* const kConditionsOfUseText;  // 41546

class CDisclaimerDlg : public QDialog {
  public:
    explicit CDisclaimerDlg(QWidget* parent = nullptr);
};

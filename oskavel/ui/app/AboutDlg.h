#pragma once
// "About Oskavel": the version, the home page and feedback links and the credit line.
// Window thread only.
#include <QDialog>

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

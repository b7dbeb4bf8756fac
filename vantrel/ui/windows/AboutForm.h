#pragma once
// TAbout: the "About Vantrel" box with the version and the maker's web and mail
// addresses (a click opens them). The second double click on the product name, and every
// later one in the same run, opens the diagnostics form.
//
// Created once at start; window thread only.
#include <QDialog>

class QLabel;
class QPushButton;
class TSecret;

class TAbout : public QDialog {
  public:
    // secret: the diagnostics form (not owned; null: none).
    explicit TAbout(TSecret* secret, QWidget* parent = nullptr);

    void FormShow();
    void LinkClick();
    void EMailClick();
    void Label2DblClick();
    int DoubleClicks() const { return doubleClicks_; }

    QLabel *Maker, *Label2, *TM, *Version, *Link, *EMail;
    QPushButton* OK;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TSecret* secret_;
    int doubleClicks_ = 0;
};

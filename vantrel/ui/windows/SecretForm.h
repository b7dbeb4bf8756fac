#pragma once
// TSecret: the "Secret Form" of diagnostics, opened from the About box. Its boxes are read
// elsewhere: "Show all buttons" by the command rules, "Don't delete temp files" by the
// site runs (rewritten pages keep their ".temp" files). "StripLinks Test" opens the link
// test form.
//
// Created once at start; window thread only.
#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;

class TSecret : public QDialog {
  public:
    explicit TSecret(QWidget* parent = nullptr);

    // Opens the link test form; by default one made on first use and kept.
    std::function<void()> OpenLinkTest;

    void FormShow();
    void FormClose();
    void SLTestClick();

    QCheckBox *ShowAll, *DontDelete, *VerboseLog;
    QPushButton *SLTest, *OK;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
};

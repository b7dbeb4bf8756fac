#pragma once
// TDeleteConfirm: "Delete Site", which asks whether to delete the site's entry, its
// downloaded files, or both. The delete command sets the boxes, hides the category
// warning and runs it.
//
// Created once at start; window thread only.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TDeleteConfirm : public QDialog {
  public:
    static constexpr int kHelpContext = 1030;

    explicit TDeleteConfirm(QWidget *parent = nullptr);

    void FormShow();
    void BtnHelpClick();
    // Hides both warning lines and shrinks the dialog to end below the boxes and buttons.
    void HideCategoryWarning();

    QLabel *Question, *Warning1, *Warning2;
    QCheckBox *Site, *Files;
    QPushButton *OK, *Cancel, *BtnHelp;

  protected:
    void showEvent(QShowEvent *event) override;
};

#pragma once
// TSiteInfo: the "Site Information" dialog (address, log-in, file classes, size limit and
// depth limits of one site on three tabs), and EditSiteInfo, which fills it from a site,
// runs it and writes it back, offering to move the site's copy when the folder changed.
//
// Window thread only.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TSite;

class TSiteInfo : public QDialog {
  public:
    explicit TSiteInfo(QWidget* parent = nullptr);

    static constexpr int HelpContext = 1000;

    // Each depth spin edit is enabled with its "Up to a depth of" button, the size with
    // its box.
    void SetEnables();
    void BtnHelpClick();

    QTabWidget* Tabs;
    QLineEdit *URL, *Name, *Folder, *Username, *Password;
    QPushButton* Select;
    QCheckBox *Text, *Graphics, *Multimedia, *OtherTypes, *fFileSize;
    QSpinBox* FileSize;
    QCheckBox* PrimaryOnlySubs;
    QRadioButton *fPrimaryDepth, *PrimaryAll, *NotOthers, *Others, *fOtherDepth, *OtherAll;
    QSpinBox *PrimaryDepth, *ServerDepth, *OtherDepth;
    QPushButton *OK, *Cancel, *BtnHelp;

  protected:
    void showEvent(QShowEvent* event) override;
};

// Fills the dialog from the site, runs it and, on OK, moves the copy when the folder
// changed and the user agrees, then writes every field back (a failed move keeps the old
// folder and says why). True on OK.
bool EditSiteInfo(TSiteInfo& dialog, TSite& site);

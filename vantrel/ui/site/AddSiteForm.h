#pragma once
// TAddSite: the "Add New Site" dialog: address, name and folder of a new site, a range and
// a speed preset that act on the site directly, and "A&dvanced", which opens the
// site-information dialog on the same site.
//
// The caller hands in the site (Site) and the dialogs and lists it needs before showing
// it, and after OK takes the three edits into the site. Window thread only.
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TSite;
class TSiteInfo;
class TSiteList;

class TAddSite : public QDialog {
  public:
    explicit TAddSite(QWidget* parent = nullptr);

    static constexpr int HelpContext = 20;

    // The site-information dialog that "A&dvanced" opens (not owned; null: the button
    // does nothing) and the sites whose folders a new folder must not take.
    void SetSiteInfo(TSiteInfo* dialog) { siteInfo_ = dialog; }
    void SetSiteList(const TSiteList* list) { siteList_ = list; }

    void URLExit();
    void NameChange();
    void NameExit();
    void FolderChange();
    void SelectClick();
    void RangeClick();
    void SpeedClick();
    void LoadFromSite();
    void AdvancedClick();
    void BtnHelpClick();
    // OK closes only with a folder name that is allowed; Cancel always closes.
    bool FormCloseQuery();

    int RangeIndex() const;
    int SpeedIndex() const;
    void SetRangeIndex(int item);
    void SetSpeedIndex(int item);

    QLineEdit *URL, *Name, *Folder;
    QPushButton* Select;
    QGroupBox *Range, *Speed;
    QPushButton *Advanced, *BtnHelp, *OK, *Cancel;

    bool Guard = false;
    bool FolderEdited = false;
    bool NameEdited = false;
    TSite* Site = nullptr;
    bool LoadGuard = false;

  protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;

  private:
    QButtonGroup* rangeGroup_;
    QButtonGroup* speedGroup_;
    TSiteInfo* siteInfo_ = nullptr;
    const TSiteList* siteList_ = nullptr;
};

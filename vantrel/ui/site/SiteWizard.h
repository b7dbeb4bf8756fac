#pragma once
// TSiteWizardForm: the one dialog through which a site record is created or changed. A
// column of page links, a notebook of eleven pages found by name, and Cancel, Help, Back,
// Next and Finish. The caller makes a fresh wizard per use, calls one entry operation and
// frees it afterwards.
//
// The wizard edits a copy of the site's filter rules and expression and writes them
// into the site only in SaveToSite, so Cancel in edit mode leaves the rules as they were.
// Loading a site sets every control with the handlers quiet and the derived states
// worked out afterwards, so opening and closing with OK changes nothing in the record.
//
// Window thread only.
#include "vantrel/engine/store/Site.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TFilterTestForm;
class TSiteList;
class TSpinTime;

class TSiteWizardForm : public QDialog {
  public:
    explicit TSiteWizardForm(QWidget* parent = nullptr);
    ~TSiteWizardForm() override;

    // The sites whose folders a new site's folder must not take; not owned, may be null.
    void SetSiteList(const TSiteList* list) { SiteList = list; }

    // The five entry operations; each returns true when the dialog ended with OK.
    bool AddSite(TSite& site);
    bool AddSiteAdvanced(TSite& site);
    bool EditSite(TSite& site);
    bool ImportSite(TSite& site);
    // kind: 0 favourites, 1 bookmarks, 2 text file, 3 HTML file. The wizard keeps its
    // temporary site until it is destroyed, so the caller calls SaveToSiteForMultiAdd
    // for each new site before freeing the wizard.
    bool AddMultipleSites(uint8_t& kind, std::string& fileName, std::string& folder,
                          const std::string& categoryPath);
    // Everything but the Name page's fields (name, address, folder, log-in).
    void SaveToSiteForMultiAdd(TSite& site);

    void SetDefaults();
    void LoadFromSite(TSite& site);
    void SaveToSite(TSite& site);

    // Pages and walking.
    QWidget* PageByName(const std::string& name) const;  // null (and a message) when none
    std::string ShownPage() const;                       // the notebook's page
    void GotoPage(int index);
    bool ValidatePage(const std::string& name);
    void NextClick();
    void BackClick();
    void FinishClick();
    void LinkClick(int index);
    void AdvancedClick();
    void RangeAdvancedBtnClick();
    void TypeAdvancedBtnClick();
    void HelpClick();
    int PageHelpContext(const std::string& name) const;

    // Filters page.
    void AddFilterClick();
    void EditFilterClick();
    void DeleteFilterClick();
    void MoveUpClick();
    void MoveDownClick();
    void TestClick();
    void FillFilterList();
    void FilterButtonStates();
    int FilterOfRow(int row) const;
    // The rules and expression under edit (the test form tests these).
    TSite& WorkSite() { return work_; }

    // Frame.
    std::array<QLabel*, 10> Links{};
    QCheckBox* Advanced;
    QPushButton* Cancel;
    QPushButton* Help;
    QPushButton* Back;
    QPushButton* Next;
    QPushButton* Finish;
    QStackedWidget* Notebook;
    // MultiAdd
    QRadioButton *AddExplorer, *AddNetscape, *AddTextfile, *AddHTMLfile;
    QLabel *TextFileLabel, *HTMLFileLabel;
    QLineEdit *TextFileName, *HTMLFileName, *MultiFolder;
    QPushButton *TextBrowse, *HTMLBrowse, *MultiFolderBrowse;
    // Name
    QLineEdit *URL, *Name, *Folder, *Username, *Password;
    QLabel* FileFolder;
    QPushButton* Select;
    // Range
    QRadioButton *RangeSingle, *RangeWhole, *RangeCustom;
    QCheckBox *SubPages, *GraphicServers;
    QPushButton* RangeAdvancedBtn;
    QRadioButton *TypeAll, *TypeNoLarge, *TypeText, *TypeCustom;
    QPushButton* TypeAdvancedBtn;
    // RangeAdvanced
    QRadioButton *fPrimaryDepth, *PrimaryAll, *NotOthers, *Others, *fOtherDepth, *OtherAll;
    QSpinBox *PrimaryDepth, *ServerDepth, *OtherDepth;
    // TypeAdvanced
    QCheckBox *Text, *Graphics, *Multimedia, *OtherTypes, *fFileSize, *SmallerThan;
    QSpinBox *FileSize, *SmallerThanSize;
    // Filters
    QListWidget* FilterList;
    QPushButton *AddFilter, *EditFilter, *DeleteFilter, *Test, *MoveUp, *MoveDown;
    QCheckBox* AdvancedFilter;
    QLabel* ExpressionCaption;
    QLineEdit* AdvancedExpression;
    // Scheduling
    QRadioButton *SchedNow, *SchedGo, *SchedOnDay;
    QComboBox* SchedDay;
    TSpinTime* SchedTime;
    // Updating
    QRadioButton *UpdGo, *UpdDays, *UpdOnDate;
    std::array<QCheckBox*, 7> UpdWeekdays{};  // UpdMonday ... UpdSunday
    QComboBox* UpdDate;
    QRadioButton *UpdAtTime, *UpdEvery;
    TSpinTime* UpdTime;
    QSpinBox* UpdEveryMins;
    TSpinTime *UpdBetweenStart, *UpdBetweenFinish;
    // Options
    QCheckBox *QuickUpdate, *ChangeExtensions, *DeleteOnUpdate, *NoReParse;
    // StripNow
    QRadioButton *StripYes, *StripNo;

    // Fields of the design.
    int CurrentPage = 0;
    bool FilesChanged = false;
    TFilterTestForm* TestForm;  // owned (a child)
    TSite* Site = nullptr;
    uint8_t Mode = 2;  // 0 import, 1 edit, 2 add, 3 multi-add
    QStringList PageList;
    QString SimplePages, AdvancedPages;
    QString SimpleCaptions, AdvancedCaptions;
    bool FolderEdited = false;
    bool NameEdited = false;
    bool Guard = false;
    bool Finished = false;
    bool SavedAdvancedFiltering = false;
    std::string SavedExpression;
    bool AdvancedMode = false;
    bool SchedTimeChanged = false;
    bool UpdTimeChanged = false;
    const TSiteList* SiteList = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildFrame();
    void buildPages();
    QWidget* addPage(const char* name, int helpContext);
    void connectHandlers();
    void setModeLists(uint8_t mode);
    void SetLinkCaptions(const QString& text);
    void SwitchPageList(const QString& pages, const QString& captions);
    void FocusPage(const std::string& name);
    void FailPage(const std::string& page, QWidget* control);
    bool FormCloseQuery();
    void CenterOnScreen();
    bool runDialog();
    void beginSite(TSite& site, uint8_t mode);
    void saveSettings(TSite& site, bool namePage);

    // Handlers (each returns at once while Guard is set).
    void URLExit();
    void NameChange();
    void NameExit();
    void FolderChange();
    void SelectClick();
    void RangeClick();
    void SetRangeEnables();
    void TypeClick();
    void SetTypeEnables();
    void AddMultiTypeClick();
    void TextBrowseClick();
    void HTMLBrowseClick();
    void MultiFolderBrowseClick();
    void AdvancedFilterClick();
    void AdvancedExpressionChange();
    void RetestFilters();

    // The controls' derived states, worked out without any handler.
    void applyRangeEnables();
    void selectRangePreset();
    void selectTypePreset();
    void applyAdvancedFilterState();
    void replaceRules(std::vector<std::unique_ptr<TFilterItem>> rules);
    std::vector<std::unique_ptr<TFilterItem>> copyRules() const;
    void afterFilterChange();
    void loadWorkFilters(const TSite& site);

    TSite work_{-1};                    // the rules, the expression and its flag under edit
    std::unique_ptr<TSite> multiSite_;  // the multi-add's temporary site
};

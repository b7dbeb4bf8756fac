#pragma once
// The filter wizard: nine pages of questions whose answers become a chain of filter nodes
// that replaces the crawl's filter tree and is stored as a saved filter under the name of
// the first page.
// Thread rules: window thread only, while no crawl runs.
#include "oskavel/engine/base/TreeNode.h"
#include "platform/core/DateTime.h"

#include <QWizard>
#include <QWizardPage>

#include <string>
#include <vector>

class CCrawlEngine;
class CFileTypeCheckList;
class CFilterBar;
class CFilterNode;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class CFilterWizardPage : public QWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage(int dialogId, const QString& title, const QString& question, QWidget* parent = nullptr);

  protected:
    // Adds "Click Next to continue." below the page's controls.
    void AddClickNext();
};

// 118: the name. Next only with a name; a name without "=", and an existing one only after
// question 41561.
class CFilterWizardPage1 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage1();
    bool isComplete() const override;
    bool validatePage() override;
    std::string m_name;
    QLineEdit* m_edit;
};

// 119: sub-folders of the root only (then page 3 is skipped).
class CFilterWizardPage2 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage2();
    int nextId() const override;
    bool m_subFoldersOnly = false;
    QRadioButton* m_subFolders;
    QRadioButton* m_anyFolder;
};

// 120: the root's server only.
class CFilterWizardPage3 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage3();
    bool m_rootServerOnly = true;
    QRadioButton* m_rootServer;
    QRadioButton* m_anyServer;
};

// 121: phrases that exclude an address.
class CFilterWizardPage4 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage4();
    bool validatePage() override;
    // Adds the phrase unless an entry begins with it (letter case ignored); a phrase the filter
    // text cannot hold is refused with a message.
    void AddPhrase(const std::string& phrase);
    std::vector<std::string> m_phrases;
    QLineEdit* m_edit;
    QPushButton* m_add;
    QPushButton* m_delete;
    QListWidget* m_list;

  private:
    void updateButtons();
};

// 122: last modification: 0 any, 1 since the date, 2 in the last days.
class CFilterWizardPage5 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage5();
    void initializePage() override;
    bool validatePage() override;
    int m_mode = 0;
    plat::TDateTime m_date;
    int m_days = 7;
    QRadioButton* m_any;
    QRadioButton* m_since;
    QRadioButton* m_last;
    QDateTimeEdit* m_picker;
    QLineEdit* m_daysEdit;

  private:
    void enableRule();
};

// 210: all types, or only the ticked ones (Next only with a ticked type).
class CFilterWizardPage6 : public CFilterWizardPage {
    Q_OBJECT
  public:
    explicit CFilterWizardPage6(const std::string& saveFileTypes);
    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;
    bool m_allTypes = true;
    std::string m_types;  // the ticked types, ";" between
    QRadioButton* m_all;
    QRadioButton* m_selected;
    CFileTypeCheckList* m_list;

  private:
    std::string m_saveFileTypes;
    bool m_filled = false;
};

// 211: 1 the root page only, 2 two levels, 0 all.
class CFilterWizardPage7 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage7();
    int m_depth = 2;
    QRadioButton* m_rootOnly;
    QRadioButton* m_twoLevels;
    QRadioButton* m_all;
};

// 212: the size limits, each an index into 5K, 50K, 100K, 500K.
class CFilterWizardPage8 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage8();
    bool validatePage() override;
    bool m_htmlLimit = false;
    bool m_binaryLimit = false;
    int m_htmlSize = 0;
    int m_binarySize = 0;
    QCheckBox* m_htmlCheck;
    QCheckBox* m_binaryCheck;
    QComboBox* m_htmlList;
    QComboBox* m_binaryList;
};

// 213.
class CFilterWizardPage9 : public CFilterWizardPage {
    Q_OBJECT
  public:
    CFilterWizardPage9();
};

class CFilterWizardSheet : public QWizard {
    Q_OBJECT
  public:
    enum PageId { Page1, Page2, Page3, Page4, Page5, Page6, Page7, Page8, Page9 };
    // saveFileTypes: the types ticked at first on page 6.
    explicit CFilterWizardSheet(const std::string& saveFileTypes = {}, QWidget* parent = nullptr);

    CFilterWizardPage1* m_page1;
    CFilterWizardPage2* m_page2;
    CFilterWizardPage3* m_page3;
    CFilterWizardPage4* m_page4;
    CFilterWizardPage5* m_page5;
    CFilterWizardPage6* m_page6;
    CFilterWizardPage7* m_page7;
    CFilterWizardPage8* m_page8;
    CFilterWizardPage9* m_page9;  // the pages belong to the sheet

  protected:
    void showEvent(QShowEvent* event) override;
};

// The sizes of page 8's lists, in bytes.
std::uint64_t WizardSizeLimit(int index);
// Replaces root's children by the chain the answers describe.
void BuildWizardFilter(CFilterNode& root, const CFilterWizardSheet& sheet);
// The Filter Wizard command (32829): runs the sheet and, when it finished, replaces the
// crawl's filter tree, stores it under the name and refreshes the bar. true when finished.
bool RunFilterWizard(CCrawlEngine& engine, CFilterBar* bar);

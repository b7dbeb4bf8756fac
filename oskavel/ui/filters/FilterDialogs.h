#pragma once
// The filters' configuration dialogs. Each edits plain values of a CFilterDlgData; the
// filter classes convert them. RunFilterDialog is the runner the filters call (installed with
// InstallFilterDialogs at start), so every filter's configure operation opens its dialog.
//
// A dialog moves its values into its controls when it opens (InitDialog) and back on OK; a
// value outside its range shows the range message and keeps the dialog open.
// Thread rules: window thread only.
#include "oskavel/engine/filter/FilterNode.h"

#include <QDialog>

#include <memory>

#include <string>

class CFileTypeCheckList;
class CUrlDropList;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct CSpinField;

class CFilterConfigDlg : public QDialog {
    Q_OBJECT
  public:
    // parent null: the application's main window.
    CFilterConfigDlg(int dialogId, QWidget* parent);
    // Room a title bar takes beside its caption (icon, buttons, margins).
    static constexpr int kCaptionRoom = 140;
    // Values to controls; runs once, before the dialog shows.
    void InitDialog();
    // Reads the controls back, checked; closes with OK only when every value is in range.
    void accept() override;
    int DoModal();

  protected:
    virtual void OnInitDialog() = 0;
    // Controls to values; false keeps the dialog open.
    virtual bool Save() = 0;
    QPushButton* m_ok = nullptr;

  private:
    bool m_initialised = false;
};

// 204 days; 182 seconds.
class CNumberFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CNumberFilterDlg(int dialogId, QWidget* parent, int& value);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    int& m_value;
    int m_low = 0;
    int m_high = 0;
    QLineEdit* m_edit = nullptr;
};
using CAgeFilterDlg = CNumberFilterDlg;
using CDownloadTimeFilterDlg = CNumberFilterDlg;

// 205.
class CLastChangeFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CLastChangeFilterDlg(QWidget* parent, plat::TDateTime& date);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    plat::TDateTime& m_date;
    QDateTimeEdit* m_picker;
};

// 176 and 181.
class CDepthFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CDepthFilterDlg(int dialogId, QWidget* parent, int& n, std::string& modeText);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    int& m_n;
    std::string& m_modeText;
    QComboBox* m_mode;
    QLineEdit* m_edit = nullptr;
};
using CServerDepthFilterDlg = CDepthFilterDlg;

// 177: OK takes the ticked types, none included.
class CMimeTypeFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CMimeTypeFilterDlg(QWidget* parent, std::string& list);
    CFileTypeCheckList* m_types;

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    std::string& m_list;
};

// 178.
class CSizeFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CSizeFilterDlg(QWidget* parent, int& comparison, int& unit, double& size);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    int& m_comparison;
    int& m_unit;
    double& m_size;
    QComboBox* m_comparisonList;
    QComboBox* m_unitList;
    QLineEdit* m_edit = nullptr;
};

// 179 URL words; 183 (CExtensionFilterDlg) file extensions.
class CWordListFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CWordListFilterDlg(int dialogId, QWidget* parent, std::vector<std::string>& entries, int& exclude);
    // Adds a text that is not empty and not listed (letter case ignored); a text the filter
    // text cannot hold ("," "{" "}") is refused with a message.
    virtual void AddEntry(const std::string& text);

    CUrlDropList* m_list;
    QLineEdit* m_edit;

  protected:
    void OnInitDialog() override;
    bool Save() override;
    void addChecked(const std::string& text);
    // An entry the filter text can hold; otherwise the user is told why and false.
    bool storable(const std::string& text);
    void updateOk();

  private:
    std::vector<std::string>& m_entries;
    int& m_exclude;
    QCheckBox* m_excludeCheck;
};

class CExtensionFilterDlg : public CWordListFilterDlg {
    Q_OBJECT
  public:
    CExtensionFilterDlg(QWidget* parent, std::vector<std::string>& entries, int& exclude);
    // ".", lower case, then as the base.
    void AddEntry(const std::string& text) override;
};

// 180.
class CObjectTypeFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CObjectTypeFilterDlg(QWidget* parent, int& mode);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    int& m_mode;
    QRadioButton* m_binary;
    QRadioButton* m_html;
};

// 218: the keyword edit holds at most the characters a filter text keeps.
class CKeywordFilterDlg : public CFilterConfigDlg {
    Q_OBJECT
  public:
    CKeywordFilterDlg(QWidget* parent, int& ignoreCase, std::string& keyword);

  protected:
    void OnInitDialog() override;
    bool Save() override;

  private:
    int& m_ignoreCase;
    std::string& m_keyword;
    QLineEdit* m_edit;
    QCheckBox* m_ignore;
};

// The dialog of data.dialogId over data's fields; null for an unknown id.
std::unique_ptr<CFilterConfigDlg> CreateFilterDialog(QWidget* parent, CFilterDlgData& data);
// The dialog of data.dialogId, run modally; true on OK (data then holds the values).
bool RunFilterDialog(QObject* parent, CFilterDlgData& data);
// Makes RunFilterDialog every filter's dialog runner.
void InstallFilterDialogs();

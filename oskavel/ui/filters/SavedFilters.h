#pragma once
// Saved filters: named filter texts in the registry section "Saved Filters", the Save
// Filter and Select Filter dialogs, and the main window's Save, Load, Export and Import
// commands. The export file has one line per saved filter with a text: name "=" text CR LF.
// Names never hold "=", so an export reads back whole.
// Thread rules: window thread only, while no crawl runs.
#include <QDialog>

#include <string>
#include <vector>

class CCrawlEngine;
class CFilterBar;
class QLineEdit;
class QListWidget;
class QPushButton;

inline constexpr const char* kFilterExists =
    "This filter already exists - are you sure you want to overwrite it?";

// The saved filters' names and texts in the store's order.
std::vector<std::pair<std::string, std::string>> ReadSavedFilters();
std::string ReadSavedFilter(const std::string& name);
// false when the store could not write it.
bool WriteSavedFilter(const std::string& name, const std::string& text);
// Asks 41561 when name already holds a non-empty text; true when it may be written.
bool ConfirmOverwrite(QWidget* owner, const std::string& name);

// 193 "Save Filter".
class CSaveFilterDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSaveFilterDlg(QWidget* parent = nullptr);
    // A name is needed, without "="; an existing one is overwritten only after question
    // 41561 (No keeps the dialog open).
    void accept() override;

    std::string m_name;
    QLineEdit* m_edit;

  private:
    QPushButton* m_ok;
};

// 194 "Select Filter".
class CSelectFilterDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CSelectFilterDlg(QWidget* parent = nullptr);
    void accept() override;
    // Deletes the selected saved filter and selects the entry now at its place.
    void OnDelete();

    std::string m_name;
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_delete;
    QPushButton* m_cancel;

  private:
    void fill();
    void updateButtons();
};

// Save (32819): the root's filter text under a name.
void FilterSaveCommand(QWidget* owner, CCrawlEngine& engine);
// Load (32820): replaces the filter tree by a saved filter; the bar is refreshed.
void FilterLoadCommand(QWidget* owner, CCrawlEngine& engine, CFilterBar* bar);
// Export (32821) and Import (32822); a file that cannot be written or read is reported.
void FilterExportCommand(QWidget* owner);
void FilterImportCommand(QWidget* owner);
// The import file's lines into "Saved Filters": a line without "=", with an empty name or
// with a text nested too deeply is skipped. Returns the number of filters written; skipped
// counts the lines left out.
int ImportSavedFilters(const std::string& content, int& skipped);
// The export file's content.
std::string ExportSavedFilters();

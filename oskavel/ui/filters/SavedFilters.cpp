/*
 * Keeps filter texts under names in the registry and moves them between the crawl engine's filter
 * tree, two dialogs and a text file. The commands let the user choose a name or a file and then go
 * through small read and write functions that share one registry section. That section is read
 * anew at each use, so no cached copy has to be kept in step with it. An import parses each text
 * into a throwaway tree before it stores the text.
 */
#include "oskavel/ui/filters/SavedFilters.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/options/OptionControls.h"
#include "platform/ui/core/UiServices.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Built on the first call, so it does not depend on the order in which the statics of other source
// files are set up.
const std::string& SavedKey() {
    static const std::string key = std::string(kOskavelRegistryKey) + "\\Saved Filters";
    return key;
}

constexpr const char* kFileFilter = "Text Files (*.txt);;All Files (*.*)";
// An import file larger than this is refused rather than read whole.
constexpr qint64 kMaxImportFile = 16 * 1024 * 1024;

std::string InitialPath(const char* lastValue) {
    std::string path = ReadGeneralString(lastValue);
    if (path.empty()) {
        // The picker opens the folder of the name it is given only when that folder exists
        // (else the working folder): a new user's desktop folder is made first, as the
        // default save folder on it would be.
        const std::string desktop = GetDesktopFolder();
        QDir().mkpath(Q(desktop));
        path = desktop + "/*.txt";
    }
    return path;
}

// A trial parse into a scratch tree that is dropped on return. Only the depth is judged; a text
// that is odd in some other way still passes.
bool ReadsAsTree(const std::string& text) {
    CNoFilter scratch;
    // FromText takes a reference it may write through, so it gets a copy and the caller's text
    // stays as it was.
    std::string buffer = text;
    bool tooDeep = false;
    scratch.FromText(buffer, &tooDeep);
    return !tooDeep;
}

}  // namespace

// Values of another registry type are left out, so a foreign value in the section never shows up
// as a filter.
std::vector<std::pair<std::string, std::string>> ReadSavedFilters() {
    std::vector<std::pair<std::string, plat::RegValue>> values;
    plat::Registry().EnumValues(plat::HKEY_CURRENT_USER, SavedKey(), values);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, value] : values)
        if (value.type == plat::RegType::String) out.emplace_back(name, value.data);
    return out;
}

// An empty result stands for a missing name, a value of another type and a stored empty text
// alike; callers cannot tell these apart.
std::string ReadSavedFilter(const std::string& name) {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, SavedKey(), name, v) != plat::ERROR_SUCCESS ||
        v.type != plat::RegType::String)
        return {};
    return v.data;
}

bool WriteSavedFilter(const std::string& name, const std::string& text) {
    // The section may not exist before the first save, so it is created ahead of the value. Only
    // the result of SetValue decides what is returned.
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, SavedKey());
    return plat::Registry().SetValue(plat::HKEY_CURRENT_USER, SavedKey(), name,
                                     plat::RegValue::String(text)) == plat::ERROR_SUCCESS;
}

bool ConfirmOverwrite(QWidget* owner, const std::string& name) {
    // A name whose stored text is empty counts as free and is overwritten without a question.
    if (ReadSavedFilter(name).empty()) return true;
    return plat::MessageBox(owner, kFilterExists, LoadResString(kStrAppTitle),
                            plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
}

// ---- CSaveFilterDlg

CSaveFilterDlg::CSaveFilterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("193");
    setWindowTitle("Save Filter");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Filter Name:", this));
    m_edit = idNamed(new QLineEdit(this), 1117);
    layout->addWidget(m_edit);
    m_ok = AddOkCancel(this)->button(QDialogButtonBox::Ok);
    // OK starts disabled because the field is empty. Text set later, as FilterSaveCommand does
    // with the last name used, fires textChanged and enables it.
    m_ok->setEnabled(false);
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ok->setEnabled(!text.trimmed().isEmpty()); });
}

// The name is trimmed as in the check that enables OK, so " a " is stored as "a". Each early
// return leaves the dialog open, and m_name is set only on the way out.
void CSaveFilterDlg::accept() {
    std::string name = S(m_edit->text().trimmed());
    if (name.empty()) return;
    // The export file ends a name at its first "=".
    if (name.find('=') != std::string::npos) {
        ShowFieldMessage(this, "A filter name cannot contain \"=\".");
        m_edit->setFocus();
        return;
    }
    if (!ConfirmOverwrite(this, name)) return;
    m_name = name;
    QDialog::accept();
}

// ---- CSelectFilterDlg

CSelectFilterDlg::CSelectFilterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("194");
    setWindowTitle("Select Filter");
    auto* layout = new QVBoxLayout(this);
    m_list = idNamed(new QListWidget(this), 1119);
    m_list->setSortingEnabled(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    QDialogButtonBox* box = AddOkCancel(this);
    m_ok = box->button(QDialogButtonBox::Ok);
    m_cancel = box->button(QDialogButtonBox::Cancel);
    // The action role gives the button no accept or reject meaning, so a click runs OnDelete and
    // the dialog stays open.
    m_delete = idNamed(box->addButton("Delete", QDialogButtonBox::ActionRole), 1118);
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // The buttons are made and connected by now: filling the list may change the selection, and
    // updateButtons uses both m_ok and m_delete.
    fill();
    updateButtons();
}

void CSelectFilterDlg::fill() {
    m_list->clear();
    for (const auto& [name, text] : ReadSavedFilters()) m_list->addItem(Q(name));
}

void CSelectFilterDlg::updateButtons() {
    const bool selected = !m_list->selectedItems().isEmpty();
    m_ok->setEnabled(selected);
    m_delete->setEnabled(selected);
}

// The row is noted before the list is refilled, because the refill deletes the selected item. With
// three entries, deleting row 2 leaves two, and min(2, 1) selects row 1, the new last one.
void CSelectFilterDlg::OnDelete() {
    QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return;
    const int row = m_list->row(selected.front());
    plat::Registry().DeleteValue(plat::HKEY_CURRENT_USER, SavedKey(), S(selected.front()->text()));
    fill();
    // The deletion is already in the registry and leaving the dialog does not bring the filter
    // back, so the button no longer reads Cancel.
    m_cancel->setText("&Close");
    if (m_list->count() > 0) {
        QListWidgetItem* item = m_list->item(std::min(row, m_list->count() - 1));
        m_list->setCurrentItem(item);
        item->setSelected(true);
    }
    updateButtons();
}

// Also reached by a double click, hence the test for a selection here as well as on the button.
void CSelectFilterDlg::accept() {
    QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty()) return;
    m_name = S(selected.front()->text());
    QDialog::accept();
}

// ---- commands

void FilterSaveCommand(QWidget* owner, CCrawlEngine& engine) {
    CSaveFilterDlg dlg(owner);
    dlg.m_edit->setText(Q(ReadGeneralString("Last Filter Name")));
    if (dlg.exec() != QDialog::Accepted) return;
    if (!WriteSavedFilter(dlg.m_name, engine.GetFilterRoot().ToText())) {
        ShowFieldMessage(owner, "The filter could not be saved: " + plat::Registry().LastError());
        return;
    }
    // The name is remembered only after the text was stored, so a failed save does not change the
    // next suggestion.
    WriteGeneralString("Last Filter Name", dlg.m_name);
}

void FilterLoadCommand(QWidget* owner, CCrawlEngine& engine, CFilterBar* bar) {
    CSelectFilterDlg dlg(owner);
    if (dlg.exec() != QDialog::Accepted || dlg.m_name.empty()) return;
    engine.LoadSavedFilter(dlg.m_name);
    // The engine's tree has been replaced, so the bar must show the new one; a caller without a
    // bar passes null.
    if (bar) bar->ShowNewTree();
}

std::string ExportSavedFilters() {
    std::string out;
    for (const auto& [name, text] : ReadSavedFilters()) {
        // An empty text counts as no filter, just as in ConfirmOverwrite, and gets no line.
        if (text.empty()) continue;
        out += name + "=" + text + "\r\n";
    }
    return out;
}

// Reads one filter per line and splits it at the first "=", so "a=b=c" gives the name "a" and the
// text "b=c". A name already stored is overwritten without a question, and of two lines with the
// same name the later one wins.
int ImportSavedFilters(const std::string& content, int& skipped) {
    int written = 0;
    skipped = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // The last line may lack its line feed: it then runs to the end, and start becomes size +
        // 1, which ends the loop.
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        std::string text = line.substr(eq + 1);
        // A text nested deeper than the tree reader follows would load only in part.
        if (name.empty() || !ReadsAsTree(text) || !WriteSavedFilter(name, text)) {
            ++skipped;
            continue;
        }
        ++written;
    }
    return written;
}

void FilterExportCommand(QWidget* owner) {
    if (ReadSavedFilters().empty()) {
        plat::MessageBox(owner, "There are no saved filters to export!", LoadResString(kStrAppTitle),
                         plat::MB_OK);
        return;
    }
    plat::FileDialogRequest request;
    request.defaultExt = "txt";
    request.filter = kFileFilter;
    request.fileName = InitialPath("Last Filter Export");
    const std::string path = plat::Ui().SaveFileName(request);
    if (path.empty()) return;
    WriteGeneralString("Last Filter Export", path);
    const std::string content = ExportSavedFilters();
    // QSaveFile writes to a temporary file and puts it in place only in commit(), so a failed
    // export leaves an earlier file of that name as it was.
    QSaveFile file(Q(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), qint64(content.size())) != qint64(content.size()) || !file.commit()) {
        ShowFieldMessage(owner,
                         "The filters could not be exported to " + path + ": " + S(file.errorString()));
    }
}

void FilterImportCommand(QWidget* owner) {
    plat::FileDialogRequest request;
    request.defaultExt = "txt";
    request.filter = kFileFilter;
    request.fileName = InitialPath("Last Filter Import");
    const std::string path = plat::Ui().OpenFileName(request);
    if (path.empty()) return;
    WriteGeneralString("Last Filter Import", path);
    QFile file(Q(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ShowFieldMessage(owner,
                         "The filters could not be imported from " + path + ": " + S(file.errorString()));
        return;
    }
    // Checked before readAll, which would take the whole file into memory.
    if (file.size() > kMaxImportFile) {
        ShowFieldMessage(owner,
                         "The filters could not be imported from " + path + ": the file is too large.");
        return;
    }
    const QByteArray bytes = file.readAll();
    int skipped = 0;
    ImportSavedFilters(bytes.toStdString(), skipped);
    if (skipped > 0)
        ShowFieldMessage(owner, std::to_string(skipped) + " line(s) of " + path +
                                    " were skipped: an empty name or a filter nested too deeply.");
}

/*
 * Builds and runs the configuration dialogs of the crawl filters. RunFilterDialog, installed as
 * the filter nodes' dialog runner, picks a dialog by the id in CFilterDlgData and binds it to the
 * fields of that record it edits. Each constructor lays out the controls, InitDialog adds the
 * buttons and has OnInitDialog copy the values into the controls, and accept closes the dialog
 * only when Save has taken them back. The caller therefore reads the result from the same record
 * once the runner returns true.
 */
#include "oskavel/ui/filters/FilterDialogs.h"

#include "oskavel/engine/filter/Filters.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/options/OptionControls.h"
#include "platform/core/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Without a parent the active window is used, which may itself be null; the dialog then has no
// parent.
QWidget* MainWindowOr(QWidget* parent) {
    if (parent) return parent;
    return QApplication::activeWindow();
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) row->addWidget(w);
    return row;
}

const char* TitleOf(int id) {
    switch (id) {
    case 204: return "Age Filter Configuration";
    case 205: return "Last Change Filter Configuration";
    case 176: return "Depth Filter Configuration";
    case 181: return "Server Depth Filter Configuration";
    case 177: return "Mime Type Filter Configuration";
    case 178: return "Object Size Filter Configuration";
    case 179: return "URL Filter Configuration";
    case 183: return "File Extension Filter Configuration";
    case 180: return "Object Type Filter Configuration";
    case 182: return "Download Time Filter Configuration";
    case 218: return "Keyword Filter Configuration";
    default: return "";
    }
}

}  // namespace

// ---- CFilterConfigDlg

CFilterConfigDlg::CFilterConfigDlg(int dialogId, QWidget* parent) : QDialog(MainWindowOr(parent)) {
    setObjectName(QString::number(dialogId));
    SetHelpId(this, static_cast<unsigned>(dialogId));
    setWindowTitle(TitleOf(dialogId));
    // The layout must exist before a derived constructor runs, since those add their controls
    // through layout(). It has to stay a QVBoxLayout, because they cast it to that type to add
    // rows.
    new QVBoxLayout(this);
}

// This work cannot move into the constructor: a virtual call there would not reach the derived
// OnInitDialog, and the buttons would land above the derived controls. The flag makes a second
// call harmless, which would otherwise overwrite what the user has entered.
void CFilterConfigDlg::InitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    if (!m_ok) {
        QDialogButtonBox* box = AddOkCancel(this);
        // m_ok is set before OnInitDialog runs because the word list dialog enables or disables
        // the button from there.
        m_ok = box->button(QDialogButtonBox::Ok);
    }
    OnInitDialog();
    // Wide enough for its whole caption: the title bar's type is bold at most, and its
    // icon and buttons take room beside it.
    QFont title = font();
    title.setBold(true);
    setMinimumWidth(std::max(minimumSizeHint().width(),
                             QFontMetrics(title).horizontalAdvance(windowTitle()) + kCaptionRoom));
}

void CFilterConfigDlg::accept() {
    // A Save that refuses its input keeps the dialog open with the entries as typed.
    if (!Save()) return;
    QDialog::accept();
}

int CFilterConfigDlg::DoModal() {
    InitDialog();
    return exec();
}

// ---- 204, 182

CNumberFilterDlg::CNumberFilterDlg(int dialogId, QWidget* parent, int& value)
    : CFilterConfigDlg(dialogId, parent), m_value(value) {
    // One class serves two filters: id 204 edits days from 0 to 365, the other id seconds from 0
    // to 200. The limits are kept in members so that the spin and the check in Save use the same
    // ones.
    const bool age = dialogId == 204;
    m_low = 0;
    m_high = age ? 365 : 200;
    CSpinField f = MakeSpinField(this, age ? 1007 : 1104, age ? 1008 : 1106, m_low, m_high);
    m_edit = f.edit;
    layout()->addWidget(new QLabel(age ? "Download files which have changed in the last"
                                       : "Download files whose download time is less than",
                                   this));
    static_cast<QVBoxLayout*>(layout())->addLayout(
        Row({f.edit, f.spin, new QLabel(age ? "days" : "seconds", this)}));
}

void CNumberFilterDlg::OnInitDialog() { m_edit->setText(QString::number(m_value)); }

bool CNumberFilterDlg::Save() { return ReadIntField(this, m_edit, m_low, m_high, m_value); }

// ---- 205

CLastChangeFilterDlg::CLastChangeFilterDlg(QWidget* parent, plat::TDateTime& date)
    : CFilterConfigDlg(205, parent), m_date(date) {
    m_picker = idNamed(new QDateTimeEdit(this), 1102);
    // The display format has date sections only, in the short form of the user's locale, so no
    // time can be typed.
    m_picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_picker->setCalendarPopup(true);
    m_picker->setAlignment(Qt::AlignRight);
    layout()->addWidget(new QLabel("Download files which have changed since", this));
    layout()->addWidget(m_picker);
}

void CLastChangeFilterDlg::OnInitDialog() { m_picker->setDateTime(plat::DateTimeToQDateTime(m_date)); }

bool CLastChangeFilterDlg::Save() {
    m_date = plat::DateTimeFromQDateTime(m_picker->dateTime());
    return true;
}

// ---- 176, 181

CDepthFilterDlg::CDepthFilterDlg(int dialogId, QWidget* parent, int& n, std::string& modeText)
    : CFilterConfigDlg(dialogId, parent), m_n(n), m_modeText(modeText) {
    // Ids 176 and 181 share this dialog, with the same controls and limits; just the wording
    // around the number differs.
    m_mode = idNamed(new QComboBox(this), 1112);
    // The list is sorted.
    m_mode->addItems({"at least", "no more than"});
    CSpinField f = MakeSpinField(this, 1104, 1106, 0, 200);
    m_edit = f.edit;
    layout()->addWidget(new QLabel(dialogId == 176 ? "Download files" : "Download objects", this));
    static_cast<QVBoxLayout*>(layout())->addLayout(
        Row({m_mode, f.edit, f.spin,
             new QLabel(dialogId == 176 ? "pages 'away' from root." : "servers 'away' from root.", this)}));
}

void CDepthFilterDlg::OnInitDialog() {
    // The mode is held as the words of the list entry, not as an index. The match is exact, so
    // rewording an entry would leave values already held without a selection.
    int index = m_mode->findText(Q(m_modeText));
    m_mode->setCurrentIndex(index);
    m_edit->setText(QString::number(m_n));
}

bool CDepthFilterDlg::Save() {
    // The number is checked before the mode is written, so a refused number leaves the mode text
    // unchanged.
    if (!ReadIntField(this, m_edit, 0, 200, m_n)) return false;
    m_modeText = S(m_mode->currentText());
    return true;
}

// ---- 177

CMimeTypeFilterDlg::CMimeTypeFilterDlg(QWidget* parent, std::string& list)
    : CFilterConfigDlg(177, parent), m_list(list) {
    m_types = idNamed(new CFileTypeCheckList(this), 1000);
    layout()->addWidget(BuddyLabel("Select object types to &download:", m_types));
    layout()->addWidget(m_types);
}

void CMimeTypeFilterDlg::OnInitDialog() {
    // The check list works on its own m_checked: it is filled before Init here, and in Save it is
    // read back after Collect.
    m_types->m_checked = m_list;
    m_types->Init();
}

// OK takes the ticked types even when none is ticked; the filter decides what an empty list
// means.
bool CMimeTypeFilterDlg::Save() {
    // Collect has to come first, as m_checked is what gets copied out.
    m_types->Collect();
    m_list = m_types->m_checked;
    return true;
}

// ---- 178

CSizeFilterDlg::CSizeFilterDlg(QWidget* parent, int& comparison, int& unit, double& size)
    : CFilterConfigDlg(178, parent), m_comparison(comparison), m_unit(unit), m_size(size) {
    m_comparisonList = idNamed(new QComboBox(this), 1101);
    // The positions in both lists are the stored values: 0 is bigger and 1 smaller, and 0, 1 and 2
    // are bytes, Kb and Mb. Reordering the entries would change the meaning of values already
    // held.
    m_comparisonList->addItems({"bigger", "smaller"});
    m_unitList = idNamed(new QComboBox(this), 1103);
    m_unitList->addItems({"bytes", "Kb", "Mb"});
    CSpinField f = MakeSpinField(this, 1108, 1107, 0, 99999);
    m_edit = f.edit;
    layout()->addWidget(new QLabel("Download files:", this));
    static_cast<QVBoxLayout*>(layout())->addLayout(
        Row({m_comparisonList, new QLabel("than", this), f.edit, f.spin, m_unitList}));
}

void CSizeFilterDlg::OnInitDialog() {
    m_comparisonList->setCurrentIndex(m_comparison);
    m_unitList->setCurrentIndex(m_unit);
    // Twelve significant digits keep a size such as 1234.567 whole, where the default of six would
    // show 1234.57 and OK would then store the rounded value.
    m_edit->setText(QString::number(m_size, 'g', 12));
}

bool CSizeFilterDlg::Save() {
    // The size is read first, so a refusal leaves the comparison and the unit as they were.
    if (!ReadDoubleField(this, m_edit, 0, 99999, m_size)) return false;
    m_comparison = m_comparisonList->currentIndex();
    m_unit = m_unitList->currentIndex();
    return true;
}

// ---- 179, 183

CWordListFilterDlg::CWordListFilterDlg(int dialogId, QWidget* parent, std::vector<std::string>& entries,
                                       int& exclude)
    : CFilterConfigDlg(dialogId, parent), m_entries(entries), m_exclude(exclude) {
    m_edit = idNamed(new QLineEdit(this), 1047);
    auto* add = idNamed(new QPushButton("&Add", this), 1049);
    auto* remove = idNamed(new QPushButton("&Remove", this), 1048);
    m_list = idNamed(new CUrlDropList(this), 1046);
    m_excludeCheck = idNamed(new QCheckBox(dialogId == 179 ? "Exclude URLs containing these words"
                                                           : "Exclude files with these extensions",
                                           this),
                             1111);
    static_cast<QVBoxLayout*>(layout())->addLayout(Row({m_edit, add, remove}));
    layout()->addWidget(m_list);
    layout()->addWidget(m_excludeCheck);
    // AddEntry is virtual, so the same button adds a plain word here and a normalised extension in
    // the derived dialog.
    connect(add, &QPushButton::clicked, this, [this] {
        AddEntry(S(m_edit->text()));
        updateOk();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        QListWidgetItem* item = m_list->currentItem();
        // An item can be current without being selected, so both are required. Deleting a
        // QListWidgetItem also takes it out of its list.
        if (item && item->isSelected()) delete item;
        updateOk();
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when no row is current any more; the edit then keeps its text.
        if (item) m_edit->setText(item->text());
    });
    connect(m_list, &CUrlDropList::entriesChanged, this, [this] { updateOk(); });
    // A dropped address becomes an entry as a typed one does, and is refused the same way.
    m_list->AcceptDropped = [this](const std::string& text) { return storable(text); };
}

void CWordListFilterDlg::OnInitDialog() {
    m_list->m_entries = m_entries;
    // Init follows the copy because the list is filled from m_entries, and updateOk comes last so
    // that it counts the filled list.
    m_list->Init();
    m_excludeCheck->setChecked(m_exclude != 0);
    updateOk();
}

void CWordListFilterDlg::updateOk() {
    // OK is available only while there is at least one entry, so an empty list cannot be
    // confirmed. Every path that changes the list has to end here. The button is missing until
    // InitDialog has added it.
    if (m_ok) m_ok->setEnabled(m_list->count() > 0);
}

bool CWordListFilterDlg::storable(const std::string& text) {
    // The filter text separates entries with "," and nests with braces.
    if (CFilterNode::IsStorableText(text, true)) return true;
    ShowFieldMessage(this, "An entry cannot contain \",\", \"{\" or \"}\".");
    return false;
}

void CWordListFilterDlg::addChecked(const std::string& text) {
    // Empty text is dropped silently, while text with a forbidden character brings the message
    // from storable.
    if (!text.empty() && storable(text)) m_list->AddIfNew(text);
}

void CWordListFilterDlg::AddEntry(const std::string& text) { addChecked(text); }

bool CWordListFilterDlg::Save() {
    m_list->Collect();
    m_entries = m_list->m_entries;
    // The filter holds the flag as an int; any value but 0 ticks the box, and 1 or 0 is written
    // back.
    m_exclude = m_excludeCheck->isChecked() ? 1 : 0;
    return true;
}

CExtensionFilterDlg::CExtensionFilterDlg(QWidget* parent, std::vector<std::string>& entries, int& exclude)
    : CWordListFilterDlg(183, parent, entries, exclude) {}

void CExtensionFilterDlg::AddEntry(const std::string& text) {
    std::string ext = text;
    // The text is brought to one form before AddIfNew compares it: "JPG" and ".jpg" both become
    // ".jpg" and so give a single entry.
    if (ext.empty() || ext.front() != '.') ext.insert(ext.begin(), '.');
    addChecked(plat::LowerCase(ext));
}

// ---- 180

CObjectTypeFilterDlg::CObjectTypeFilterDlg(QWidget* parent, int& mode)
    : CFilterConfigDlg(180, parent), m_mode(mode) {
    m_binary = idNamed(new QRadioButton("Binary", this), 1109);
    m_html = idNamed(new QRadioButton("HTML", this), 1110);
    static_cast<QVBoxLayout*>(layout())->addLayout(
        Row({new QLabel("Only download", this), m_binary, m_html, new QLabel("objects.", this)}));
    for (QRadioButton* r : {m_binary, m_html})
        connect(r, &QRadioButton::clicked, this, [this] { m_mode = m_html->isChecked() ? 1 : 0; });
}

void CObjectTypeFilterDlg::OnInitDialog() {
    // Mode 1 is HTML; any other value shows as Binary, so one of the two buttons starts out
    // checked.
    m_html->setChecked(m_mode == 1);
    m_binary->setChecked(m_mode != 1);
}

bool CObjectTypeFilterDlg::Save() {
    m_mode = m_html->isChecked() ? 1 : 0;
    return true;
}

// ---- 218

CKeywordFilterDlg::CKeywordFilterDlg(QWidget* parent, int& ignoreCase, std::string& keyword)
    : CFilterConfigDlg(218, parent), m_ignoreCase(ignoreCase), m_keyword(keyword) {
    m_edit = idNamed(new QLineEdit(this), 1148);
    // What the filter text keeps: a longer keyword would be cut without a word.
    m_edit->setMaxLength(static_cast<int>(CKeywordFilter::kMaxKeyword));
    m_ignore = idNamed(new QCheckBox("Ignore Case", this), 1147);
    layout()->addWidget(new QLabel("Download files linked from pages containing the keyword:", this));
    layout()->addWidget(m_edit);
    layout()->addWidget(m_ignore);
}

void CKeywordFilterDlg::OnInitDialog() {
    m_edit->setText(Q(m_keyword));
    m_ignore->setChecked(m_ignoreCase != 0);
}

bool CKeywordFilterDlg::Save() {
    std::string keyword = S(m_edit->text());
    // Unlike the entries of a word list, a keyword may contain a comma, hence the false here. The
    // check works on a local copy, so a refused keyword leaves both the keyword and the case flag
    // unchanged.
    if (!CFilterNode::IsStorableText(keyword, false)) {
        ShowFieldMessage(this, "The keyword cannot contain \"{\" or \"}\".");
        // The focus returns to the field that has to be corrected, and the dialog stays open.
        m_edit->setFocus();
        return false;
    }
    m_keyword = keyword;
    m_ignoreCase = m_ignore->isChecked() ? 1 : 0;
    return true;
}

// ---- the runner

std::unique_ptr<CFilterConfigDlg> CreateFilterDialog(QWidget* parent, CFilterDlgData& d) {
    // The dialogs write straight into the fields of d passed here, so d must outlive the dialog.
    // Which fields count depends on the id: 204 uses days, for example, while 179 and 183 both use
    // entries and exclude. A new id also needs a caption in TitleOf, or its title stays empty.
    switch (d.dialogId) {
    case 204: return std::make_unique<CAgeFilterDlg>(204, parent, d.days);
    case 182: return std::make_unique<CDownloadTimeFilterDlg>(182, parent, d.seconds);
    case 205: return std::make_unique<CLastChangeFilterDlg>(parent, d.date);
    case 176:
    case 181: return std::make_unique<CDepthFilterDlg>(d.dialogId, parent, d.n, d.modeText);
    case 177: return std::make_unique<CMimeTypeFilterDlg>(parent, d.mimeList);
    case 178: return std::make_unique<CSizeFilterDlg>(parent, d.comparison, d.unit, d.size);
    case 179: return std::make_unique<CWordListFilterDlg>(179, parent, d.entries, d.exclude);
    case 183: return std::make_unique<CExtensionFilterDlg>(parent, d.entries, d.exclude);
    case 180: return std::make_unique<CObjectTypeFilterDlg>(parent, d.mode);
    case 218: return std::make_unique<CKeywordFilterDlg>(parent, d.ignoreCase, d.keyword);
    default: return nullptr;
    }
}

bool RunFilterDialog(QObject* parent, CFilterDlgData& d) {
    // A parent that is not a widget becomes null in the cast, and the dialog then falls back to
    // the active window. An unknown id gives no dialog and counts as not confirmed, just like
    // Cancel.
    std::unique_ptr<CFilterConfigDlg> dlg = CreateFilterDialog(qobject_cast<QWidget*>(parent), d);
    return dlg && dlg->DoModal() == QDialog::Accepted;
}

// The filter nodes reach the dialogs only through this function pointer, so it has to be installed
// before a filter is configured.
void InstallFilterDialogs() { CFilterNode::SetDialogRunner(RunFilterDialog); }

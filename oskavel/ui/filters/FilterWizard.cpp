/*
 * Asks the user nine pages of questions and turns the answers into nested filter nodes under the
 * crawl's filter root. The pages keep their answers in public members, filled by widget signals or
 * in validatePage when the user moves on, so BuildWizardFilter reads plain values and no controls.
 * RunFilterWizard sets the order: run the sheet, rebuild the tree, save its text under the name
 * from the first page, then refresh the bar. Nothing in the engine changes before the sheet is
 * accepted. The members' initial values match the buttons ticked in the constructors, which tick
 * them before connecting the signals; change both together.
 */
#include "oskavel/ui/filters/FilterWizard.h"

#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/filters/SavedFilters.h"
#include "oskavel/ui/options/OptionControls.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>

namespace {

// The cast holds because the CFilterWizardPage constructor installs a QVBoxLayout. It is needed
// for addLayout and addStretch, which the plain QLayout returned by layout() does not offer.
QVBoxLayout* Layout(QWidget* page) { return static_cast<QVBoxLayout*>(page->layout()); }

// The buttons of a page share the page as parent, so Qt treats them as one exclusive group, even
// with other controls between them. That is why a page with two choices needs to watch only one
// button.
QRadioButton* Radio(QWidget* page, int id, const char* text) {
    auto* r = idNamed(new QRadioButton(text, page), id);
    page->layout()->addWidget(r);
    return r;
}

// Adds a node of the type, with its values set by set, under parent at its sorted place.
template <class T>
T* Chain(CFilterNode* parent, FilterType type, const std::function<void(T&)>& set) {
    // Nothing checks this cast: T must be the class that CreateFilter makes for the given type, so
    // the two have to be changed together at a call.
    auto* node = static_cast<T*>(CreateFilter(type));
    set(*node);
    parent->AddChild(node);
    // Returned so that the caller can hang the next node below this one.
    return node;
}

}  // namespace

// The dialog number becomes the object name. An empty question adds no label, as on the last page.
CFilterWizardPage::CFilterWizardPage(int dialogId, const QString& title, const QString& question,
                                     QWidget* parent)
    : QWizardPage(parent) {
    setObjectName(QString::number(dialogId));
    setTitle(title);
    auto* layout = new QVBoxLayout(this);
    if (!question.isEmpty()) {
        auto* label = new QLabel(question, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
}

// Call this last in a page's constructor: the stretch takes the spare height and pushes the hint
// to the bottom, and a control added later would land below it.
void CFilterWizardPage::AddClickNext() {
    Layout(this)->addStretch();
    layout()->addWidget(new QLabel("Click Next to continue.", this));
}

// ---- 1

CFilterWizardPage1::CFilterWizardPage1()
    : CFilterWizardPage(
          118, "Create Filter",
          "This Wizard helps you to create basic filters which control the way Oskavel will download "
          "pages and objects from websites.") {
    m_edit = idNamed(new QLineEdit(this), 1124);
    layout()->addWidget(BuddyLabel("Please enter a &name for your new filter:", m_edit));
    layout()->addWidget(m_edit);
    // The name is stored trimmed, so a text of spaces alone counts as empty and keeps Next
    // disabled. completeChanged makes the wizard ask isComplete again; without it the button would
    // not follow the typing.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = S(text.trimmed());
        emit completeChanged();
    });
    AddClickNext();
}

bool CFilterWizardPage1::isComplete() const { return !m_name.empty(); }

// Returning false keeps the wizard on this page. The name is only checked here; the filter is
// written after the whole sheet has been accepted.
bool CFilterWizardPage1::validatePage() {
    // The export file ends a name at its first "=".
    if (m_name.find('=') != std::string::npos) {
        ShowFieldMessage(this, "A filter name cannot contain \"=\".");
        return false;
    }
    // The wizard stores its filter under this name: ask before replacing another one.
    return ConfirmOverwrite(this, m_name);
}

// ---- 2

CFilterWizardPage2::CFilterWizardPage2()
    : CFilterWizardPage(119, "Crawl Depth",
                        "Should the download be limited to just sub-directories of the starting URL?") {
    m_subFolders = Radio(this, 1128, "Only download files in &sub-directories of the root.");
    m_anyFolder = Radio(this, 1129, "Download from &any directory.");
    m_anyFolder->setChecked(true);
    connect(m_subFolders, &QRadioButton::toggled, this, [this](bool on) { m_subFoldersOnly = on; });
    AddClickNext();
}

// Limiting to sub-directories makes the server question needless. Page 3 then keeps whatever
// answer it holds, true at first, so BuildWizardFilter must test the sub-folder answer before the
// server answer.
int CFilterWizardPage2::nextId() const {
    return m_subFoldersOnly ? CFilterWizardSheet::Page4 : CFilterWizardSheet::Page3;
}

// ---- 3

CFilterWizardPage3::CFilterWizardPage3()
    : CFilterWizardPage(120, "Target Servers",
                        "Which servers/domains would you like to download pages and objects from?") {
    m_rootServer = Radio(this, 1125, "Only download from the server specified in the &root URL");
    m_anyServer = Radio(this, 1126, "Download pages from &any server or domain");
    m_rootServer->setChecked(true);
    connect(m_rootServer, &QRadioButton::toggled, this, [this](bool on) { m_rootServerOnly = on; });
    AddClickNext();
}

// ---- 4

CFilterWizardPage4::CFilterWizardPage4()
    : CFilterWizardPage(
          121, "URL Restrictions",
          "Specify any keywords/phrases which, if found in a URL, will cause it to be skipped.") {
    m_edit = idNamed(new QLineEdit(this), 1130);
    m_add = idNamed(new QPushButton("&Add", this), 114);
    m_delete = idNamed(new QPushButton("&Delete", this), 115);
    m_list = idNamed(new QListWidget(this), 1131);
    // Sorting also decides the order in which validatePage collects the phrases: by text, not by
    // time of entry.
    m_list->setSortingEnabled(true);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Phrase:", this));
    row->addWidget(m_edit);
    row->addWidget(m_add);
    row->addWidget(m_delete);
    Layout(this)->addLayout(row);
    layout()->addWidget(m_list);
    connect(m_edit, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_add, &QPushButton::clicked, this, [this] { AddPhrase(S(m_edit->text())); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // selectedItems returns a separate list of pointers, so deleting during the loop does not
        // disturb it. Deleting a QListWidgetItem also takes it out of the widget.
        for (QListWidgetItem* item : m_list->selectedItems()) delete item;
        updateButtons();
    });
    AddClickNext();
    updateButtons();
}

void CFilterWizardPage4::updateButtons() {
    m_add->setEnabled(!m_edit->text().isEmpty());
    m_delete->setEnabled(!m_list->selectedItems().isEmpty());
}

void CFilterWizardPage4::AddPhrase(const std::string& phrase) {
    if (phrase.empty()) return;
    // Checked on entry because BuildWizardFilter copies the phrases into a node unchanged, and the
    // tree is later written out as text.
    if (!CFilterNode::IsStorableText(phrase, true)) {
        ShowFieldMessage(this, "A phrase cannot contain \",\", \"{\" or \"}\".");
        return;
    }
    // The test below is a prefix match in one direction only. With "Banners" listed, "ban" is
    // ignored; with "ban" listed, "Banners" is still added. An exact repeat in other letter case
    // is ignored too.
    const std::string lower = plat::LowerCase(phrase);
    for (int i = 0; i < m_list->count(); ++i)
        if (plat::LowerCase(S(m_list->item(i)->text())).rfind(lower, 0) == 0) return;
    m_list->addItem(Q(phrase));
    updateButtons();
}

// The vector is rebuilt from the list at each pass, so coming back to the page gives no duplicates
// and drops deleted phrases. Text still in the edit but not added is not taken. An empty list is
// accepted and produces no node.
bool CFilterWizardPage4::validatePage() {
    m_phrases.clear();
    for (int i = 0; i < m_list->count(); ++i) m_phrases.push_back(S(m_list->item(i)->text()));
    return true;
}

// ---- 5

CFilterWizardPage5::CFilterWizardPage5()
    : CFilterWizardPage(122, "Last Modification",
                        "Do you want to limit the download to only recently-changed objects?"),
      m_date(plat::Now()) {
    m_any = Radio(this, 1132, "Download any file, regardless of last modification date");
    m_since = Radio(this, 1102, "Download files which have changed since");
    m_picker = idNamed(new QDateTimeEdit(this), 1133);
    m_picker->setCalendarPopup(true);
    layout()->addWidget(m_picker);
    m_last = Radio(this, 1105, "Download files which have changed in the last");
    m_daysEdit = idNamed(new QLineEdit(this), 1134);
    auto* row = new QHBoxLayout;
    row->addWidget(m_daysEdit);
    row->addWidget(new QLabel("days", this));
    Layout(this)->addLayout(row);
    m_any->setChecked(true);
    // A click fires toggled twice, for the button going off and for the one coming on. enableRule
    // therefore reads the buttons themselves instead of the signal's argument, and the last call
    // leaves the right mode.
    for (QRadioButton* r : {m_any, m_since, m_last})
        connect(r, &QRadioButton::toggled, this, [this] { enableRule(); });
    AddClickNext();
}

// Runs whenever the page is reached with Next, so the controls are refilled from the members.
// Edits survive a trip back and forth only because validatePage has stored them first, also on
// Back.
void CFilterWizardPage5::initializePage() {
    m_picker->setDateTime(plat::DateTimeToQDateTime(m_date));
    m_daysEdit->setText(QString::number(m_days));
    enableRule();
}

// Derives the mode from the buttons and enables only the control that belongs to it; in mode 0
// both are disabled.
void CFilterWizardPage5::enableRule() {
    m_mode = m_since->isChecked() ? 1 : m_last->isChecked() ? 2 : 0;
    m_picker->setEnabled(m_mode == 1);
    m_daysEdit->setEnabled(m_mode == 2);
}

// The days are read first and in every mode, with 1 to 365 allowed. A failed read keeps the page
// open and leaves m_date as it was.
bool CFilterWizardPage5::validatePage() {
    if (!ReadIntField(this, m_daysEdit, 1, 365, m_days)) return false;
    m_date = plat::DateTimeFromQDateTime(m_picker->dateTime());
    return true;
}

// ---- 6

CFilterWizardPage6::CFilterWizardPage6(const std::string& saveFileTypes)
    : CFilterWizardPage(210, "File Types", "Specify which types of objects should be downloaded:"),
      m_saveFileTypes(saveFileTypes) {
    m_all = Radio(this, 1135, "Download all object types");
    m_selected = Radio(this, 1136, "Download only object types selected below");
    m_list = idNamed(new CFileTypeCheckList(this), 1000);
    layout()->addWidget(m_list);
    m_all->setChecked(true);
    m_list->setEnabled(false);
    // Both the choice and the ticks decide isComplete, so this handler and the one for
    // checksChanged each announce the change. Choosing the list with nothing ticked disables Next
    // until a type is ticked.
    connect(m_selected, &QRadioButton::toggled, this, [this](bool on) {
        m_allTypes = !on;
        m_list->setEnabled(on);
        emit completeChanged();
    });
    connect(m_list, &CFileTypeCheckList::checksChanged, this, [this] { emit completeChanged(); });
    AddClickNext();
}

void CFilterWizardPage6::initializePage() {
    // The wizard initialises a page again when it is re-entered with Next. Without this flag the
    // starting types would overwrite the user's ticks.
    if (m_filled) return;
    m_filled = true;
    // Set before Init, so that the list starts with these types ticked.
    m_list->m_checked = m_saveFileTypes;
    m_list->Init();
}

// A type filter with no type would stop every object that has one.
bool CFilterWizardPage6::isComplete() const { return m_allTypes || m_list->AnyChecked(); }

bool CFilterWizardPage6::validatePage() {
    // Collect must come before the read, since it brings the ticks into m_checked. The result is
    // stored even when all types are wanted; BuildWizardFilter then ignores it.
    m_list->Collect();
    m_types = m_list->m_checked;
    return true;
}

// ---- 7

CFilterWizardPage7::CFilterWizardPage7()
    : CFilterWizardPage(
          211, "Crawl Depth",
          "How much of the website would you like to download (how many levels of nested links should "
          "be processed)?") {
    m_rootOnly = Radio(this, 1141, "Root page only (plus embedded objects)");
    m_twoLevels = Radio(this, 1142, "Top level pages and first layer of sub-pages");
    m_all = Radio(this, 1144, "As much of the website as possible");
    m_twoLevels->setChecked(true);
    for (QRadioButton* r : {m_rootOnly, m_twoLevels, m_all})
        connect(r, &QRadioButton::toggled, this, [this] {
            // 0 stands for no limit and adds no depth node.
            m_depth = m_rootOnly->isChecked() ? 1 : m_twoLevels->isChecked() ? 2 : 0;
        });
    AddClickNext();
}

// ---- 8

CFilterWizardPage8::CFilterWizardPage8()
    : CFilterWizardPage(
          212, "HTML/Binary Limits",
          "Specify maximum sizes for HTML and binary files. Files exceeding these sizes will be skipped.") {
    m_htmlCheck = idNamed(new QCheckBox("Maximum HTML file size", this), 1137);
    m_htmlList = idNamed(new QComboBox(this), 1139);
    m_binaryCheck = idNamed(new QCheckBox("Maximum Binary file size", this), 1138);
    m_binaryList = idNamed(new QComboBox(this), 1140);
    for (QComboBox* list : {m_htmlList, m_binaryList}) {
        // The order must match the table in WizardSizeLimit, because only the index of the chosen
        // entry is passed on.
        list->addItems({"5K", "50K", "100K", "500K"});
        list->setEnabled(false);
    }
    for (auto [check, list] : {std::pair{m_htmlCheck, m_htmlList}, std::pair{m_binaryCheck, m_binaryList}}) {
        auto* row = new QHBoxLayout;
        row->addWidget(check);
        row->addWidget(list);
        Layout(this)->addLayout(row);
        connect(check, &QCheckBox::toggled, list, &QComboBox::setEnabled);
    }
    AddClickNext();
}

// The indexes are taken even when a box is not ticked; they count only together with their flag.
bool CFilterWizardPage8::validatePage() {
    m_htmlLimit = m_htmlCheck->isChecked();
    m_binaryLimit = m_binaryCheck->isChecked();
    m_htmlSize = m_htmlList->currentIndex();
    m_binarySize = m_binaryList->currentIndex();
    return true;
}

// ---- 9

CFilterWizardPage9::CFilterWizardPage9() : CFilterWizardPage(213, "Finished!", {}) {
    layout()->addWidget(new QLabel("Your filter configuration is complete!", this));
    layout()->addWidget(new QLabel(
        "You can save this filter for future use by selecing 'Save' from the 'Filter' menu.", this));
}

// ---- the sheet

CFilterWizardSheet::CFilterWizardSheet(const std::string& saveFileTypes, QWidget* parent)
    : QWizard(parent),
      m_page1(new CFilterWizardPage1),
      m_page2(new CFilterWizardPage2),
      m_page3(new CFilterWizardPage3),
      m_page4(new CFilterWizardPage4),
      m_page5(new CFilterWizardPage5),
      m_page6(new CFilterWizardPage6(saveFileTypes)),
      m_page7(new CFilterWizardPage7),
      m_page8(new CFilterWizardPage8),
      m_page9(new CFilterWizardPage9) {
    setObjectName("CFilterWizardSheet");
    setWindowTitle(QString::fromStdString(LoadResString(kStrWizardCaption)));
    setWizardStyle(QWizard::ClassicStyle);
    // The ids give the page order: unless a page overrides nextId, as page 2 does, the wizard goes
    // on to the next higher id.
    setPage(Page1, m_page1);
    setPage(Page2, m_page2);
    setPage(Page3, m_page3);
    setPage(Page4, m_page4);
    setPage(Page5, m_page5);
    setPage(Page6, m_page6);
    setPage(Page7, m_page7);
    setPage(Page8, m_page8);
    setPage(Page9, m_page9);
    setStartId(Page1);
    // The days are checked whenever page 5 is left, Back included.
    QAbstractButton* backButton = button(QWizard::BackButton);
    // The wizard's own connection has to go first. If it stayed, a click would go back regardless
    // of the check, and a second time when the check passed.
    disconnect(backButton, nullptr, this, nullptr);
    connect(backButton, &QAbstractButton::clicked, this, [this] {
        if (currentId() == Page5 && !m_page5->validatePage()) return;
        back();
    });
}

void CFilterWizardSheet::showEvent(QShowEvent* event) {
    QWizard::showEvent(event);
    // Both centres are points, and their difference is the new top left corner: a 600 x 400 sheet
    // on a 1920 x 1080 screen goes to 959 - 299 = 660 and 539 - 199 = 340. Without a primary
    // screen the position stays as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

std::uint64_t WizardSizeLimit(int index) {
    static const std::uint64_t kKb[] = {5, 50, 100, 500};
    // An index outside the table, such as the -1 a combo box gives for no selection, counts as the
    // smallest size. Index 2 gives 100 * 1024 = 102400 bytes.
    if (index < 0 || index > 3) index = 0;
    return kKb[index] * 1024;
}

// The root itself stays and only its children are replaced, so pointers to the old nodes are
// invalid afterwards. current is the deepest node so far, and a question answered with "no limit"
// adds nothing. The untouched default answers give the root, below it a server depth node with m_n
// 0, and below that a depth node with m_n 3.
void BuildWizardFilter(CFilterNode& root, const CFilterWizardSheet& sheet) {
    root.GetChildren().DeleteAll();
    CFilterNode* current = &root;
    // Each node is given its values before it joins its parent, so it takes its sorted place
    // by its real description.
    if (sheet.m_page2->m_subFoldersOnly) {
        current = Chain<CUrlFilter>(current, FilterUrl, [](CUrlFilter& f) {
            f.m_exclude = 0;
            // Below the root's folder, also when the root names a page.
            f.m_entries = {kRootFolderEntry};
        });
    } else if (sheet.m_page3->m_rootServerOnly) {
        current = Chain<CServerDepthFilter>(current, FilterServerDepth, [](CServerDepthFilter& f) {
            f.m_n = 0;
            f.m_mode = 1;
        });
    }
    if (!sheet.m_page4->m_phrases.empty()) {
        current = Chain<CUrlFilter>(current, FilterUrl, [&](CUrlFilter& f) {
            // 1 here, against 0 for the sub-folder node above: these entries name addresses to
            // skip, not addresses to keep to.
            f.m_exclude = 1;
            f.m_entries = sheet.m_page4->m_phrases;
        });
    }
    if (sheet.m_page5->m_mode == 1) {
        current = Chain<CDateFilter>(current, FilterDate, [&](CDateFilter& f) {
            f.m_mode = 0;
            f.m_date = sheet.m_page5->m_date;
        });
    } else if (sheet.m_page5->m_mode == 2) {
        current =
            Chain<CAgeFilter>(current, FilterAge, [&](CAgeFilter& f) { f.SetDays(sheet.m_page5->m_days); });
    }
    if (!sheet.m_page6->m_allTypes) {
        current = Chain<CMimeTypeFilter>(current, FilterMimeType,
                                         [&](CMimeTypeFilter& f) { f.m_list = sheet.m_page6->m_types; });
    }
    if (sheet.m_page7->m_depth == 1 || sheet.m_page7->m_depth == 2) {
        current = Chain<CDepthFilter>(current, FilterDepth, [&](CDepthFilter& f) {
            // The node's number is one more than the page's answer: 1 (root page only) is stored
            // as 2, and 2 (two levels) as 3.
            f.m_n = sheet.m_page7->m_depth + 1;
            f.m_mode = 1;
        });
    }
    const CFilterWizardPage8& limits = *sheet.m_page8;
    // Hangs a size node below an object type node; the calls below pass mode 1 for HTML and 0 for
    // binary. Unlike the steps above it leaves current alone, so the two kinds become siblings and
    // not a chain.
    auto limited = [&](int mode, int sizeIndex) {
        CFilterNode* kind = Chain<CObjectTypeFilter>(current, FilterObjectType,
                                                     [mode](CObjectTypeFilter& f) { f.m_mode = mode; });
        Chain<CSizeFilter>(kind, FilterSize, [sizeIndex](CSizeFilter& f) {
            f.m_mode = 1;
            f.m_size = WizardSizeLimit(sizeIndex);
        });
    };
    // The branch for the kind whose box is not ticked: a type node without a size node below it.
    // It gives that kind a path of its own beside the limited one.
    auto unlimited = [&](int mode) {
        Chain<CObjectTypeFilter>(current, FilterObjectType,
                                 [mode](CObjectTypeFilter& f) { f.m_mode = mode; });
    };
    // With only HTML limited to 50K, current gets two children: type 0 with nothing below, and
    // type 1 with a size node of 51200 bytes. With both limits each kind has its size node, and
    // with none no type node is added.
    if (limits.m_htmlLimit) {
        if (!limits.m_binaryLimit) unlimited(0);
        limited(1, limits.m_htmlSize);
    }
    if (limits.m_binaryLimit) {
        if (!limits.m_htmlLimit) unlimited(1);
        limited(0, limits.m_binarySize);
    }
}

bool RunFilterWizard(CCrawlEngine& engine, CFilterBar* bar) {
    CFilterWizardSheet sheet(engine.GetSaveFileTypes());
    // The cancelled sheet returns before the tree is touched. The sheet is a local object, so its
    // pages and their answers last until BuildWizardFilter has read them.
    if (sheet.exec() != QDialog::Accepted) return false;
    CNoFilter& root = engine.GetFilterRoot();
    BuildWizardFilter(root, sheet);
    // ToText must follow the build, as it writes the new tree. A failed save is only reported: the
    // new tree stays in use and the result is still true.
    if (!WriteSavedFilter(sheet.m_page1->m_name, root.ToText()))
        ShowFieldMessage(nullptr, "The filter could not be saved: " + plat::Registry().LastError());
    // The bar's items pointed at the deleted nodes.
    if (bar) bar->ShowNewTree();
    return true;
}

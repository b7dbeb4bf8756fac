/*
 * Fills and shows a tabbed window whose two lists mirror two text files. LoadLogs reads both files
 * and brings the window up if either gave text. Clearing a list goes through clearList, which
 * empties it on screen and then has SaveLogs write both files again. The auto-hide flag and the
 * two list counts together decide when the window hides itself. The compact or expanded state has
 * no field of its own: it is read back from a button's caption.
 */
#include "vantrel/ui/windows/V2Status.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/ui/common/FormHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// One list line per file line; LF or CR LF; a final line break makes no empty line.
void LoadList(QListWidget* list, const std::string& fileName) {
    // Clearing comes before the file check, so a missing or unreadable file leaves an empty list
    // rather than the old lines.
    list->clear();
    std::string data;
    if (!plat::FileExists(fileName) || !plat::ReadWholeFile(fileName, data)) return;
    size_t pos = 0;
    // For "a\r\nb\n" (5 bytes) the first pass ends at 2, drops the CR and adds "a"; the second
    // starts at 3, ends at 4 and adds "b"; pos is then 5 and the loop stops. Blank lines inside
    // the file become empty items. A last line without a break runs to the end of the data.
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        list->addItem(plat::ToQString(line));
        pos = end + 1;
    }
}

// Counterpart of LoadList: each item is written with CR LF, which LoadList strips again, so a save
// and a load give back the same lines.
void SaveList(const QListWidget* list, const std::string& fileName) {
    if (list->count() == 0) {
        // A file that is already gone counts as deleted, so saving an empty list twice is no
        // error.
        if (::unlink(fileName.c_str()) != 0 && errno != ENOENT)
            throw EInOutError("Cannot delete " + fileName + ": " + std::strerror(errno), errno);
        return;
    }
    std::string data;
    for (int i = 0; i < list->count(); ++i) data += plat::FromQString(list->item(i)->text()) + "\r\n";
    std::string err;
    if (!plat::AtomicWriteFile(fileName, data, &err))
        throw EInOutError("Cannot write " + fileName + ": " + err, 0);
}

// widths may be shorter than titles. The columns left over keep the default width, except that the
// last one stretches over the remaining room; the callers leave out "File" for this reason.
QTableWidget* MakeGrid(QWidget* page, const char* name, const QStringList& titles,
                       const std::vector<int>& widths) {
    auto* grid = named(new QTableWidget(0, static_cast<int>(titles.size()), page), name);
    grid->setHorizontalHeaderLabels(titles);
    grid->verticalHeader()->hide();
    for (size_t i = 0; i < widths.size(); ++i) grid->setColumnWidth(static_cast<int>(i), widths[i]);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

}  // namespace

TV2Status::TV2Status(QWidget* parent, const std::string& folder) : QDialog(parent) {
    setObjectName("V2Status");
    setWindowTitle("Download Status");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    // Both paths are fixed here for the life of the window; a folder passed in replaces the
    // program's own.
    const std::string base = folder.empty() ? plat::ProgramFolder("vantrel") : folder;
    errorsFile_ = base + "/Errors.txt";
    logFile_ = base + "/AutoLog.txt";

    Pages = named(new QTabWidget(this), "Pages");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Pages);
    auto addPage = [this](const char* name, const char* caption) {
        auto* page = named(new QWidget(Pages), name);
        Pages->addTab(page, caption);
        return page;
    };
    ThreadsPage = addPage("Threads", "Threads");
    SitesPage = addPage("Sites", "Sites");
    ParsingPage = addPage("Parsing", "Parsing");
    ErrorPage = addPage("ErrorPage", "Errors");
    AutoLog = addPage("AutoLog", "AutoLog");

    // The first three pages are laid out only: nothing fills them.
    ThreadsGrid = MakeGrid(ThreadsPage, "ThreadsGrid", {"Site", "Attempt", "%", "File"}, {100, 45, 30});
    Details1 = named(new QPushButton("Details >>", ThreadsPage), "Details1");
    auto* pause1 = named(new QPushButton("Pause", ThreadsPage), "PauseThread");
    auto* tl = new QGridLayout(ThreadsPage);
    tl->addWidget(ThreadsGrid, 0, 0, 1, 3);
    tl->addWidget(new QLabel("Threads:", ThreadsPage), 1, 0);
    tl->addWidget(named(new QSpinBox(ThreadsPage), "ThreadCount"), 1, 1);
    auto* tb = new QHBoxLayout;
    tb->addWidget(pause1);
    tb->addWidget(Details1);
    tl->addLayout(tb, 1, 2, Qt::AlignRight);

    SitesGrid = MakeGrid(SitesPage, "SitesGrid", {"Attempt", "%", "File"}, {45, 30});
    Details2 = named(new QPushButton("Details >>", SitesPage), "Details2");
    auto* sl = new QGridLayout(SitesPage);
    sl->addWidget(SitesGrid, 0, 0, 1, 2);
    sl->addWidget(named(new QPushButton("Pause", SitesPage), "PauseSite"), 1, 0, Qt::AlignLeft);
    sl->addWidget(Details2, 1, 1, Qt::AlignRight);

    // The parsing page has no text of its own: nothing ever fills it.
    (new QVBoxLayout(ParsingPage))->addStretch();

    // The list and button parameters are references to pointers, so each call fills the window's
    // own fields as well as laying out the page.
    auto listPage = [](QWidget* page, QListWidget*& list, const char* listName, QPushButton*& clear,
                       const char* clearName, const char* clearCaption, QPushButton*& expand,
                       const char* expandName) {
        list = named(new QListWidget(page), listName);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        clear = named(new QPushButton(clearCaption, page), clearName);
        expand = named(new QPushButton("Expand", page), expandName);
        auto* l = new QVBoxLayout(page);
        l->addWidget(list, 1);
        auto* b = new QHBoxLayout;
        b->addWidget(clear);
        b->addStretch();
        b->addWidget(expand);
        l->addLayout(b);
    };
    listPage(ErrorPage, ErrorList, "ErrorList", ClearErrors, "ClearErrors", "Clear errors", ExpandErrors,
             "ExpandErrors");
    listPage(AutoLog, AutoList, "AutoList", ClearLog, "ClearLog", "Clear log", ExpandLog, "ExpandLog");

    // The four buttons share one handler because the size belongs to the whole window, not to a
    // page.
    for (QPushButton* b : {Details1, Details2, ExpandErrors, ExpandLog})
        connect(b, &QPushButton::clicked, this, [this] { Details1Click(); });
    connect(ClearErrors, &QPushButton::clicked, this, [this] { ClearClick(); });
    connect(ClearLog, &QPushButton::clicked, this, [this] { ClearLogClick(); });
    // Comes last because it gives the finished window its starting size, the compact one.
    FormCreate();
}

void TV2Status::FormCreate() {
    compact_ = QSize(390, 220);  // the five page tabs in one row
    setSize(compact_);
}

// A fixed size sets both the minimum and the maximum, so the user cannot drag the border. Size
// changes have to come through here, since a plain resize would be held to the old limits.
void TV2Status::setSize(QSize size) {
    setFixedSize(size);
    resize(size);
}

void TV2Status::LoadLogs() {
    LoadList(ErrorList, errorsFile_);
    LoadList(AutoList, logFile_);
    // With nothing to show the window is left as it is, neither shown nor hidden.
    if (ErrorList->count() == 0 && AutoList->count() == 0) return;
    show();
    raise();
    Pages->setCurrentWidget(ErrorList->count() > 0 ? ErrorPage : AutoLog);
}

// Errors are saved first; if that throws, the log file is not touched in this call.
void TV2Status::SaveLogs() {
    SaveList(ErrorList, errorsFile_);
    SaveList(AutoList, logFile_);
}

// Turning it off shows the window even when both lists are empty. Turning it on hides it only if
// there is nothing to read.
void TV2Status::SetAutoHide(bool on) {
    autoHide_ = on;
    if (!on)
        show();
    else if (ErrorList->count() == 0 && AutoList->count() == 0)
        hide();
}

void TV2Status::showEvent(QShowEvent* event) {
    // Showing opens on "Threads"; LoadLogs then picks its page after showing.
    Pages->setCurrentWidget(ThreadsPage);
    // The page is chosen before this call and the callback runs after it, so a listener finds the
    // page already set.
    QDialog::showEvent(event);
    if (OnVisibleChange) OnVisibleChange(this);
}

void TV2Status::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (OnVisibleChange) OnVisibleChange(this);
}

void TV2Status::clearList(QListWidget* list, QListWidget* other) {
    list->clear();
    try {
        // The list is already empty here, so saving deletes its file, while the other list is
        // written out again unchanged. A failure is reported in a message and goes no further; the
        // list stays cleared and the hide test below still runs.
        SaveLogs();
    } catch (const EInOutError& e) {
        plat::MessageDlg(e.what(), plat::mtError, plat::mbOK);
    }
    if (autoHide_ && other->count() == 0) hide();
}

void TV2Status::ClearClick() { clearList(ErrorList, AutoList); }

void TV2Status::ClearLogClick() { clearList(AutoList, ErrorList); }

void TV2Status::Details1Click() {
    // A caption starting with "<" means the window is expanded. All four captions must change
    // together with the size, because the next click decides from this one.
    if (Details1->text().startsWith('<')) {
        setSize(compact_);
        Details1->setText("Details >>");
        Details2->setText("Details >>");
        ExpandErrors->setText("Expand");
        ExpandLog->setText("Expand");
        return;
    }
    setSize(QSize(kExpandedWidth, kExpandedHeight));
    Details1->setText("<< Details");
    Details2->setText("<< Details");
    ExpandErrors->setText("Collapse");
    ExpandLog->setText("Collapse");
    // The column widths below are worked out from the grids' current widths, so the layout is
    // activated now instead of waiting for the event loop.
    layout()->activate();
    // The other three columns start at 100 + 45 + 30 = 175, and 8 more pixels are left free. The
    // sites grid follows the same pattern: 45 + 30 = 75, plus 7.
    ThreadsGrid->setColumnWidth(3, ThreadsGrid->width() - 183);
    SitesGrid->setColumnWidth(2, SitesGrid->width() - 82);
}

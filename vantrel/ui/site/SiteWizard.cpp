/*
 * Runs the site wizard: builds its pages once, then adds, edits or imports a site, or collects the
 * settings for adding several. An entry operation names the site and mode, fills the controls and
 * runs the dialog; saveSettings carries the controls into a site. PageList holds the page names in
 * walking order and CurrentPage the place in it; GotoPage moves between them and asks ValidatePage
 * before leaving one. Filter rules are edited in work_, the form's own copy. Many handlers return
 * at once while Guard is on, which lets code set controls without it counting as the user's edit.
 */
#include "vantrel/ui/site/SiteWizard.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/forms/FilterEditorForm.h"
#include "vantrel/ui/forms/FilterTestForm.h"
#include "vantrel/ui/forms/SpinTime.h"
#include "vantrel/ui/site/FilterRows.h"
#include "vantrel/ui/site/SiteNaming.h"
#include "vantrel/ui/site/SitePresets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

using plat::FromQString;
using plat::ToQString;

// Sets a flag for a scope and puts the old value back.
class TFlagScope {
  public:
    // The old value is kept instead of assuming false, so scopes nest: when selectRangePreset
    // opens a scope inside a caller's, its end puts back true and the caller's handlers stay
    // quiet. The flag is held by reference and must outlive the scope.
    explicit TFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = old_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

  private:
    bool& flag_;
    bool old_;
};

// The number with its English suffix. 11, 12 and 13 take "th" although they end in 1, 2 and 3,
// hence the test on the last two digits first: 12 gives "12th", while 23 passes the test, ends in
// 3 and gives "23rd".
QString Ordinal(int n) {
    const int tens = n % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return QString::number(n) + suffix;
}

const char* const kFolderLabel = "&Folder to strip the site into:";
// GotoPage puts this text on FileFolder when the Import page is left, since an import names a
// folder that already holds the files.
const char* const kImportFolderLabel = "Folder containing stripped site:";
const char* const kLinkStyle = "color: blue; text-decoration: underline;";
const char* const kCurrentLinkStyle = "color: black; font-weight: bold;";

// Modes.
enum : uint8_t { kImport = 0, kEdit = 1, kAdd = 2, kMultiAdd = 3 };

}  // namespace

// ---------------------------------------------------------------------------------------
// Building the form

TSiteWizardForm::TSiteWizardForm(QWidget* parent) : QDialog(parent) {
    setObjectName("SiteWizardForm");
    SetDialogBorder(*this);
    setSizeGripEnabled(false);
    // The order matters: buildPages adds its pages to the Notebook that buildFrame makes, and
    // connectHandlers needs the widgets of both.
    buildFrame();
    buildPages();
    connectHandlers();
    // RetestFilters calls into this window without a null test, and the filter handlers run
    // RetestFilters. It therefore has to exist before an entry operation changes a control.
    TestForm = new TFilterTestForm(this);
    TestForm->setObjectName("TestForm");
    setFixedSize(620, 430);
    Site = &work_;  // handlers may run before an entry operation names the site
}

TSiteWizardForm::~TSiteWizardForm() = default;

void TSiteWizardForm::buildFrame() {
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);
    auto* linkColumn = new QVBoxLayout;
    // The links are made once and hidden; SetLinkCaptions shows as many as the current page list
    // needs. The count of ten is repeated there and in eventFilter, so the three loops must change
    // together. A page list may not grow past it, because GotoPage uses the page's index for
    // Links.
    for (int i = 0; i < 10; ++i) {
        auto* link = named(new QLabel(this), ("Link" + std::to_string(i)).c_str());
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(kLinkStyle);
        // A QLabel has no clicked signal, so the form watches the labels' mouse events in
        // eventFilter.
        link->installEventFilter(this);
        link->hide();
        Links[static_cast<size_t>(i)] = link;
        linkColumn->addWidget(link);
    }
    linkColumn->addStretch();
    Advanced = named(new QCheckBox("&Advanced", this), "Advanced");
    Advanced->hide();
    linkColumn->addWidget(Advanced);
    auto* column = new QWidget(this);
    column->setObjectName("LinkColumn");
    column->setFixedWidth(110);
    column->setAutoFillBackground(true);
    column->setLayout(linkColumn);
    body->addWidget(column);
    Notebook = named(new QStackedWidget(this), "Notebook");
    body->addWidget(Notebook, 1);

    auto* buttons = new QHBoxLayout;
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    Help = named(new QPushButton("&Help", this), "Help");
    Back = named(new QPushButton("&Back", this), "Back");
    Next = named(new QPushButton("&Next", this), "Next");
    Finish = named(new QPushButton("&Finish", this), "Finish");
    // A push button in a QDialog is auto-default and would answer the Enter key as soon as it has
    // the focus. With that off for the frame's buttons, focus on Back or Cancel does not take the
    // role from Next or Finish, between which GotoPage switches it.
    for (QPushButton* b : {Cancel, Help, Back, Next, Finish}) b->setAutoDefault(false);
    Next->setDefault(true);
    buttons->addWidget(Cancel);
    buttons->addWidget(Help);
    buttons->addStretch();
    buttons->addWidget(Back);
    buttons->addWidget(Next);
    buttons->addSpacing(12);
    buttons->addWidget(Finish);
    outer->addLayout(buttons);
}

// The object name is the page's key: PageByName and the page lists find it by that text, so a
// renamed page must be renamed in setModeLists and in the name tests of FocusPage and ValidatePage
// too. The order of the pages in Notebook carries no meaning. The help number is kept as a
// property, which lets an entry operation replace it for its own mode.
QWidget* TSiteWizardForm::addPage(const char* name, int helpContext) {
    auto* page = new QWidget(Notebook);
    page->setObjectName(name);
    page->setProperty("helpContext", helpContext);
    Notebook->addWidget(page);
    return page;
}

void TSiteWizardForm::buildPages() {
    // MultiAdd
    {
        QWidget* p = addPage("MultiAdd", 1250);
        auto* g = new QGridLayout(p);
        AddExplorer = named(new QRadioButton("Add &Explorer favorites", p), "AddExplorer");
        AddNetscape = named(new QRadioButton("Add &Netscape bookmarks", p), "AddNetscape");
        AddTextfile = named(new QRadioButton("Add lines from te&xt file", p), "AddTextfile");
        TextFileLabel = named(new QLabel("Filename:", p), "TextFileLabel");
        TextFileName = named(new QLineEdit(p), "TextFileName");
        TextBrowse = named(new QPushButton("Browse", p), "TextBrowse");
        AddHTMLfile = named(new QRadioButton("Add links from &HTML file", p), "AddHTMLfile");
        HTMLFileLabel = named(new QLabel("Filename:", p), "HTMLFileLabel");
        HTMLFileName = named(new QLineEdit(p), "HTMLFileName");
        HTMLBrowse = named(new QPushButton("Browse", p), "HTMLBrowse");
        auto* folderLabel = new QLabel("&Folder:", p);
        MultiFolder = named(new QLineEdit(p), "MultiFolder");
        folderLabel->setBuddy(MultiFolder);
        MultiFolderBrowse = named(new QPushButton("Browse", p), "MultiFolderBrowse");
        // r is the running grid row: it is advanced with the last widget of a row, so widgets that
        // share a row use the same value. The stretch given to the empty row after the last one
        // takes up the spare height and keeps the rows together at the top.
        int r = 0;
        g->addWidget(AddExplorer, r++, 0, 1, 3);
        g->addWidget(AddNetscape, r++, 0, 1, 3);
        g->addWidget(AddTextfile, r++, 0, 1, 3);
        g->addWidget(TextFileLabel, r, 0);
        g->addWidget(TextFileName, r, 1);
        g->addWidget(TextBrowse, r++, 2);
        g->addWidget(AddHTMLfile, r++, 0, 1, 3);
        g->addWidget(HTMLFileLabel, r, 0);
        g->addWidget(HTMLFileName, r, 1);
        g->addWidget(HTMLBrowse, r++, 2);
        g->setRowMinimumHeight(r++, 12);
        g->addWidget(folderLabel, r, 0);
        g->addWidget(MultiFolder, r, 1);
        g->addWidget(MultiFolderBrowse, r++, 2);
        g->setRowStretch(r, 1);
    }
    // Import
    {
        QWidget* p = addPage("Import", 1050);
        auto* v = new QVBoxLayout(p);
        auto* title = new QLabel("Welcome to the import site wizard", p);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        v->addWidget(title);
        auto* note = named(new QPlainTextEdit(p), "ImportNote");
        note->setReadOnly(true);
        note->setStyleSheet("background: #ffffe1;");
        note->setPlainText(
            "Use this wizard to:\n\nAdd a site which was has been deleted from the site list.\n"
            "Import a site from another offline browser.\n\nNotes: \n"
            "If you import a site from another offline browser you can only \n"
            "update the site if the site was downloaded using the same \n"
            "directory structure and filenames as used on the server.\n"
            "Vantrel imports every file in the directory you specify, \n"
            "even those which are not linked from the site.");
        v->addWidget(note, 1);
    }
    // Name
    {
        QWidget* p = addPage("Name", 1100);
        auto* g = new QGridLayout(p);
        auto* urlLabel = new QLabel("&Address of the site:", p);
        auto* scheme = named(new QLabel("http://", p), "Scheme");
        URL = named(new QLineEdit(p), "URL");
        // The fixed scheme stands for an address typed without one; beside an address
        // that names its own it would be shown twice.
        connect(URL, &QLineEdit::textChanged, scheme,
                [scheme](const QString& text) { scheme->setVisible(!text.contains("://")); });
        urlLabel->setBuddy(URL);
        auto* nameLabel = new QLabel("&Name of the site:", p);
        Name = named(new QLineEdit(p), "Name");
        nameLabel->setBuddy(Name);
        FileFolder = named(new QLabel(kFolderLabel, p), "FileFolder");
        Folder = named(new QLineEdit(p), "Folder");
        FileFolder->setBuddy(Folder);
        Select = named(new QPushButton("Se&lect", p), "Select");
        auto* login = new QGroupBox("If logging in required", p);
        auto* lg = new QGridLayout(login);
        auto* userLabel = new QLabel("&Username:", login);
        Username = named(new QLineEdit(login), "Username");
        userLabel->setBuddy(Username);
        auto* passLabel = new QLabel("&Password:", login);
        Password = named(new QLineEdit(login), "Password");
        Password->setEchoMode(QLineEdit::Password);
        passLabel->setBuddy(Password);
        lg->addWidget(userLabel, 0, 0);
        lg->addWidget(Username, 0, 1);
        lg->addWidget(passLabel, 1, 0);
        lg->addWidget(Password, 1, 1);
        int r = 0;
        g->addWidget(urlLabel, r++, 0, 1, 3);
        auto* urlRow = new QHBoxLayout;
        urlRow->addWidget(scheme);
        urlRow->addWidget(URL, 1);
        g->addLayout(urlRow, r++, 0, 1, 3);
        g->addWidget(nameLabel, r++, 0, 1, 3);
        g->addWidget(Name, r++, 0, 1, 3);
        g->addWidget(FileFolder, r++, 0, 1, 3);
        g->addWidget(Folder, r, 0, 1, 2);
        g->addWidget(Select, r++, 2);
        g->addWidget(login, r++, 0, 1, 3);
        g->setRowStretch(r, 1);
    }
    // Range
    {
        QWidget* p = addPage("Range", 1110);
        auto* v = new QVBoxLayout(p);
        auto* range = new QGroupBox("&Range", p);
        auto* rg = new QGridLayout(range);
        RangeSingle = named(new QRadioButton("&Single page", range), "RangeSingle");
        RangeWhole = named(new QRadioButton("&Whole site", range), "RangeWhole");
        RangeCustom = named(new QRadioButton("&Custom", range), "RangeCustom");
        SubPages = named(new QCheckBox("Sub-pages &only", range), "SubPages");
        GraphicServers = named(new QCheckBox("Fetch graphics from other servers", range), "GraphicServers");
        RangeAdvancedBtn = named(new QPushButton("A&dvanced", range), "RangeAdvancedBtn");
        rg->addWidget(RangeSingle, 0, 0);
        rg->addWidget(RangeWhole, 1, 0);
        rg->addWidget(SubPages, 1, 1);
        rg->addWidget(RangeCustom, 2, 0);
        rg->addWidget(GraphicServers, 3, 0, 1, 2);
        rg->addWidget(RangeAdvancedBtn, 0, 2, Qt::AlignRight | Qt::AlignTop);
        auto* type = new QGroupBox("&Type of files (Speed)", p);
        auto* tg = new QGridLayout(type);
        TypeAll = named(new QRadioButton("&All files (Normal)", type), "TypeAll");
        TypeNoLarge = named(new QRadioButton("&Ignore large files (Fast)", type), "TypeNoLarge");
        TypeText = named(new QRadioButton("Te&xt only (Express)", type), "TypeText");
        TypeCustom = named(new QRadioButton("Custo&m", type), "TypeCustom");
        TypeAdvancedBtn = named(new QPushButton("Ad&vanced", type), "TypeAdvancedBtn");
        tg->addWidget(TypeAll, 0, 0);
        tg->addWidget(TypeNoLarge, 1, 0);
        tg->addWidget(TypeText, 2, 0);
        tg->addWidget(TypeCustom, 3, 0);
        tg->addWidget(TypeAdvancedBtn, 0, 1, Qt::AlignRight | Qt::AlignTop);
        v->addWidget(range);
        v->addWidget(type);
        v->addStretch();
    }
    // RangeAdvanced
    {
        QWidget* p = addPage("RangeAdvanced", 1120);
        auto* v = new QVBoxLayout(p);
        auto depthSpin = [](QWidget* parent, const char* name) {
            auto* s = named(new QSpinBox(parent), name);
            // The range for input by the user. LoadFromSite widens it when a stored value lies
            // outside, for example down to 0.
            s->setRange(1, 1000);
            return s;
        };
        auto* primary = new QGroupBox("On &primary server", p);
        auto* pg = new QGridLayout(primary);
        fPrimaryDepth = named(new QRadioButton("Up to a depth of", primary), "fPrimaryDepth");
        PrimaryDepth = depthSpin(primary, "PrimaryDepth");
        PrimaryAll = named(new QRadioButton("All pages", primary), "PrimaryAll");
        pg->addWidget(fPrimaryDepth, 0, 0);
        pg->addWidget(PrimaryDepth, 0, 1);
        pg->addWidget(new QLabel("pages", primary), 0, 2);
        pg->addWidget(PrimaryAll, 1, 0);
        pg->setColumnStretch(3, 1);
        auto* servers = new QGroupBox("Other &servers", p);
        auto* sg = new QGridLayout(servers);
        NotOthers = named(new QRadioButton("Don't visit other servers", servers), "NotOthers");
        Others = named(new QRadioButton("Up to a depth of", servers), "Others");
        ServerDepth = depthSpin(servers, "ServerDepth");
        sg->addWidget(NotOthers, 0, 0, 1, 3);
        sg->addWidget(Others, 1, 0);
        sg->addWidget(ServerDepth, 1, 1);
        sg->addWidget(new QLabel("servers", servers), 1, 2);
        sg->setColumnStretch(3, 1);
        auto* other = new QGroupBox("&On other servers", p);
        auto* og = new QGridLayout(other);
        fOtherDepth = named(new QRadioButton("Up to a depth of", other), "fOtherDepth");
        OtherDepth = depthSpin(other, "OtherDepth");
        OtherAll = named(new QRadioButton("All pages", other), "OtherAll");
        og->addWidget(fOtherDepth, 0, 0);
        og->addWidget(OtherDepth, 0, 1);
        og->addWidget(new QLabel("pages", other), 0, 2);
        og->addWidget(OtherAll, 1, 0);
        og->setColumnStretch(3, 1);
        v->addWidget(primary);
        v->addWidget(servers);
        v->addWidget(other);
        v->addStretch();
    }
    // TypeAdvanced
    {
        QWidget* p = addPage("TypeAdvanced", 1130);
        auto* v = new QVBoxLayout(p);
        auto* types = new QGroupBox("File &types to download", p);
        auto* tg = new QVBoxLayout(types);
        Text = named(new QCheckBox("Te&xt", types), "Text");
        // The text class cannot be changed by hand. The presets turn it on, and LoadFromSite shows
        // what the site holds.
        Text->setEnabled(false);
        Graphics = named(new QCheckBox("&Graphics", types), "Graphics");
        Multimedia = named(new QCheckBox("&Multimedia", types), "Multimedia");
        OtherTypes = named(new QCheckBox("&Others", types), "OtherTypes");
        for (QCheckBox* c : {Text, Graphics, Multimedia, OtherTypes}) tg->addWidget(c);
        auto* size = new QGroupBox("File &size", p);
        auto* sg = new QGridLayout(size);
        auto sizeSpin = [](QWidget* parent, const char* name) {
            auto* s = named(new QSpinBox(parent), name);
            s->setRange(1, 1000000);
            return s;
        };
        fFileSize = named(new QCheckBox("Don't strip files &larger than", size), "fFileSize");
        FileSize = sizeSpin(size, "FileSize");
        SmallerThan = named(new QCheckBox("Don't strip files &smaller than", size), "SmallerThan");
        SmallerThanSize = sizeSpin(size, "SmallerThanSize");
        sg->addWidget(fFileSize, 0, 0);
        sg->addWidget(FileSize, 0, 1);
        sg->addWidget(new QLabel("Kb", size), 0, 2);
        sg->addWidget(SmallerThan, 1, 0);
        sg->addWidget(SmallerThanSize, 1, 1);
        sg->addWidget(new QLabel("Kb", size), 1, 2);
        sg->addWidget(new QLabel("(excludes html files)", size), 2, 0);
        sg->setColumnStretch(3, 1);
        v->addWidget(types);
        v->addWidget(size);
        v->addStretch();
    }
    // Filters
    {
        QWidget* p = addPage("Filters", 1170);
        auto* g = new QGridLayout(p);
        g->addWidget(new QLabel("Filters", p), 0, 0);
        FilterList = named(new QListWidget(p), "FilterList");
        // The list spans rows 1 to 7 beside the six buttons in rows 1 to 6. Row 7 has no button
        // and takes the stretch, so the buttons stay close together while the list fills the
        // height.
        g->addWidget(FilterList, 1, 0, 7, 1);
        g->setRowStretch(7, 1);
        AddFilter = named(new QPushButton("&New", p), "AddFilter");
        EditFilter = named(new QPushButton("&Edit", p), "EditFilter");
        DeleteFilter = named(new QPushButton("&Delete", p), "DeleteFilter");
        Test = named(new QPushButton("&Test", p), "Test");
        MoveUp = named(new QPushButton("Move &Up", p), "MoveUp");
        MoveDown = named(new QPushButton("Move &Down", p), "MoveDown");
        int r = 1;
        for (QPushButton* b : {AddFilter, EditFilter, DeleteFilter, Test, MoveUp, MoveDown})
            g->addWidget(b, r++, 1);
        AdvancedFilter = named(new QCheckBox("Use advanced &filter expression", p), "AdvancedFilter");
        ExpressionCaption = named(new QLabel("Expression:", p), "ExpressionCaption");
        AdvancedExpression = named(new QLineEdit(p), "AdvancedExpression");
        g->addWidget(AdvancedFilter, 8, 0, 1, 2);
        g->addWidget(ExpressionCaption, 9, 0, 1, 2);
        g->addWidget(AdvancedExpression, 10, 0, 1, 2);
    }
    // Scheduling
    {
        QWidget* p = addPage("Scheduling", 1200);
        auto* g = new QGridLayout(p);
        auto* note = new QLabel("When would you like Vantrel to download \nthe site?", p);
        SchedNow = named(new QRadioButton("&Now", p), "SchedNow");
        SchedGo = named(new QRadioButton("Only when  I press the &Go button", p), "SchedGo");
        SchedOnDay = named(new QRadioButton("On this &day:", p), "SchedOnDay");
        SchedDay = named(new QComboBox(p), "SchedDay");
        // The position in this list is what the site stores as SchDay: 0 is Today, 1 Tomorrow, 2
        // Monday and 8 Sunday. Reordering the items or putting one in between would change the
        // meaning of stored sites.
        SchedDay->addItems({"Today", "Tomorrow", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                            "Saturday", "Sunday"});
        auto* timeLabel = new QLabel("At this &time:", p);
        SchedTime = named(new TSpinTime(p), "SchedTime");
        SchedTime->MaxValue = 1440;
        timeLabel->setBuddy(SchedTime);
        g->addWidget(note, 0, 0, 1, 2);
        g->addWidget(SchedNow, 1, 0);
        g->addWidget(SchedGo, 2, 0, 1, 2);
        g->addWidget(SchedOnDay, 3, 0);
        g->addWidget(SchedDay, 3, 1);
        g->addWidget(timeLabel, 4, 0);
        g->addWidget(SchedTime, 4, 1);
        g->setRowStretch(5, 1);
        g->setColumnStretch(2, 1);
    }
    // Updating
    {
        QWidget* p = addPage("Updating", 1210);
        auto* v = new QVBoxLayout(p);
        v->addWidget(
            new QLabel("When (if ever) would you like Vantrel to \nautomatically update this site?", p));
        auto* date = new QGroupBox("&Date", p);
        auto* dg = new QGridLayout(date);
        UpdGo = named(new QRadioButton("Only when I press the &Go button", date), "UpdGo");
        UpdDays = named(new QRadioButton("On &selected days", date), "UpdDays");
        dg->addWidget(UpdGo, 0, 0, 1, 4);
        dg->addWidget(UpdDays, 1, 0, 1, 4);
        const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
        // Four boxes to a row: Thursday (i = 3) goes to row 2, column 3, Friday (i = 4) to row 3,
        // column 0 and Sunday (i = 6) to row 3, column 2. The index in UpdWeekdays, 0 for Monday,
        // also gives the day's bit in UpdDays when loading and saving.
        for (int i = 0; i < 7; ++i) {
            auto* box = named(new QCheckBox(days[i], date), (std::string("Upd") + days[i]).c_str());
            UpdWeekdays[static_cast<size_t>(i)] = box;
            dg->addWidget(box, 2 + i / 4, i % 4);
        }
        UpdOnDate = named(new QRadioButton("&On the", date), "UpdOnDate");
        UpdDate = named(new QComboBox(date), "UpdDate");
        // Item 0 is the 1st, so the stored day of the month is the index plus one.
        for (int d = 1; d <= 31; ++d) UpdDate->addItem(Ordinal(d));
        dg->addWidget(UpdOnDate, 4, 0);
        dg->addWidget(UpdDate, 4, 1);
        dg->addWidget(new QLabel("of every month", date), 4, 2, 1, 2);
        // The time buttons have this box as parent and the date buttons the other one. Radio
        // buttons exclude one another per parent, so a day rule and a time rule can be chosen side
        // by side.
        auto* time = new QGroupBox("&Time", p);
        auto* tg = new QGridLayout(time);
        UpdAtTime = named(new QRadioButton("At this time:", time), "UpdAtTime");
        UpdTime = named(new TSpinTime(time), "UpdTime");
        UpdTime->MaxValue = 1440;
        UpdEvery = named(new QRadioButton("Every", time), "UpdEvery");
        UpdEveryMins = named(new QSpinBox(time), "UpdEveryMins");
        UpdEveryMins->setRange(0, 400);
        UpdEveryMins->setSingleStep(15);
        UpdBetweenStart = named(new TSpinTime(time), "UpdBetweenStart");
        // The bounds of the time boxes, like those of the number boxes, are widened by
        // LoadFromSite when a stored time lies beyond them.
        UpdBetweenStart->MaxValue = 1439;
        UpdBetweenFinish = named(new TSpinTime(time), "UpdBetweenFinish");
        UpdBetweenFinish->MaxValue = 1440;
        tg->addWidget(UpdAtTime, 0, 0);
        tg->addWidget(UpdTime, 0, 1);
        tg->addWidget(UpdEvery, 1, 0);
        tg->addWidget(UpdEveryMins, 1, 1);
        tg->addWidget(new QLabel("(minutes)", time), 1, 2);
        tg->addWidget(new QLabel("between", time), 2, 0, Qt::AlignRight);
        tg->addWidget(UpdBetweenStart, 2, 1);
        tg->addWidget(new QLabel("and", time), 2, 2);
        tg->addWidget(UpdBetweenFinish, 2, 3);
        v->addWidget(date);
        v->addWidget(time);
        v->addStretch();
    }
    // Options
    {
        QWidget* p = addPage("Options", 1220);
        auto* v = new QVBoxLayout(p);
        QuickUpdate =
            named(new QCheckBox("When updating use quick update (Checks HTML only)", p), "QuickUpdate");
        ChangeExtensions =
            named(new QCheckBox("Change file extensions to match type (recommended)", p), "ChangeExtensions");
        DeleteOnUpdate =
            named(new QCheckBox("When updating delete files no longer on server", p), "DeleteOnUpdate");
        NoReParse = named(new QCheckBox("Don't ReParse the site", p), "NoReParse");
        for (QCheckBox* c : {QuickUpdate, ChangeExtensions, DeleteOnUpdate, NoReParse}) v->addWidget(c);
        v->addWidget(
            new QLabel("The above option means the downloaded files will be left \n"
                       "as they where found on the server. Use this if you want to \n"
                       "edit or upload the site elsewhere.",
                       p));
        v->addStretch();
    }
    // StripNow
    {
        QWidget* p = addPage("StripNow", 1140);
        auto* v = new QVBoxLayout(p);
        v->addWidget(new QLabel("Would you like to strip the new site?", p));
        StripYes = named(new QRadioButton("&Yes, strip it now", p), "StripYes");
        StripNo = named(new QRadioButton("&No, I'll strip it later", p), "StripNo");
        v->addWidget(StripYes);
        v->addWidget(StripNo);
        v->addStretch();
    }
}

void TSiteWizardForm::connectHandlers() {
    // The handler is a pointer to a member, captured by value, so the connection outlives this
    // local lambda. clicked comes from the user's click and not from setChecked, so the handlers
    // connected this way need no Guard of their own.
    auto onClick = [this](QAbstractButton* b, void (TSiteWizardForm::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    // A radio button's handler runs when it becomes the selected one (also when the
    // form selects it), a check box's whenever it changes.
    auto onSelect = [this](QRadioButton* b, std::function<void()> handler) {
        // Choosing another button emits toggled twice, once from the button going off. Only the
        // one going on runs the handler, so one choice runs it once.
        connect(b, &QRadioButton::toggled, this, [handler](bool on) {
            if (on) handler();
        });
    };
    auto onToggle = [this](QCheckBox* b, std::function<void()> handler) {
        connect(b, &QCheckBox::toggled, this, [handler](bool) { handler(); });
    };
    // reject is overridden below, so Cancel asks for confirmation first.
    onClick(Cancel, &TSiteWizardForm::reject);
    onClick(Help, &TSiteWizardForm::HelpClick);
    onClick(Back, &TSiteWizardForm::BackClick);
    onClick(Next, &TSiteWizardForm::NextClick);
    onClick(Finish, &TSiteWizardForm::FinishClick);
    onToggle(Advanced, [this] { AdvancedClick(); });

    for (QRadioButton* b : {AddExplorer, AddNetscape, AddTextfile, AddHTMLfile})
        onSelect(b, [this] { AddMultiTypeClick(); });
    onClick(TextBrowse, &TSiteWizardForm::TextBrowseClick);
    onClick(HTMLBrowse, &TSiteWizardForm::HTMLBrowseClick);
    onClick(MultiFolderBrowse, &TSiteWizardForm::MultiFolderBrowseClick);

    // The address is followed while it is typed and once more when the box is left, so the
    // proposed name and folder are up to date at every moment until the user edits them.
    connect(URL, &QLineEdit::textChanged, this, [this] { URLExit(); });
    connect(URL, &QLineEdit::editingFinished, this, [this] { URLExit(); });
    connect(Name, &QLineEdit::textChanged, this, [this] { NameChange(); });
    connect(Name, &QLineEdit::editingFinished, this, [this] { NameExit(); });
    connect(Folder, &QLineEdit::textChanged, this, [this] { FolderChange(); });
    onClick(Select, &TSiteWizardForm::SelectClick);

    for (QRadioButton* b : {RangeSingle, RangeWhole, RangeCustom}) onSelect(b, [this] { RangeClick(); });
    // The box takes part in no preset; a change by the user just marks the site's settings as
    // changed.
    onToggle(SubPages, [this] {
        if (!Guard) FilesChanged = true;
    });
    onClick(RangeAdvancedBtn, &TSiteWizardForm::RangeAdvancedBtnClick);
    // TypeCustom is left out on purpose of the code below: TypeClick takes whatever is neither
    // TypeAll nor TypeNoLarge for Text, so connecting it would turn a custom choice into text
    // only.
    for (QRadioButton* b : {TypeAll, TypeNoLarge, TypeText}) onSelect(b, [this] { TypeClick(); });
    onClick(TypeAdvancedBtn, &TSiteWizardForm::TypeAdvancedBtnClick);

    // The detail controls report back to the presets: a change here works out anew which of the
    // Range page's buttons fits.
    for (QRadioButton* b : {fPrimaryDepth, PrimaryAll, NotOthers, Others, fOtherDepth, OtherAll})
        onSelect(b, [this] { SetRangeEnables(); });
    for (QSpinBox* s : {PrimaryDepth, ServerDepth, OtherDepth})
        connect(s, &QSpinBox::valueChanged, this, [this] { SetRangeEnables(); });
    for (QCheckBox* c : {Text, Graphics, Multimedia, OtherTypes, fFileSize, SmallerThan})
        onToggle(c, [this] { SetTypeEnables(); });

    onClick(AddFilter, &TSiteWizardForm::AddFilterClick);
    onClick(EditFilter, &TSiteWizardForm::EditFilterClick);
    onClick(DeleteFilter, &TSiteWizardForm::DeleteFilterClick);
    onClick(Test, &TSiteWizardForm::TestClick);
    onClick(MoveUp, &TSiteWizardForm::MoveUpClick);
    onClick(MoveDown, &TSiteWizardForm::MoveDownClick);
    connect(FilterList, &QListWidget::currentRowChanged, this, [this] { FilterButtonStates(); });
    // A click on the row that is already current does not emit currentRowChanged, so the clicks
    // are connected as well.
    connect(FilterList, &QListWidget::itemClicked, this, [this] { FilterButtonStates(); });
    onToggle(AdvancedFilter, [this] { AdvancedFilterClick(); });
    connect(AdvancedExpression, &QLineEdit::textChanged, this, [this] { AdvancedExpressionChange(); });

    // The StripNow and Scheduling pages say the same thing twice.
    onSelect(StripYes, [this] {
        // The two pages select each other without going round in circles: StripYes selects
        // SchedNow, whose handler selects StripYes again, and as that is already on no further
        // signal comes.
        if (!Guard) SchedNow->setChecked(true);
    });
    onSelect(StripNo, [this] {
        if (!Guard) SchedGo->setChecked(true);
    });
    onSelect(SchedNow, [this] {
        if (!Guard) StripYes->setChecked(true);
    });
    for (QRadioButton* b : {SchedGo, SchedOnDay})
        onSelect(b, [this] {
            if (Guard) return;
            // Guard is needed here. StripNo's own handler selects SchedGo, so without it a choice
            // of SchedOnDay would be overturned at once by the page that mirrors it.
            TFlagScope g(Guard);
            StripNo->setChecked(true);
        });
    // The two lists answer the user only: the form's own choice of an item runs nothing.
    connect(SchedDay, &QComboBox::activated, this, [this] {
        if (!Guard) SchedOnDay->setChecked(true);
    });
    connect(SchedTime, &QLineEdit::textChanged, this, [this] {
        // Remembered for ValidatePage, which asks when a time was set without a day.
        if (!Guard) SchedTimeChanged = true;
    });
    for (QCheckBox* c : UpdWeekdays)
        onToggle(c, [this] {
            // Ticking a weekday implies the rule that uses weekdays; unticking one does the same,
            // as it is an edit of that rule too.
            if (!Guard) UpdDays->setChecked(true);
        });
    connect(UpdDate, &QComboBox::activated, this, [this] {
        if (!Guard) UpdOnDate->setChecked(true);
    });
    connect(UpdTime, &QLineEdit::textChanged, this, [this] {
        if (Guard) return;
        UpdAtTime->setChecked(true);
        UpdTimeChanged = true;
    });
    // Shared by the interval and both its limits: editing any of the three chooses "Every" and
    // notes that a time was set. Guard keeps SetDefaults and LoadFromSite from choosing it just by
    // filling the boxes.
    auto everyChanged = [this] {
        if (Guard) return;
        UpdEvery->setChecked(true);
        UpdTimeChanged = true;
    };
    connect(UpdEveryMins, &QSpinBox::valueChanged, this, everyChanged);
    connect(UpdBetweenStart, &QLineEdit::textChanged, this, everyChanged);
    connect(UpdBetweenFinish, &QLineEdit::textChanged, this, everyChanged);
    onSelect(UpdEvery, [this] {
        if (!Guard) UpdTimeChanged = true;
    });
}

// ---------------------------------------------------------------------------------------
// Entry operations

// The advanced lists end with the Options page, which their last link names: a link
// that went nowhere left the update and rewriting options out of the user's reach.
void TSiteWizardForm::setModeLists(uint8_t mode) {
    Mode = mode;
    switch (mode) {
    case kAdd:
        // Page names and captions are two lists joined by line breaks that run in step: the n-th
        // caption labels the n-th page. Here "Address" stands for the page Name. A page added to
        // one list needs its caption at the same place in the other, or the links lead to the
        // wrong pages.
        SimplePages = "Name\nRange\nStripNow";
        AdvancedPages = SimplePages + "\nOptions";
        SimpleCaptions = "Address\nRange\nStrip now?";
        AdvancedCaptions = "Address\nRange\nStrip now?\nOptions";
        setWindowTitle("Add Site");
        break;
    case kEdit:
        SimplePages = "Name\nRange";
        AdvancedPages = SimplePages + "\nOptions";
        SimpleCaptions = "Address\nRange";
        AdvancedCaptions = "Address\nRange\nOptions";
        setWindowTitle("Edit Site Properties");
        break;
    case kImport:
        SimplePages = "Import\nName\nRange";
        AdvancedPages = SimplePages + "\nOptions";
        SimpleCaptions = "Action\nAddress\nRange";
        AdvancedCaptions = "Action\nAddress\nRange\nOptions";
        setWindowTitle("Import Site");
        break;
    default:
        SimplePages = "MultiAdd\nRange\nStripNow";
        AdvancedPages = SimplePages + "\nOptions";
        SimpleCaptions = "Type\nRange\nStrip now?";
        AdvancedCaptions = "Type\nRange\nStrip now?\nOptions";
        setWindowTitle("Add Multiple Sites");
        break;
    }
}

// Copies the site's rules one by one into the form's own list, which owns the copies, together
// with the switch and the expression. Until saveSettings the page's buttons and the test window
// work on these copies, so an edit that is cancelled leaves the site's rules alone.
void TSiteWizardForm::loadWorkFilters(const TSite& site) {
    work_.Filters.Clear();
    for (int i = 0; i < site.Filters.Count(); ++i) {
        auto copy = std::make_unique<TFilterItem>();
        copy->Assign(*site.Filters.GetItem(i));
        work_.Filters.Add(std::move(copy));
    }
    work_.SetAdvancedFiltering(site.GetAdvancedFiltering());
    work_.SetAdvancedExpression(site.GetAdvancedExpression());
}

// Has to come before SetDefaults, which reads Mode for the strip choice and marks the rules loaded
// here as saved. The site is kept by address and must live as long as the dialog runs: NameExit
// uses it to leave the site itself out when it looks for a taken folder.
void TSiteWizardForm::beginSite(TSite& site, uint8_t mode) {
    Site = &site;
    setModeLists(mode);
    loadWorkFilters(site);
}

bool TSiteWizardForm::runDialog() {
    Advanced->show();
    // Cleared for each run: left on from an earlier Finish, it would let the next Cancel close the
    // wizard without asking.
    Finished = false;
    return exec() == QDialog::Accepted;
}

// The address is set after SetDefaults and outside Guard on purpose: the change signal runs
// URLExit, which fills in the name and the folder from it. The controls are written to the site
// after Cancel too, so the caller has to go by the result to decide whether the site is wanted.
bool TSiteWizardForm::AddSite(TSite& site) {
    beginSite(site, kAdd);
    SetDefaults();
    Notebook->findChild<QWidget*>("Name")->setProperty("helpContext", 1100);
    URL->setText(ToQString(site.URL));
    const bool ok = runDialog();
    SaveToSite(site);
    return ok;
}

bool TSiteWizardForm::AddSiteAdvanced(TSite& site) {
    // Read by showEvent, which then starts with the advanced page list.
    AdvancedMode = true;
    return AddSite(site);
}

bool TSiteWizardForm::EditSite(TSite& site) {
    beginSite(site, kEdit);
    // An existing site keeps its folder in this dialog, so the box is locked and its button
    // hidden; Name, address and log-in stay open to change.
    Folder->setFocusPolicy(Qt::NoFocus);
    Folder->setReadOnly(true);
    Folder->setEnabled(false);
    FileFolder->setEnabled(false);
    Select->hide();
    // SetDefaults empties the expression and switches advanced filtering off in work_, and
    // LoadFromSite then fills both controls from work_. The site's values are therefore put back
    // in between; without that the dialog would open, and on OK save, with the advanced filter
    // gone.
    SavedAdvancedFiltering = site.GetAdvancedFiltering();
    SavedExpression = site.GetAdvancedExpression();
    SetDefaults();
    work_.SetAdvancedFiltering(SavedAdvancedFiltering);
    work_.SetAdvancedExpression(SavedExpression);
    LoadFromSite(site);
    // A site saved with the Advanced box ticked opens with the advanced pages again.
    if (site.AdvancedOptions) AdvancedMode = true;
    Notebook->findChild<QWidget*>("Name")->setProperty("helpContext", 1150);
    // SetDefaults leaves this set. Cleared after loading, it turns true through a change made in
    // the running dialog.
    FilesChanged = false;
    const bool ok = runDialog();
    // Nothing of the site changed while the dialog ran: the rules and the expression
    // were edited in the wizard's own copy.
    if (ok) SaveToSite(site);
    return ok;
}

// Like AddSite, this writes the controls to the site whatever the answer was, so the result tells
// the caller whether to keep it.
bool TSiteWizardForm::ImportSite(TSite& site) {
    beginSite(site, kImport);
    SetDefaults();
    Notebook->findChild<QWidget*>("Name")->setProperty("helpContext", 1160);
    const bool ok = runDialog();
    SaveToSite(site);
    return ok;
}

// Fills kind with 0 for Explorer favorites, 1 for Netscape bookmarks, 2 for a text file and 3 for
// an HTML file. fileName is written for 2 and 3 alone, since the other two sources need no file.
// After Cancel the function returns before any of the parameters is touched.
bool TSiteWizardForm::AddMultipleSites(uint8_t& kind, std::string& fileName, std::string& folder,
                                       const std::string& /*categoryPath*/) {
    // Kept until the wizard goes: the caller's importer still reads the wizard's settings
    // (SaveToSiteForMultiAdd) after this returns.
    multiSite_ = std::make_unique<TSite>(-1);
    beginSite(*multiSite_, kMultiAdd);
    SetDefaults();
    StripNo->setChecked(true);
    SchedGo->setChecked(true);
    MultiFolder->setText(ToQString(folder));
    AddHTMLfile->setChecked(true);
    // Called directly as well, since the line above emits nothing when the button was already on
    // and the file boxes would keep their old state.
    AddMultiTypeClick();
    MultiFolder->setText(ToQString(Settings::DefaultRoot));
    // The "/" at the end marks the proposal as a folder: BrowseFile then appends its file mask to
    // it.
    const QString docs = ToQString(GetSpecialFolderPath(nullptr, 5) + "/");
    TextFileName->setText(docs);
    HTMLFileName->setText(docs);
    if (!runDialog()) return false;
    if (AddExplorer->isChecked()) kind = 0;
    if (AddNetscape->isChecked()) kind = 1;
    if (AddTextfile->isChecked()) {
        kind = 2;
        fileName = FromQString(TextFileName->text());
    }
    if (AddHTMLfile->isChecked()) {
        kind = 3;
        fileName = FromQString(HTMLFileName->text());
    }
    folder = FromQString(MultiFolder->text());
    return true;
}

// ---------------------------------------------------------------------------------------
// Showing and walking the pages

void TSiteWizardForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window system sends such an event when, for instance, a minimised window comes back.
    // Going on would throw the user back to the first page in the middle of the work.
    if (event->spontaneous()) return;
    if (AdvancedMode) {
        // The list and the captions are in place before the box is ticked. Ticking it runs
        // AdvancedClick, which switches to the same advanced list and so finds the place
        // unchanged.
        PageList = AdvancedPages.split('\n');
        SetLinkCaptions(AdvancedCaptions);
        Advanced->setChecked(true);
    } else {
        PageList = SimplePages.split('\n');
        SetLinkCaptions(SimpleCaptions);
    }
    GotoPage(0);
    RetestFilters();
}

// Labels as many links as the text has lines and hides the rest. A hidden link gets no mouse
// clicks, so LinkClick is not reached with an index beyond the list.
void TSiteWizardForm::SetLinkCaptions(const QString& text) {
    const QStringList lines = text.split('\n');
    for (int i = 0; i < 10; ++i) {
        QLabel* link = Links[static_cast<size_t>(i)];
        if (i < lines.size()) {
            link->setText(lines[i]);
            link->show();
        } else {
            link->hide();
        }
    }
}

// Looks the page up by object name. A name that fits none is reported in a message and gives null,
// which the callers test before they change anything.
QWidget* TSiteWizardForm::PageByName(const std::string& name) const {
    for (int i = 0; i < Notebook->count(); ++i)
        if (Notebook->widget(i)->objectName() == ToQString(name)) return Notebook->widget(i);
    plat::MessageDlg("Page not found: " + name, plat::mtError, plat::mbOK, 0);
    return nullptr;
}

std::string TSiteWizardForm::ShownPage() const {
    QWidget* w = Notebook->currentWidget();
    return w ? FromQString(w->objectName()) : std::string();
}

int TSiteWizardForm::PageHelpContext(const std::string& name) const {
    // Direct children only: the page Name holds a line edit that is called Name too, and the
    // property sits on the page. An unknown page gives 0.
    QWidget* w = Notebook->findChild<QWidget*>(ToQString(name), Qt::FindDirectChildrenOnly);
    return w ? w->property("helpContext").toInt() : 0;
}

void TSiteWizardForm::GotoPage(int index) {
    // An index outside the list is ignored, so Back from the first page, Next from the last and a
    // page that FailPage did not find (-1) need no test of their own.
    if (index < 0 || index >= PageList.size()) return;
    if (CurrentPage >= 0 && CurrentPage < PageList.size()) {
        // Leaving a page requires that its entries pass. Going to the same page skips the check,
        // which lets BackClick return from a detail page, and so does Guard, under which FailPage
        // and SwitchPageList move without a second round of messages. Pages jumped over through a
        // link are not checked here: going from page 0 to page 2 checks page 0, and FinishClick
        // goes through them all.
        if (!Guard && index != CurrentPage && !ValidatePage(FromQString(PageList[CurrentPage]))) return;
        Links[static_cast<size_t>(CurrentPage)]->setStyleSheet(kLinkStyle);
        if (Mode == kImport && CurrentPage == 0) FileFolder->setText(kImportFolderLabel);
    }
    // Looked up before CurrentPage changes, so a missing page leaves both the shown page and the
    // place in the list as they were.
    QWidget* page = PageByName(FromQString(PageList[index]));
    if (!page) return;
    CurrentPage = index;
    Notebook->setCurrentWidget(page);
    Back->setEnabled(index != 0);
    // On the last page Enter means Finish, on the others Next. Next is also disabled there, since
    // nothing follows.
    const bool last = index == PageList.size() - 1;
    Next->setEnabled(!last);
    Next->setDefault(!last);
    Finish->setDefault(last);
    Links[static_cast<size_t>(index)]->setStyleSheet(kCurrentLinkStyle);
    FocusPage(FromQString(PageList[index]));
}

// Puts the focus on the control where input on the page starts. Pages without a branch, such as
// MultiAdd, are left to Qt.
void TSiteWizardForm::FocusPage(const std::string& name) {
    if (name == "Name")
        URL->setFocus();
    else if (name == "Range") {
        // The chosen range: the page's first button only when it is the one chosen (a
        // hidden focus would otherwise drop onto it whatever is chosen).
        for (QRadioButton* r : {RangeSingle, RangeWhole, RangeCustom})
            if (r->isChecked()) r->setFocus();
    } else if (name == "RangeAdvanced")
        fPrimaryDepth->setFocus();
    else if (name == "TypeAdvanced")
        Text->setFocus();
    else if (name == "Options")
        QuickUpdate->setFocus();
    else if (name == "StripNow") {
        TFlagScope g(Guard);
        (StripYes->isChecked() ? StripYes : StripNo)->setFocus();
    }
}

void TSiteWizardForm::NextClick() { GotoPage(CurrentPage + 1); }

void TSiteWizardForm::BackClick() {
    // One of the two advanced pages reached from Range: back to Range.
    if (CurrentPage >= 0 && CurrentPage < PageList.size() &&
        ShownPage() != FromQString(PageList[CurrentPage]))
        GotoPage(CurrentPage);
    else
        GotoPage(CurrentPage - 1);
}

void TSiteWizardForm::LinkClick(int index) { GotoPage(index); }

// Shows the detail page without touching CurrentPage, which stays on Range. That difference
// between the shown page and the list's is how BackClick knows to return to Range, and Next goes
// on from Range as well. Back is enabled by hand because it leads somewhere here whatever Range's
// place in the list is.
void TSiteWizardForm::RangeAdvancedBtnClick() {
    if (QWidget* p = PageByName("RangeAdvanced")) {
        Notebook->setCurrentWidget(p);
        Back->setEnabled(true);
        FocusPage("RangeAdvanced");
    }
}

void TSiteWizardForm::TypeAdvancedBtnClick() {
    if (QWidget* p = PageByName("TypeAdvanced")) {
        Notebook->setCurrentWidget(p);
        Back->setEnabled(true);
        FocusPage("TypeAdvanced");
    }
}

// Goes by the shown page and not by CurrentPage, so the two detail pages bring up their own help.
void TSiteWizardForm::HelpClick() {
    try {
        plat::ShowHelp(PageHelpContext(ShownPage()));
    } catch (...) {
        // A help call that fails changes nothing.
    }
}

void TSiteWizardForm::AdvancedClick() {
    if (Advanced->isChecked())
        SwitchPageList(AdvancedPages, AdvancedCaptions);
    else
        SwitchPageList(SimplePages, SimpleCaptions);
}

// Swaps the list under the user's feet and stays as near as it can: from the current page it walks
// back to the first one the new list has too. With Options shown (index 3) and Advanced unticked
// while adding, Options is missing from the short list, StripNow is found at 2 and shown. If none
// is shared it is the first page. Before any list is set there is nothing to switch.
void TSiteWizardForm::SwitchPageList(const QString& pages, const QString& captions) {
    if (CurrentPage >= PageList.size()) return;
    const QStringList next = pages.split('\n');
    int found = 0;
    for (int i = CurrentPage; i >= 0; --i) {
        if (int at = static_cast<int>(next.indexOf(PageList[i])); at >= 0) {
            found = at;
            break;
        }
    }
    PageList = next;
    SetLinkCaptions(captions);
    // On for the jump below, so an unfinished page does not block the switch with a message.
    TFlagScope g(Guard);
    // The old place may lie beyond a shorter list: 3 becomes 2 in a list of three, so that
    // GotoPage finds a valid page to leave.
    CurrentPage = std::min(CurrentPage, static_cast<int>(PageList.size()) - 1);
    GotoPage(found);
}

// Checks the pages in list order, including those the user never opened. The first that fails
// stops the finish, after ValidatePage has dealt with its message. Finished goes on before accept,
// so that a close query from then on passes without a question.
void TSiteWizardForm::FinishClick() {
    for (const QString& page : PageList)
        if (!ValidatePage(FromQString(page))) return;
    Finished = true;
    accept();
}

// QDialog calls this for the Escape key and for the window's close button too, so those ways out
// ask the same question as Cancel.
void TSiteWizardForm::reject() {
    if (FormCloseQuery()) QDialog::reject();
}

// Answers whether the dialog may close. After Finish it may; otherwise the user is asked in words
// that fit the mode, and anything but Yes keeps the wizard open with its entries.
bool TSiteWizardForm::FormCloseQuery() {
    if (Finished) return true;
    const char* question = Mode == kImport     ? "Exit without importing?"
                           : Mode == kEdit     ? "Exit without changing details?"
                           : Mode == kAdd      ? "Exit without adding site?"
                           : Mode == kMultiAdd ? "Exit without adding sites?"
                                               : "Exit without saving?";
    return plat::MessageDlg(question, plat::mtConfirmation, {plat::mbYes, plat::mbNo}, 0) == plat::mrYes;
}

void TSiteWizardForm::CenterOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect s = screen->geometry();
    // With the fixed size of 620 by 430, a screen of 1920 by 1080 gives x = 1300 / 2 = 650 and y =
    // 650 / 2 = 325.
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

bool TSiteWizardForm::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested first because the cast to QMouseEvent is valid only for a mouse event.
    // The link acts on the release of the left button, and true ends the event there; everything
    // else goes on to QDialog.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < 10; ++i)
            if (watched == Links[static_cast<size_t>(i)]) {
                LinkClick(i);
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Validation

void TSiteWizardForm::FailPage(const std::string& page, QWidget* control) {
    // Guard lets GotoPage leave the current page unchecked. Without it a failing page on the way
    // would validate again and could come back here.
    TFlagScope g(Guard);
    const int index = static_cast<int>(PageList.indexOf(ToQString(page)));
    GotoPage(index);
    // The control gets the focus only if its page really is on show: the page may be missing from
    // the current list, and then the user stays where he was.
    if (index >= 0 && index == CurrentPage && ShownPage() == page && control) control->setFocus();
}

// Checks the entries of one page by name and tells the user what is missing; a page without a
// branch passes. False keeps the user from moving on or finishing, and an exception from a check
// counts as false as well. The checks read the controls, not the site, which is not written yet.
bool TSiteWizardForm::ValidatePage(const std::string& name) {
    try {
        if (name == "Name") {
            // Message first, then the page and the focus, so the cursor stands in the box in
            // question once the message is closed. It returns false so that a check can end in one
            // statement.
            auto fail = [&](const char* text, QWidget* control) {
                plat::MessageDlg(text, plat::mtInformation, plat::mbOK, 0);
                FailPage(name, control);
                return false;
            };
            if (URL->text().isEmpty()) return fail("You must enter a web address for the site", URL);
            if (Name->text().isEmpty()) return fail("You must enter a name for the site", Name);
            if (!IsValidFolderName(FromQString(Folder->text())))
                return fail("The folder name contains illegal characters", Folder);
            if (Folder->text().isEmpty()) return fail("You must enter a folder for the site", Folder);
        } else if (name == "MultiAdd") {
            QRadioButton* chosen = nullptr;
            QString file;
            // Explorer favorites and Netscape bookmarks leave chosen null and so need no file.
            if (AddTextfile->isChecked()) chosen = AddTextfile, file = TextFileName->text();
            if (AddHTMLfile->isChecked()) chosen = AddHTMLfile, file = HTMLFileName->text();
            // A text or HTML source needs a file that is there; an empty name (or the
            // documents folder the boxes start with) is no source.
            if (chosen && !plat::FileExists(FromQString(file))) {
                plat::MessageDlg("File doesn't exist '" + FromQString(file) + "'", plat::mtError, plat::mbOK,
                                 0);
                FailPage(name, chosen);
                return false;
            }
        } else if (name == "Filters") {
            if (AdvancedFilter->isChecked()) {
                try {
                    // Compiles the copy in work_, which AdvancedExpressionChange keeps in step
                    // with the text box. A faulty expression is reported with the text of its
                    // exception.
                    work_.CompileFilterExpression();
                } catch (const EExpressionError& e) {
                    plat::MessageDlg(std::string("Error in expression: ") + e.what(), plat::mtError,
                                     plat::mbOK, 0);
                    FailPage(name, FilterList);
                    return false;
                } catch (...) {
                    return false;
                }
            }
        } else if (name == "Scheduling") {
            if (SchedTimeChanged && !SchedOnDay->isChecked()) {
                // Cleared before the question, so it is asked once for a change of the time. After
                // No the user stays on the page, and the next attempt passes unless the time was
                // changed again.
                SchedTimeChanged = false;
                if (plat::MessageDlg(
                        "You have set a time but not a day.  Click Yes to proceed, No to go back",
                        plat::mtWarning, {plat::mbYes, plat::mbNo}, 0) != plat::mrYes)
                    return false;
            }
        } else if (name == "Updating") {
            // The same rule for the update time: it needs either selected weekdays or a day of the
            // month to go with it.
            if (UpdTimeChanged && !UpdDays->isChecked() && !UpdOnDate->isChecked()) {
                UpdTimeChanged = false;
                if (plat::MessageDlg(
                        "You have set a time but not a day.  Click Yes to proceed, No to go back",
                        plat::mtWarning, {plat::mbYes, plat::mbNo}, 0) != plat::mrYes)
                    return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Name and folder from the address

void TSiteWizardForm::URLExit() {
    // Proposes a name from the address until the user has typed one. Guard covers the setText, or
    // NameChange would take the proposal for the user's own name and stop following the address.
    // Its scope ends before NameExit, which does nothing while Guard is on.
    if (Guard) return;
    if (!NameEdited) {
        TFlagScope g(Guard);
        Name->setText(ToQString(SiteNameFromUrl(FromQString(URL->text()))));
    }
    NameExit();
}

void TSiteWizardForm::NameChange() {
    if (Guard) return;
    // From here on the address no longer overwrites the name, while the folder still follows it
    // through NameExit.
    NameEdited = true;
    NameExit();
}

// Proposes the folder for a new or imported site until the user has chosen one. When adding, the
// proposal must be free on the disk and among the other sites: with "/sites/Name" in use it
// becomes "/sites/Name(2)". When importing, the plain name is proposed even if it exists, since
// the files are expected there.
void TSiteWizardForm::NameExit() {
    if (Guard || (Mode != kImport && Mode != kAdd) || FolderEdited) return;
    const std::string folder =
        SiteFolderFromName(FromQString(Name->text()), Settings::DefaultRoot, Mode == kAdd,
                           [this](const std::string& f) { return FolderOfAnotherSite(SiteList, Site, f); });
    TFlagScope g(Guard);
    Folder->setText(ToQString(folder));
    FolderEdited = false;
}

void TSiteWizardForm::FolderChange() {
    // Set for a typed folder and for one picked through SelectClick, which sets the text outside
    // Guard. NameExit then leaves the folder alone.
    if (!Guard) FolderEdited = true;
}

void TSiteWizardForm::SelectClick() {
    // Starts in the home folder; an import starts in the default root if that exists. An empty
    // answer keeps the folder that is there.
    std::string start = HomeFolder();
    if (Mode == kImport && plat::FolderExists(Settings::DefaultRoot)) start = Settings::DefaultRoot;
    const std::string chosen = plat::SelectDirectory("Select a folder", start, kSelectFolderHelp);
    if (!chosen.empty()) Folder->setText(ToQString(chosen));
}

// ---------------------------------------------------------------------------------------
// Range and type presets

void TSiteWizardForm::applyRangeEnables() {
    PrimaryDepth->setEnabled(fPrimaryDepth->isChecked());
    ServerDepth->setEnabled(Others->isChecked());
    OtherDepth->setEnabled(fOtherDepth->isChecked());
}

// The way from the detail controls to the preset button. Guard keeps the button's handler from
// running RangeClick, which would write the preset back over the values just read. A primary limit
// of 3 without other servers selects RangeCustom.
void TSiteWizardForm::selectRangePreset() {
    TFlagScope g(Guard);
    const TRangeControls c{fPrimaryDepth->isChecked(), PrimaryDepth->value(), Others->isChecked()};
    switch (RangePresetOf(c)) {
    case TRangePreset::Single: RangeSingle->setChecked(true); break;
    case TRangePreset::Whole: RangeWhole->setChecked(true); break;
    case TRangePreset::Custom: RangeCustom->setChecked(true); break;
    }
}

// The same for the file types: unticking Graphics while TypeAll is chosen selects TypeCustom, and
// ticking it again leads back to TypeAll.
void TSiteWizardForm::selectTypePreset() {
    TFlagScope g(Guard);
    const TTypeControls c{Text->isChecked(),       Graphics->isChecked(),  Multimedia->isChecked(),
                          OtherTypes->isChecked(), fFileSize->isChecked(), SmallerThan->isChecked()};
    switch (TypePresetOf(c)) {
    case TTypePreset::All: TypeAll->setChecked(true); break;
    case TTypePreset::NoLarge: TypeNoLarge->setChecked(true); break;
    case TTypePreset::Text: TypeText->setChecked(true); break;
    case TTypePreset::Custom: TypeCustom->setChecked(true); break;
    }
}

// The way from the preset button to the detail controls: the present values are read, changed by
// ApplyRangePreset and written back. Single thus sets a limit of 1 and no other servers, while
// Custom writes back what it read.
void TSiteWizardForm::RangeClick() {
    if (Guard) return;
    {
        // The controls are set one after the other. With their handlers awake, SetRangeEnables
        // would see a half-applied preset and select another button, so the enabling is done
        // directly at the end.
        TFlagScope g(Guard);
        TRangeControls c{fPrimaryDepth->isChecked(), PrimaryDepth->value(), Others->isChecked()};
        const TRangePreset preset = RangeSingle->isChecked()  ? TRangePreset::Single
                                    : RangeWhole->isChecked() ? TRangePreset::Whole
                                                              : TRangePreset::Custom;
        ApplyRangePreset(preset, c);
        (c.PrimaryLimited ? fPrimaryDepth : PrimaryAll)->setChecked(true);
        PrimaryDepth->setValue(c.PrimaryDepth);
        (c.Others ? Others : NotOthers)->setChecked(true);
        applyRangeEnables();
    }
    FilesChanged = true;
}

// Runs when a depth control changes. The number boxes are enabled first and the matching preset is
// chosen after; applyRangeEnables emits no signals, so it needs no Guard.
void TSiteWizardForm::SetRangeEnables() {
    if (Guard) return;
    applyRangeEnables();
    selectRangePreset();
    FilesChanged = true;
}

void TSiteWizardForm::TypeClick() {
    if (Guard) return;
    {
        TFlagScope g(Guard);
        TTypeControls c{Text->isChecked(),       Graphics->isChecked(),  Multimedia->isChecked(),
                        OtherTypes->isChecked(), fFileSize->isChecked(), SmallerThan->isChecked()};
        // Whatever is neither of the first two counts as Text, which holds because connectHandlers
        // connects just these three buttons.
        const TTypePreset preset = TypeAll->isChecked()       ? TTypePreset::All
                                   : TypeNoLarge->isChecked() ? TTypePreset::NoLarge
                                                              : TTypePreset::Text;
        ApplyTypePreset(preset, c);
        Text->setChecked(c.Text);
        Graphics->setChecked(c.Graphics);
        Multimedia->setChecked(c.Multimedia);
        OtherTypes->setChecked(c.Others);
        fFileSize->setChecked(c.Larger);
        SmallerThan->setChecked(c.Smaller);
    }
    FilesChanged = true;
}

void TSiteWizardForm::SetTypeEnables() {
    if (Guard) return;
    selectTypePreset();
}

// ---------------------------------------------------------------------------------------
// MultiAdd page

void TSiteWizardForm::AddMultiTypeClick() {
    // Enables the file row of the chosen source and disables the other; for Explorer favorites and
    // Netscape bookmarks both go off.
    const bool text = AddTextfile->isChecked(), html = AddHTMLfile->isChecked();
    // The casts give the list one element type, which the three different widget classes need for
    // the loop.
    for (QWidget* w : {static_cast<QWidget*>(TextFileLabel), static_cast<QWidget*>(TextFileName),
                       static_cast<QWidget*>(TextBrowse)})
        w->setEnabled(text);
    for (QWidget* w : {static_cast<QWidget*>(HTMLFileLabel), static_cast<QWidget*>(HTMLFileName),
                       static_cast<QWidget*>(HTMLBrowse)})
        w->setEnabled(html);
}

namespace {

std::string BrowseFile(const std::string& current, const char* mask, const char* filter) {
    plat::FileDialogRequest r;
    r.filter = filter;
    r.defaultExt = "html";
    r.fileName = current + (!current.empty() && current.back() == '/' ? mask : "");
    return plat::Ui().OpenFileName(r);
}

}  // namespace

void TSiteWizardForm::TextBrowseClick() {
    const std::string f =
        BrowseFile(FromQString(TextFileName->text()), "*.txt", "Text files (*.txt);;All files (*.*)");
    // An empty result means no file was picked, and the old name stays.
    if (!f.empty()) TextFileName->setText(ToQString(f));
}

void TSiteWizardForm::HTMLBrowseClick() {
    const std::string f =
        BrowseFile(FromQString(HTMLFileName->text()), "*.html", "HTML files (*.html *.htm)");
    if (!f.empty()) HTMLFileName->setText(ToQString(f));
}

void TSiteWizardForm::MultiFolderBrowseClick() {
    // Starts from the folder in the box, or from the home folder when the box is empty.
    const std::string start = MultiFolder->text().isEmpty() ? HomeFolder() : FromQString(MultiFolder->text());
    const std::string chosen = plat::SelectDirectory("Select a folder", start, kSelectFolderHelp);
    if (!chosen.empty()) MultiFolder->setText(ToQString(chosen));
}

// ---------------------------------------------------------------------------------------
// Filters page

std::vector<std::unique_ptr<TFilterItem>> TSiteWizardForm::copyRules() const {
    // Changes to the order of the rules are made in a vector of copies and then handed over whole
    // by replaceRules. The positions match those in work_.Filters, deleted rules included, so an
    // index from FilterOfRow fits both.
    std::vector<std::unique_ptr<TFilterItem>> rules;
    for (int i = 0; i < work_.Filters.Count(); ++i) {
        rules.push_back(std::make_unique<TFilterItem>());
        rules.back()->Assign(*work_.Filters.GetItem(i));
    }
    return rules;
}

// Takes the rules over and moves them into the emptied list. Pointers got from GetItem before this
// call must not be used after it.
void TSiteWizardForm::replaceRules(std::vector<std::unique_ptr<TFilterItem>> rules) {
    work_.Filters.Clear();
    for (auto& r : rules) work_.Filters.Add(std::move(r));
}

// Shows the rules that are not marked deleted, numbered without gaps; row advances just for a rule
// that is shown. The selection is kept by position and cut to the new end: with row 2 selected and
// two rows left, row 1 is selected.
void TSiteWizardForm::FillFilterList() {
    const int keep = FilterList->currentRow();
    FilterList->clear();
    int row = 0;
    for (int i = 0; i < work_.Filters.Count(); ++i) {
        const TFilterItem* rule = work_.Filters.GetItem(i);
        if (rule->EditState == esDeleted) continue;
        FilterList->addItem(ToQString(DescribeFilter(row++, *rule, AdvancedFilter->isChecked())));
    }
    if (keep >= 0 && FilterList->count() > 0)
        FilterList->setCurrentRow(std::min(keep, FilterList->count() - 1));
}

// Turns a row of the list into an index in work_.Filters by counting the rules not marked deleted.
// With the second of three rules deleted, row 1 gives index 2: the first rule uses up the count,
// the second is skipped before the count is touched and the third matches. A row that does not
// exist gives -1.
int TSiteWizardForm::FilterOfRow(int row) const {
    if (row < 0) return -1;
    for (int i = 0; i < work_.Filters.Count(); ++i)
        if (work_.Filters.GetItem(i)->EditState != esDeleted && row-- == 0) return i;
    return -1;
}

// Moving needs a neighbour on that side: the first row cannot go up nor the last one down. The
// counts are those of the visible rows.
void TSiteWizardForm::FilterButtonStates() {
    const int rows = FilterList->count(), row = FilterList->currentRow();
    const bool selected = rows > 0 && row >= 0;
    EditFilter->setEnabled(selected);
    DeleteFilter->setEnabled(selected);
    MoveUp->setEnabled(selected && row > 0);
    MoveDown->setEnabled(selected && row < rows - 1);
}

void TSiteWizardForm::afterFilterChange() {
    // Common end of the rule commands: the buttons fit the new rows, the test window works with
    // the new rules and the change is noted.
    FilterButtonStates();
    RetestFilters();
    FilesChanged = true;
}

void TSiteWizardForm::AddFilterClick() {
    TFilterEditorForm editor(this);
    // The editor gives null when no rule was made, and the list then stays as it is. A new rule
    // goes to the end, so the numbers already used in the expression stay right.
    std::unique_ptr<TFilterItem> rule = editor.NewFilter();
    if (rule) {
        rule->EditState = esAdded;
        work_.Filters.Add(std::move(rule));
        FillFilterList();
        FilterList->setCurrentRow(FilterList->count() - 1);
    }
    FilterList->setFocus();
    afterFilterChange();
}

// The editor works on a copy, so leaving it without a change accepted loses nothing. The edited
// copy goes in directly before the old rule, which is marked deleted: editing B in A, B gives A,
// new B, deleted B. As deleted rules are not shown, the row and the number in the expression stay
// the same.
void TSiteWizardForm::EditFilterClick() {
    const int row = FilterList->currentRow(), index = FilterOfRow(row);
    if (index < 0) return;
    auto copy = std::make_unique<TFilterItem>();
    copy->Assign(*work_.Filters.GetItem(index));
    TFilterEditorForm editor(this);
    if (editor.ChangeFilter(*copy)) {
        auto rules = copyRules();
        rules[static_cast<size_t>(index)]->EditState = esDeleted;
        copy->EditState = esAdded;
        rules.insert(rules.begin() + index, std::move(copy));
        replaceRules(std::move(rules));
        FillFilterList();
        FilterList->setCurrentRow(row);
    }
    afterFilterChange();
}

void TSiteWizardForm::DeleteFilterClick() {
    const int row = FilterList->currentRow(), index = FilterOfRow(row);
    if (index < 0) return;
    auto rules = copyRules();
    // A rule added in this wizard is dropped at once; one that counts as saved stays in the list
    // marked as deleted, and saveSettings leaves it out.
    if (rules[static_cast<size_t>(index)]->EditState == esAdded)
        rules.erase(rules.begin() + index);
    else
        rules[static_cast<size_t>(index)]->EditState = esDeleted;
    replaceRules(std::move(rules));
    FillFilterList();
    if (FilterList->count() > 0) FilterList->setCurrentRow(std::min(row, FilterList->count() - 1));
    // Rows count from 0 and the numbers in the expression from 1. Deleting row 1 turns the number
    // 2 into "[deleted]" and 3 into 2. The rules are replaced first, so the test started by the
    // text change finds rules and numbers that agree.
    AdvancedExpression->setText(
        ToQString(RemoveFromExpression(FromQString(AdvancedExpression->text()), row + 1)));
    afterFilterChange();
}

void TSiteWizardForm::MoveUpClick() {
    const int row = FilterList->currentRow();
    // The neighbour is the rule in the row above, which need not be at index - 1 because deleted
    // rules may lie between.
    const int index = FilterOfRow(row), before = FilterOfRow(row - 1);
    if (index < 0 || before < 0) return;
    auto rules = copyRules();
    std::unique_ptr<TFilterItem> moved = std::move(rules[static_cast<size_t>(index)]);
    rules.erase(rules.begin() + index);
    moved->EditState = esAdded;  // a saved rule moves as an added copy of itself
    // before is smaller than index, so removing the rule has not shifted it. With A, deleted, C
    // and C moving up, index is 2 and before 0, which gives C, A, deleted.
    rules.insert(rules.begin() + before, std::move(moved));
    replaceRules(std::move(rules));
    FillFilterList();
    FilterList->setCurrentRow(row - 1);
    // The two rules have changed places, so their numbers do too: for row 1 the numbers 2 and 1
    // are swapped, and the expression goes on meaning the same rules.
    AdvancedExpression->setText(
        ToQString(RenumberExpression(FromQString(AdvancedExpression->text()), row + 1, row)));
    afterFilterChange();
}

void TSiteWizardForm::MoveDownClick() {
    const int row = FilterList->currentRow();
    const int index = FilterOfRow(row), after = FilterOfRow(row + 1);
    if (index < 0 || after < 0) return;
    auto rules = copyRules();
    std::unique_ptr<TFilterItem> moved = std::move(rules[static_cast<size_t>(index)]);
    rules.erase(rules.begin() + index);
    moved->EditState = esAdded;
    // In A, B, C with A moving down, index is 0 and after 1. Removing A leaves B, C, and inserting
    // at 1 gives B, A, C.
    rules.insert(rules.begin() + after, std::move(moved));  // after shifted down by one
    replaceRules(std::move(rules));
    FillFilterList();
    FilterList->setCurrentRow(row + 1);
    AdvancedExpression->setText(
        ToQString(RenumberExpression(FromQString(AdvancedExpression->text()), row + 1, row + 2)));
    afterFilterChange();
}

// Brings work_, the two expression controls and the list in line with the check box. It has no
// Guard test, because SetDefaults calls it while Guard is on. The list is filled anew since its
// rows carry numbers only while the expression is in use.
void TSiteWizardForm::applyAdvancedFilterState() {
    work_.SetAdvancedFiltering(AdvancedFilter->isChecked());
    AdvancedExpression->setEnabled(AdvancedFilter->isChecked());
    ExpressionCaption->setEnabled(AdvancedFilter->isChecked());
    FillFilterList();
}

void TSiteWizardForm::AdvancedFilterClick() {
    if (Guard) return;
    applyAdvancedFilterState();
    FilesChanged = true;
    RetestFilters();
}

void TSiteWizardForm::AdvancedExpressionChange() {
    if (Guard) return;
    // Keeps work_ in step with the box, as validation and the test window read the expression from
    // work_. Under Guard this does not happen, and the code that sets the box has to see to work_
    // itself.
    work_.SetAdvancedExpression(FromQString(AdvancedExpression->text()));
    RetestFilters();
    FilesChanged = true;
}

void TSiteWizardForm::RetestFilters() {
    // The test window works on the wizard's copy, so it shows the effect of rules that are not
    // saved yet.
    TestForm->SetSite(&work_);
    TestForm->Evaluate();
}

void TSiteWizardForm::TestClick() {
    RetestFilters();
    TestForm->show();
}

// ---------------------------------------------------------------------------------------
// Defaults, loading and saving

void TSiteWizardForm::SetDefaults() {
    CenterOnScreen();
    FolderEdited = NameEdited = false;
    {
        // Guard is on for the whole block, so no handler derives anything from the values set. The
        // states that handlers would bring about are set by direct calls instead:
        // applyRangeEnables, selectTypePreset, applyAdvancedFilterState and FilterButtonStates.
        TFlagScope g(Guard);
        PrimaryAll->setChecked(true);
        PrimaryDepth->setValue(1);
        NotOthers->setChecked(true);
        OtherAll->setChecked(true);
        (Settings::DefaultRange != 0 ? RangeSingle : RangeWhole)->setChecked(true);
        // The struct starts with no depth limit, so the preset decides it alone: Single switches
        // the limit on, Whole leaves it off.
        TRangeControls range;
        ApplyRangePreset(Settings::DefaultRange != 0 ? TRangePreset::Single : TRangePreset::Whole, range);
        (range.PrimaryLimited ? fPrimaryDepth : PrimaryAll)->setChecked(true);
        applyRangeEnables();
        SubPages->setChecked(true);
        GraphicServers->setChecked(false);
        // A default speed of 0 takes all files, 1 leaves out large ones and any other value takes
        // text only.
        const TTypePreset speed = Settings::DefaultSpeed == 0   ? TTypePreset::All
                                  : Settings::DefaultSpeed == 1 ? TTypePreset::NoLarge
                                                                : TTypePreset::Text;
        TTypeControls types;
        ApplyTypePreset(speed, types);
        Text->setChecked(types.Text);
        Graphics->setChecked(types.Graphics);
        Multimedia->setChecked(types.Multimedia);
        OtherTypes->setChecked(types.Others);
        fFileSize->setChecked(types.Larger);
        SmallerThan->setChecked(types.Smaller);
        selectTypePreset();
        // Set whether or not the limit is on, so ticking the box later starts from the user's
        // default size.
        FileSize->setValue(Settings::LargeFile);
        SmallerThanSize->setValue(1);
        (Mode == kAdd ? StripYes : StripNo)->setChecked(true);
        AdvancedFilter->setChecked(false);
        AdvancedExpression->clear();
        // The box was cleared under Guard, so its handler did not pass the empty text on to work_.
        work_.SetAdvancedExpression("");
        applyAdvancedFilterState();
        FilterButtonStates();
        SchedDay->setCurrentIndex(0);
        SchedTime->SetValue(1380);
        (Mode == kAdd ? SchedNow : SchedGo)->setChecked(true);
        // Monday to Friday are ticked as a proposal. Guard keeps the ticks from choosing UpdDays,
        // and UpdGo is selected below.
        for (size_t d = 0; d < 7; ++d) UpdWeekdays[d]->setChecked(d < 5);
        UpdDate->setCurrentIndex(0);
        UpdGo->setChecked(true);
        UpdTime->SetValue(480);
        UpdEveryMins->setValue(120);
        UpdBetweenStart->SetValue(540);
        UpdBetweenFinish->SetValue(960);
        UpdAtTime->setChecked(true);
        // The rules loaded from the site count as saved from here on, which makes
        // DeleteFilterClick mark them instead of dropping them.
        for (int i = 0; i < work_.Filters.Count(); ++i) work_.Filters.GetItem(i)->EditState = esSaved;
        DeleteOnUpdate->setChecked(false);
        NoReParse->setChecked(false);
        QuickUpdate->setChecked(true);
        ChangeExtensions->setChecked(true);
    }
    // The expression controls' handlers leave it set.
    FilesChanged = true;
    SchedTimeChanged = UpdTimeChanged = false;
}

void TSiteWizardForm::LoadFromSite(TSite& site) {
    // Every control is set with the handlers quiet, the radio choices from the stored
    // values last, and the states that handlers would derive are worked out at the end:
    // letting the handlers run flipped hidden choices (a changed update time selected
    // "At this time:", the weekday boxes selected "On selected days"), so OK wrote back
    // settings the user never touched.
    {
        TFlagScope g(Guard);
        Name->setText(ToQString(site.Name));
        URL->setText(ToQString(site.URL));
        Folder->setText(ToQString(site.Folder));
        Username->setText(ToQString(site.UserName));
        Password->setText(ToQString(site.Password));
        Text->setChecked(site.FileTypes & 1);
        Graphics->setChecked(site.FileTypes & 2);
        Multimedia->setChecked(site.FileTypes & 4);
        OtherTypes->setChecked(site.FileTypes & 8);
        // A stored value outside an editor's range (0, written by the site-information
        // dialog, or above the maximum, from the site file) is shown as it is, so it is
        // not changed by being looked at.
        auto load = [](QSpinBox* spin, int32_t stored) {
            // A QSpinBox clamps to its range, so the range is widened before the value goes in. A
            // stored depth of 0 moves the minimum from 1 to 0 and is then shown as 0.
            const int v = TSite::LimitOn(stored);
            if (v < spin->minimum()) spin->setMinimum(v);
            if (v > spin->maximum()) spin->setMaximum(v);
            spin->setValue(v);
        };
        auto loadTime = [](TSpinTime* edit, int32_t v) {
            // Widens the bounds just as far as the stored time needs. Bounds that are equal are
            // left as they are.
            if (edit->MinValue != edit->MaxValue) {
                edit->MinValue = std::min(edit->MinValue, v);
                edit->MaxValue = std::max(edit->MaxValue, v);
            }
            edit->SetValue(v);
        };
        fFileSize->setChecked(TSite::LimitIsOn(site.MaxFileSize));
        load(FileSize, site.MaxFileSize);
        SmallerThan->setChecked(TSite::LimitIsOn(site.MinFileSize));
        load(SmallerThanSize, site.MinFileSize);
        SubPages->setChecked(site.PrimaryOnlySubs);
        GraphicServers->setChecked(site.GraphicServers);
        load(PrimaryDepth, site.PrimaryDepth);
        load(ServerDepth, site.ServerDepth);
        load(OtherDepth, site.OtherDepth);
        // List indexes from the site file are checked: one outside its list shows no choice,
        // and the stored value stays unless the user picks one.
        SchedDay->setCurrentIndex(site.SchDay < SchedDay->count() ? site.SchDay : -1);
        loadTime(SchedTime, site.SchTime);
        // Bit 2 is Monday and bit 8 Sunday, the same numbers these days have in the SchedDay list.
        // A stored 20, which is 4 + 16, ticks Monday and Wednesday.
        for (int d = 0; d < 7; ++d)
            UpdWeekdays[static_cast<size_t>(d)]->setChecked(site.UpdDays & (1u << (d + 2)));
        UpdDate->setCurrentIndex(site.UpdDate >= 1 && site.UpdDate <= UpdDate->count() ? site.UpdDate - 1
                                                                                       : -1);
        loadTime(UpdTime, TSite::LimitOn(site.UpdTime));
        load(UpdEveryMins, site.UpdEveryTime);
        loadTime(UpdBetweenStart, site.UpdEveryStart);
        loadTime(UpdBetweenFinish, site.UpdEveryFinish);
        AdvancedFilter->setChecked(work_.GetAdvancedFiltering());
        AdvancedExpression->setText(ToQString(work_.GetAdvancedExpression()));
        DeleteOnUpdate->setChecked(site.DeleteOnUpdate);
        NoReParse->setChecked(site.NoReParse);
        QuickUpdate->setChecked(site.QuickUpdate);
        ChangeExtensions->setChecked(site.ChangeExtensions);

        // The choices. A limit is on exactly when it is not negative, so a limit the
        // user switched off (also at 0) comes back off and one switched on comes back on.
        (TSite::LimitIsOn(site.PrimaryDepth) ? fPrimaryDepth : PrimaryAll)->setChecked(true);
        (TSite::LimitIsOn(site.ServerDepth) ? Others : NotOthers)->setChecked(true);
        (TSite::LimitIsOn(site.OtherDepth) ? fOtherDepth : OtherAll)->setChecked(true);
        // SchWhen and UpdWhen select their buttons by number. A number without a button here
        // leaves the choice SetDefaults made.
        if (site.SchWhen == 0) SchedNow->setChecked(true);
        if (site.SchWhen == 1) SchedGo->setChecked(true);
        if (site.SchWhen == 2) SchedOnDay->setChecked(true);
        (SchedNow->isChecked() ? StripYes : StripNo)->setChecked(true);
        if (site.UpdWhen == 0) UpdGo->setChecked(true);
        if (site.UpdWhen == 2) UpdDays->setChecked(true);
        if (site.UpdWhen == 3) UpdOnDate->setChecked(true);
        if (TSite::LimitIsOn(site.UpdTime)) UpdAtTime->setChecked(true);
        // With both times switched on, the fixed time wins, since just one of the two buttons can
        // be selected.
        if (TSite::LimitIsOn(site.UpdEveryTime) && !TSite::LimitIsOn(site.UpdTime))
            UpdEvery->setChecked(true);
        if (!TSite::LimitIsOn(site.UpdTime) && !TSite::LimitIsOn(site.UpdEveryTime)) {
            // Neither on: neither button selected, so both are written back off.
            for (QRadioButton* b : {UpdAtTime, UpdEvery}) {
                // Qt refuses to uncheck the selected button of an exclusive group, so the
                // exclusiveness is lifted for the moment and restored afterwards.
                b->setAutoExclusive(false);
                b->setChecked(false);
                b->setAutoExclusive(true);
            }
        }
    }
    // The stored name and folder count as the user's own. Otherwise a change of the address would
    // replace the name with a proposal.
    NameEdited = FolderEdited = true;
    Name->selectAll();
    // Now that all controls hold their final values, the enabled states and the fitting presets
    // are worked out from them once.
    applyRangeEnables();
    selectRangePreset();
    selectTypePreset();
    applyAdvancedFilterState();
    FilterButtonStates();
    UpdTimeChanged = SchedTimeChanged = false;
}

void TSiteWizardForm::SaveToSite(TSite& site) { saveSettings(site, true); }

// For settings that are to be shared by several sites: the name, address, folder and log-in of the
// site passed in stay as they are.
void TSiteWizardForm::SaveToSiteForMultiAdd(TSite& site) { saveSettings(site, false); }

// Writes the controls into the site through its setters, for one site with the Name page and for a
// multiple add without it. The site's rule list is replaced by copies, so the wizard's own list
// remains complete and the function can be called again for the next site.
void TSiteWizardForm::saveSettings(TSite& site, bool namePage) {
    if (namePage) {
        site.SetName(FromQString(Name->text()));
        site.SetURL(FromQString(URL->text()));
        site.SetFolder(FromQString(Folder->text()));
        site.SetUserName(FromQString(Username->text()));
        site.SetPassword(FromQString(Password->text()));
    }
    // The bits are 1 for text, 2 for graphics, 4 for multimedia and 8 for others, the same as in
    // LoadFromSite; text and graphics alone give 3.
    site.SetFileTypes(
        static_cast<TFileTypeClasses>((Text->isChecked() ? 1 : 0) | (Graphics->isChecked() ? 2 : 0) |
                                      (Multimedia->isChecked() ? 4 : 0) | (OtherTypes->isChecked() ? 8 : 0)));
    // The number goes along with its switch even when the switch is off; LoadFromSite takes them
    // apart again with LimitOn and LimitIsOn.
    site.SetMaxFileSize(TSite::Limit(FileSize->value(), fFileSize->isChecked()));
    site.SetMinFileSize(TSite::Limit(SmallerThanSize->value(), SmallerThan->isChecked()));
    site.SetPrimaryOnlySubs(SubPages->isChecked());
    site.SetGraphicServers(GraphicServers->isChecked());
    site.SetPrimaryDepth(TSite::Limit(PrimaryDepth->value(), fPrimaryDepth->isChecked()));
    site.SetServerDepth(TSite::Limit(ServerDepth->value(), Others->isChecked()));
    site.SetOtherDepth(TSite::Limit(OtherDepth->value(), fOtherDepth->isChecked()));
    site.SetAdvancedFiltering(AdvancedFilter->isChecked());
    site.SetAdvancedExpression(FromQString(AdvancedExpression->text()));
    site.SetSchWhen(SchedNow->isChecked() ? 0 : SchedGo->isChecked() ? 1 : 2);
    // No item is selected when the stored day did not fit the list. Skipping the setter then keeps
    // the stored value.
    if (SchedDay->currentIndex() >= 0) site.SetSchDay(static_cast<uint8_t>(SchedDay->currentIndex()));
    site.SetSchTime(SchedTime->GetValue());
    site.SetUpdWhen(UpdGo->isChecked() ? 0 : UpdDays->isChecked() ? 2 : 3);
    // Collects the ticked days with the shift used for loading: Monday alone gives 4 and Sunday
    // alone 256.
    uint16_t days = 0;
    for (int d = 0; d < 7; ++d)
        if (UpdWeekdays[static_cast<size_t>(d)]->isChecked())
            days = static_cast<uint16_t>(days | (1u << (d + 2)));
    site.SetUpdDays(days);
    // The list counts from 0 and the stored day of the month from 1; without a selection the
    // stored day stays.
    if (UpdDate->currentIndex() >= 0) site.SetUpdDate(UpdDate->currentIndex() + 1);
    // The two time rules are stored as two limits, each on only if its button is selected. With
    // neither button selected both are stored as off.
    site.SetUpdTime(TSite::Limit(UpdTime->GetValue(), UpdAtTime->isChecked()));
    site.SetUpdEveryTime(TSite::Limit(UpdEveryMins->value(), UpdEvery->isChecked()));
    site.SetUpdEveryStart(UpdBetweenStart->GetValue());
    site.SetUpdEveryFinish(UpdBetweenFinish->GetValue());
    // EditSite reads this to decide whether to open with the advanced pages.
    site.SetAdvancedOptions(Advanced->isChecked());
    site.SetQuickUpdate(QuickUpdate->isChecked());
    site.SetChangeExtensions(ChangeExtensions->isChecked());
    // The rules under edit replace the site's; the deleted ones are left out.
    site.Filters.Clear();
    for (int i = 0; i < work_.Filters.Count(); ++i) {
        const TFilterItem* rule = work_.Filters.GetItem(i);
        // Leaving out the deleted rules closes the gaps, so a rule's position in the site plus one
        // is the number it has in the expression.
        if (rule->EditState == esDeleted) continue;
        auto copy = std::make_unique<TFilterItem>();
        copy->Assign(*rule);
        // The copy is marked as saved while the rule in work_ keeps its state.
        copy->EditState = esSaved;
        site.Filters.Add(std::move(copy));
    }
    try {
        // Comes after the expression and the rules have been stored, so that both are the new ones
        // when it compiles.
        site.CompileFilterExpression();
    } catch (...) {
        // The expression stays as text; the download refuses it with its message.
    }
    site.SetDeleteOnUpdate(DeleteOnUpdate->isChecked());
    site.SetNoReParse(NoReParse->isChecked());
}

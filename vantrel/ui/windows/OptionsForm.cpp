/*
 * Edits the program's global settings in a tabbed dialog. The constructor builds the controls and
 * wires the handlers that enable or grey dependent fields. ExecuteOptions drives a run: it copies
 * Settings into the controls, runs the dialog, and on Ok has StoreOptionControls check the port
 * and copy everything back. Settings stay untouched until that check passes, so Cancel needs no
 * undo. A new option needs a control, a line in the load and a line in the store.
 */
#include "vantrel/ui/windows/OptionsForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/sys/Ras.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/CentreDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>
#include <vector>

namespace {

using plat::FromQString;
using plat::ToQString;

// The letter after & in the text becomes an Alt shortcut that moves the focus to the buddy, so the
// buddy has to exist before its label is made.
QLabel* buddyLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// The range also filters what is loaded: QSpinBox clamps setValue to it. With Retries at 0 to 99,
// a stored 150 shows as 99, and Ok then stores 99.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high) {
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(low, high);
    return s;
}

// The limits are whole numbers without an upper bound of their own.
constexpr int kLimitMax = INT_MAX;

// The box alone tells whether the limit is on; the number appears without its sign because the
// spin boxes start at 0. A limit of -30 that is not enabled shows as 30 with the box unticked.
void loadLimit(QCheckBox* box, QSpinBox* value, const Settings::TLimit& limit) {
    value->setValue(limit.Value < 0 ? -limit.Value : limit.Value);
    box->setChecked(limit.Enabled);
}

// A switched-off limit keeps its value, also 0 (stored "-0", see Settings::TLimit).
Settings::TLimit storedLimit(const QCheckBox* box, const QSpinBox* value) {
    // The number is passed on even when the box is unticked, so 0 with the box off becomes {0,
    // false} and stays distinct from an enabled 0.
    return Settings::TLimit{value->value(), box->isChecked()};
}

}  // namespace

// Accepts a decimal port from 1 to 65535 with spaces or tabs around it and writes it in plain
// form. For " 0080 " the scan runs over the four digits, value goes 0, 0, 8, 80, and port becomes
// "80". Empty text, a sign, an inner blank or "0" gives false, and port is then left as it was.
bool ProxyPortFromText(const std::string& text, std::string& port) {
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    const size_t e = text.find_last_not_of(" \t");
    long value = 0;
    for (size_t i = b; i <= e; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value never gets beyond 655359 and a very long string of
        // digits cannot overflow it.
        if (value > 65535) return false;
    }
    if (value < 1) return false;
    port = std::to_string(value);
    return true;
}

// Builds every page, including those that ExecuteOptions hides, because the load and the store use
// all the controls without checking that they are there. The handlers are connected last, when the
// widgets they touch exist. No setting is read here; the controls get their values from
// LoadOptionControls at each run.
TOptions::TOptions(QWidget* parent) : QDialog(parent) {
    setObjectName("Options");
    setWindowTitle("Vantrel Options");
    SetDialogBorder(*this);

    auto* top = new QVBoxLayout(this);
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    top->addWidget(PageControl1);
    // Tabs appear in the order of these calls. Other code finds a page by its pointer through
    // indexOf, so the order can change without breaking it.
    auto page = [this](const char* name, const char* caption) {
        auto* p = named(new QWidget(PageControl1), name);
        PageControl1->addTab(p, caption);
        return p;
    };

    // --- Connection
    ConnectionPage = page("ConnectionPage", "Connection");
    {
        auto* v = new QVBoxLayout(ConnectionPage);
        auto* g = new QGridLayout;
        Retries = spin(ConnectionPage, "Retries", 0, 99);
        TimeOut = spin(ConnectionPage, "TimeOut", 1, 1000);
        Parallel = spin(ConnectionPage, "Parallel", 1, 100);
        g->addWidget(buddyLabel("&Retries:", Retries, ConnectionPage), 0, 0);
        g->addWidget(Retries, 0, 1);
        g->addWidget(buddyLabel("&Timeout:", TimeOut, ConnectionPage), 1, 0);
        g->addWidget(TimeOut, 1, 1);
        g->addWidget(new QLabel("seconds", ConnectionPage), 1, 2);
        g->addWidget(buddyLabel("Max number of &parallel downloads:", Parallel, ConnectionPage), 2, 0);
        g->addWidget(Parallel, 2, 1);
        g->setColumnStretch(3, 1);
        v->addLayout(g);

        auto* dial = new QGroupBox(ConnectionPage);
        auto* dg = new QGridLayout(dial);
        UseDialUp = named(new QCheckBox("Use a dial up internet connection", dial), "UseDialUp");
        PhoneBook = named(new QComboBox(dial), "PhoneBook");
        PhoneBook->setMinimumContentsLength(20);
        // Kept as a member, unlike the labels above, because UseDialUpClick greys it together with
        // its combo box.
        connectionLabel_ = buddyLabel("Default connection:", PhoneBook, dial);
        Silent = named(new QCheckBox("Silent Connection (ie no confirmation)", dial), "Silent");
        Disconnect = named(new QCheckBox("&Disconnect when done", dial), "Disconnect");
        dg->addWidget(UseDialUp, 0, 0, 1, 2);
        dg->addWidget(connectionLabel_, 1, 0);
        dg->addWidget(PhoneBook, 1, 1);
        dg->addWidget(Silent, 2, 0, 1, 2);
        dg->addWidget(Disconnect, 3, 0, 1, 2);
        v->addWidget(dial);

        auto* proxy = new QGroupBox(ConnectionPage);
        auto* pg = new QGridLayout(proxy);
        UseProxy = named(new QCheckBox("&Use a proxy server", proxy), "UseProxy");
        ProxyName = named(new QLineEdit(proxy), "ProxyName");
        ProxyPort = named(new QLineEdit(proxy), "ProxyPort");
        ProxyUsername = named(new QLineEdit(proxy), "ProxyUsername");
        ProxyPassword = named(new QLineEdit(proxy), "ProxyPassword");
        // This masks only the display; text() still returns what was typed, which is what the
        // store reads.
        ProxyPassword->setEchoMode(QLineEdit::Password);
        ProxyPort->setMaximumWidth(80);
        proxyNameLabel_ = buddyLabel("&Proxy:", ProxyName, proxy);
        proxyPortLabel_ = buddyLabel("Por&t:", ProxyPort, proxy);
        proxyUserLabel_ = buddyLabel("&Username:", ProxyUsername, proxy);
        proxyPasswordLabel_ = buddyLabel("Pass&word:", ProxyPassword, proxy);
        pg->addWidget(UseProxy, 0, 0, 1, 4);
        pg->addWidget(proxyNameLabel_, 1, 0);
        pg->addWidget(ProxyName, 1, 1);
        pg->addWidget(proxyPortLabel_, 1, 2);
        pg->addWidget(ProxyPort, 1, 3);
        pg->addWidget(proxyUserLabel_, 2, 0);
        pg->addWidget(ProxyUsername, 2, 1);
        pg->addWidget(proxyPasswordLabel_, 2, 2);
        pg->addWidget(ProxyPassword, 2, 3);
        v->addWidget(proxy);
        v->addStretch(1);
    }

    // --- Firewall (never shown)
    FirewallPage = page("FirewallPage", "Firewall");
    {
        // Hiding the tab does not take this page out of use: its values still go from Settings to
        // the controls and back at each accepted run.
        auto* g = new QGridLayout(FirewallPage);
        SocksAuthenticate =
            named(new QCheckBox("Firewall requires authentication", FirewallPage), "SocksAuthenticate");
        SocksServer = named(new QLineEdit(FirewallPage), "SocksServer");
        SocksPort = named(new QLineEdit(FirewallPage), "SocksPort");
        SocksLevel = named(new QComboBox(FirewallPage), "SocksLevel");
        // LoadOptionControls looks the stored level up by exactly these texts and the store writes
        // the chosen text back, so changing an item changes the stored value too.
        SocksLevel->addItems({"4", "4A", "5"});
        SocksUserCode = named(new QLineEdit(FirewallPage), "SocksUserCode");
        SocksPassword = named(new QLineEdit(FirewallPage), "SocksPassword");
        SocksPassword->setEchoMode(QLineEdit::Password);
        g->addWidget(buddyLabel("Server:", SocksServer, FirewallPage), 0, 0);
        g->addWidget(SocksServer, 0, 1);
        g->addWidget(buddyLabel("Port:", SocksPort, FirewallPage), 1, 0);
        g->addWidget(SocksPort, 1, 1);
        g->addWidget(buddyLabel("Level:", SocksLevel, FirewallPage), 2, 0);
        g->addWidget(SocksLevel, 2, 1);
        g->addWidget(SocksAuthenticate, 3, 0, 1, 2);
        g->addWidget(buddyLabel("Usercode:", SocksUserCode, FirewallPage), 4, 0);
        g->addWidget(SocksUserCode, 4, 1);
        g->addWidget(buddyLabel("Password:", SocksPassword, FirewallPage), 5, 0);
        g->addWidget(SocksPassword, 5, 1);
        g->setRowStretch(6, 1);
    }

    // --- New Site
    NewSitePage = page("NewSitePage", "New Site");
    {
        auto* v = new QVBoxLayout(NewSitePage);
        DefaultRoot = named(new QLineEdit(NewSitePage), "DefaultRoot");
        Browse = named(new QPushButton("&Browse", NewSitePage), "Browse");
        v->addWidget(buddyLabel("Default root &folder:", DefaultRoot, NewSitePage));
        auto* row = new QHBoxLayout;
        row->addWidget(DefaultRoot, 1);
        row->addWidget(Browse);
        v->addLayout(row);

        auto* groups = new QHBoxLayout;
        auto* range = named(new QGroupBox("Default &range", NewSitePage), "DefaultRange");
        auto* rv = new QVBoxLayout(range);
        WholeSite = named(new QRadioButton("Whole site", range), "WholeSite");
        SinglePage = named(new QRadioButton("Single page", range), "SinglePage");
        rv->addWidget(WholeSite);
        rv->addWidget(SinglePage);
        rv->addStretch(1);
        auto* speed = named(new QGroupBox("Default &speed", NewSitePage), "DefaultSpeed");
        auto* sv = new QVBoxLayout(speed);
        AllFiles = named(new QRadioButton("All items", speed), "AllFiles");
        NoLarge = named(new QRadioButton("Ignore large files", speed), "NoLarge");
        TextOnly = named(new QRadioButton("Text only", speed), "TextOnly");
        sv->addWidget(AllFiles);
        sv->addWidget(NoLarge);
        sv->addWidget(TextOnly);
        groups->addWidget(range);
        groups->addWidget(speed);
        v->addLayout(groups);
        Clipboard = named(new QCheckBox("Listen to the clipboard", NewSitePage), "Clipboard");
        v->addWidget(Clipboard);
        v->addStretch(1);
    }

    // --- Browsing
    BrowsingPage = page("BrowsingPage", "Browsing");
    {
        auto* v = new QVBoxLayout(BrowsingPage);
        auto* dial = named(new QGroupBox("Dial protection", BrowsingPage), "DialProtection");
        auto* dh = new QHBoxLayout(dial);
        auto* dv = new QVBoxLayout;
        DialNone = named(new QRadioButton("None", dial), "DialNone");
        DialPageLoad = named(new QRadioButton("When page loads", dial), "DialPageLoad");
        DialLink = named(new QRadioButton("As above plus when following a link", dial), "DialLink");
        dv->addWidget(DialNone);
        dv->addWidget(DialPageLoad);
        dv->addWidget(DialLink);
        dh->addLayout(dv, 1);
        dh->addWidget(new QLabel("Stops your browser \nopening an internet \nconnection.", dial));
        v->addWidget(dial);
        UseBrowser = named(new QCheckBox("Use built in browser (recommended)", BrowsingPage), "UseBrowser");
        HomeToRoot = named(new QCheckBox("Home button moves to root page of current site", BrowsingPage),
                           "HomeToRoot");
        ShowImages = named(new QCheckBox("Show Inline Pictures", BrowsingPage), "ShowImages");
        // Hidden but still loaded and stored, so the setting keeps its value through an accepted
        // run.
        ShowImages->setVisible(false);
        v->addWidget(UseBrowser);
        auto* indent = new QVBoxLayout;
        // The left margin of 20 sets these boxes under UseBrowser, which enables and greys them in
        // UseBrowserClick.
        indent->setContentsMargins(20, 0, 0, 0);
        indent->addWidget(HomeToRoot);
        indent->addWidget(ShowImages);
        v->addLayout(indent);
        v->addStretch(1);
    }

    // --- Queued Sites (never shown)
    QueuedSitesPage = page("QueuedSitesPage", "Queued Sites");
    {
        auto* v = new QVBoxLayout(QueuedSitesPage);
        SchStartAutomatic =
            named(new QCheckBox("Start Vantrel automatically if tasks are due", QueuedSitesPage),
                  "SchStartAutomatic");
        v->addWidget(SchStartAutomatic);
        auto* man = new QGroupBox("If a dial up connection needs to be opened", QueuedSitesPage);
        auto* mv = new QVBoxLayout(man);
        SchManAuto = named(new QRadioButton("Connect automatically", man), "SchManAuto");
        SchManPrompt = named(new QRadioButton("Prompt before connecting", man), "SchManPrompt");
        mv->addWidget(SchManAuto);
        mv->addWidget(SchManPrompt);
        v->addWidget(man);
        // In a group box title && shows as a single ampersand, where one alone would mark a
        // shortcut letter.
        auto* limits = new QGroupBox("Error protection && timeouts", QueuedSitesPage);
        auto* lg = new QGridLayout(limits);
        SchDoMaxTime = named(new QCheckBox("Maximum time online (minutes):", limits), "SchDoMaxTime");
        SchDoMaxAllFiles =
            named(new QCheckBox("Max number of files (all sites):", limits), "SchDoMaxAllFiles");
        SchDoMaxSiteFiles =
            named(new QCheckBox("Max number of files (each site):", limits), "SchDoMaxSiteFiles");
        SchMaxTime = spin(limits, "SchMaxTime", 0, kLimitMax);
        SchMaxAllFiles = spin(limits, "SchMaxAllFiles", 0, kLimitMax);
        SchMaxSiteFiles = spin(limits, "SchMaxSiteFiles", 0, kLimitMax);
        lg->addWidget(SchDoMaxTime, 0, 0);
        lg->addWidget(SchMaxTime, 0, 1);
        lg->addWidget(SchDoMaxAllFiles, 1, 0);
        lg->addWidget(SchMaxAllFiles, 1, 1);
        lg->addWidget(SchDoMaxSiteFiles, 2, 0);
        lg->addWidget(SchMaxSiteFiles, 2, 1);
        v->addWidget(limits);
        auto* done = new QGroupBox("When finished", QueuedSitesPage);
        auto* fv = new QVBoxLayout(done);
        SchDisconnect = named(new QCheckBox("Hang up", done), "SchDisconnect");
        SchClose = named(new QCheckBox("Close Vantrel ", done), "SchClose");
        SchShutDown = named(new QCheckBox("Shutdown the computer", done), "SchShutDown");
        fv->addWidget(SchDisconnect);
        fv->addWidget(SchClose);
        fv->addWidget(SchShutDown);
        v->addWidget(done);
        v->addStretch(1);
    }

    // --- General
    GeneralPage = page("GeneralPage", "General");
    {
        auto* v = new QVBoxLayout(GeneralPage);
        Recycle = named(new QCheckBox("&Deleted items go to the recycle bin", GeneralPage), "Recycle");
        Notify = named(new QCheckBox("Send windows file notify messages", GeneralPage), "Notify");
        v->addWidget(Recycle);
        v->addWidget(Notify);
        auto* agent = named(new QGroupBox("Show agent as", GeneralPage), "Referer");
        auto* ag = new QGridLayout(agent);
        RefererVantrel = named(new QRadioButton("Vantrel", agent), "RefererVantrel");
        RefererIE = named(new QRadioButton("Internet Explorer 4", agent), "RefererIE");
        RefererNetscape = named(new QRadioButton("Netscape 4", agent), "RefererNetscape");
        RefererCustom = named(new QRadioButton("Custom Text", agent), "RefererCustom");
        RefererText = named(new QLineEdit(agent), "RefererText");
        auto* note = new QLabel(
            "This is how Vantrel appears to the web sites it visits. Some web sites only accept "
            "visits from the well-known browsers.",
            agent);
        note->setWordWrap(true);
        ag->addWidget(RefererVantrel, 0, 0);
        ag->addWidget(RefererIE, 1, 0);
        ag->addWidget(RefererNetscape, 2, 0);
        ag->addWidget(RefererCustom, 3, 0);
        // Spans rows 0 to 2 of the second column, beside the three fixed agents; the text box
        // below takes the full width of row 4.
        ag->addWidget(note, 0, 1, 3, 1);
        ag->addWidget(RefererText, 4, 0, 1, 2);
        ag->setColumnStretch(1, 1);
        v->addWidget(agent);
        auto* news = new QGroupBox("News etc", GeneralPage);
        auto* nv = new QVBoxLayout(news);
        ShowNews = named(new QCheckBox("Show news", news), "ShowNews");
        ShowSpecial = named(new QCheckBox("Show special tree items", news), "ShowSpecial");
        nv->addWidget(ShowNews);
        nv->addWidget(ShowSpecial);
        v->addWidget(news);
        v->addStretch(1);
    }

    // --- button bar
    auto* bar = new QHBoxLayout;
    Help = named(new QPushButton("&Help", this), "Help");
    Ok = named(new QPushButton("Ok", this), "Ok");
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    Ok->setDefault(true);
    bar->addWidget(Help);
    bar->addStretch(1);
    bar->addWidget(Ok);
    bar->addWidget(Cancel);
    top->addLayout(bar);

    // Each radio set is its own group, whatever the layout puts beside it.
    for (auto set : std::vector<std::vector<QRadioButton*>>{
             {WholeSite, SinglePage},
             {AllFiles, NoLarge, TextOnly},
             {DialNone, DialPageLoad, DialLink},
             {SchManAuto, SchManPrompt},
             {RefererVantrel, RefererIE, RefererNetscape, RefererCustom}}) {
        // The dialog owns the group. A QButtonGroup is exclusive by default, so ticking one button
        // of a set unticks the others, and both the load and the store count on that.
        auto* group = new QButtonGroup(this);
        for (auto* b : set) group->addButton(b);
    }

    // The signal is toggled rather than clicked, so a setChecked from LoadOptionControls runs the
    // handler as well as a click by the user.
    connect(UseProxy, &QCheckBox::toggled, this, [this] { UseProxyClick(); });
    connect(UseDialUp, &QCheckBox::toggled, this, [this] { UseDialUpClick(); });
    connect(UseBrowser, &QCheckBox::toggled, this, [this] { UseBrowserClick(); });
    // A change of choice signals twice, once from the button going off and once from the one going
    // on. Only the second may run the handler, or the text of the agent being left could overwrite
    // the new one.
    connect(RefererVantrel, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RefererVantrelClick();
    });
    connect(RefererIE, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RefererIEClick();
    });
    connect(RefererNetscape, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RefererNetscapeClick();
    });
    connect(RefererCustom, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RefererCustomClick();
    });
    connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(Help, &QPushButton::clicked, this, [this] { HelpClick(); });
    // Ok only ends exec with Accepted. The checking and storing happen afterwards in
    // ExecuteOptions, which may open the dialog again.
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs the dialog and returns true only when the settings were stored. The controls are loaded
// once, before the loop, so when the port is refused the dialog opens again with everything the
// user typed still in place. Cancel returns false at any round, and nothing has been written by
// then.
bool TOptions::ExecuteOptions() {
    PageControl1->setCurrentWidget(ConnectionPage);
    LoadOptionControls();
    // Greyed, yet still loaded and stored like the other boxes.
    ShowSpecial->setEnabled(false);
    PageControl1->setTabVisible(PageControl1->indexOf(FirewallPage), false);
    PageControl1->setTabVisible(PageControl1->indexOf(QueuedSitesPage), false);
    CentreOnScreen(*this);
    for (;;) {
        Retries->setFocus();
        if (exec() != QDialog::Accepted) return false;
        if (StoreOptionControls()) return true;
    }
}

// Copies Settings into the controls, replacing whatever an earlier cancelled run left in them.
// Values with no matching control fall back to a default choice. Where one control rules others,
// its handler is also called directly, because setChecked signals only a change.
void TOptions::LoadOptionControls() {
    using namespace Settings;
    // Inside a member function a bare name finds the class member first, so a setting that shares
    // its name with a control needs the Settings:: prefix even with the using directive. Names
    // without a twin, such as Paralel, do not.
    Retries->setValue(Settings::Retries);
    TimeOut->setValue(Settings::TimeOut);
    Parallel->setValue(Paralel);
    UseDialUp->setChecked(UseDialup);
    Silent->setChecked(SilentConnect);
    Disconnect->setChecked(Settings::Disconnect);
    UseProxy->setChecked(Settings::UseProxy);
    ProxyName->setText(ToQString(Settings::ProxyName));
    ProxyPort->setText(ToQString(Settings::ProxyPort));
    ProxyUsername->setText(ToQString(Settings::ProxyUsername));
    ProxyPassword->setText(ToQString(Key));
    SocksAuthenticate->setChecked(Settings::SocksAuthenticate);
    SocksServer->setText(ToQString(Settings::SocksServer));
    SocksPort->setText(ToQString(Settings::SocksPort));
    SocksUserCode->setText(ToQString(Settings::SocksUserCode));
    SocksPassword->setText(ToQString(Settings::SocksPassword));
    DefaultRoot->setText(ToQString(Settings::DefaultRoot));
    (DefaultRange == 1 ? SinglePage : WholeSite)->setChecked(true);
    (DefaultSpeed == 2 ? TextOnly : DefaultSpeed == 1 ? NoLarge : AllFiles)->setChecked(true);
    Clipboard->setChecked(Settings::Clipboard);
    // A box that is already unticked and is loaded with false emits no toggled, and the proxy
    // fields would keep their earlier enabled state without this call.
    UseProxyClick();

    // A phone book that cannot be read (fully) leaves the list as far as it got.
    PhoneBook->clear();
    // The entries come from ras_ when it is set, otherwise from the Settings::PhoneBook function
    // if there is one; with neither the list stays empty. An exception from the reading ends here,
    // so the dialog still opens.
    try {
        std::vector<std::string> entries;
        if (ras_) {
            ras_->GetPhoneBookEntries();
            entries = ras_->PhoneBook;
        } else if (Settings::PhoneBook) {
            Settings::PhoneBook(entries);
        }
        for (const auto& e : entries) PhoneBook->addItem(ToQString(e));
    } catch (...) {
    }
    const int stored = PhoneBook->findText(ToQString(Connection), Qt::MatchExactly);
    // A stored name that is not in the list selects the first entry: with "Home" and "Work"
    // listed, a stored "Office" gives index 0. An empty list gives -1, no selection.
    PhoneBook->setCurrentIndex(stored >= 0 ? stored : (PhoneBook->count() > 0 ? 0 : -1));
    // Needed for the same reason as the proxy call: an unchanged check box gives no signal.
    UseDialUpClick();

    (DialProtection == TDialProtection::None    ? DialNone
     : DialProtection == TDialProtection::Total ? DialLink
                                                : DialPageLoad)
        ->setChecked(true);

    // Set before the agent is chosen, because refererChosen replaces the text for the fixed agents
    // and leaves it alone only for the custom one.
    RefererText->setText(ToQString(CustomReferer));
    // A stored choice outside the four counts as the program's own agent, as the workers
    // take it; ticking an already ticked button signals nothing, so the handler runs here.
    const int choice = Referer >= 0 && Referer <= 3 ? Referer : 0;
    // The array order is the numbering that the click handlers and refererIndex use: 0 for the
    // program's own agent, 1 and 2 for the browsers, 3 for custom text. A new agent must be added
    // in all three places.
    QRadioButton* agents[] = {RefererVantrel, RefererIE, RefererNetscape, RefererCustom};
    agents[choice]->setChecked(true);
    refererChosen(choice);

    UseBrowser->setChecked(Usebrowser);
    HomeToRoot->setChecked(Settings::HomeToRoot);
    ShowImages->setChecked(Settings::ShowImages);
    UseBrowserClick();
    ShowNews->setChecked(Settings::ShowNews);
    ShowSpecial->setChecked(Settings::ShowSpecial);
    Recycle->setChecked(Settings::Recycle);
    Notify->setChecked(Settings::Notify);

    SchStartAutomatic->setChecked(Settings::SchStartAutomatic);
    loadLimit(SchDoMaxTime, SchMaxTime, Settings::SchMaxTime);
    loadLimit(SchDoMaxAllFiles, SchMaxAllFiles, Settings::SchMaxAllFiles);
    loadLimit(SchDoMaxSiteFiles, SchMaxSiteFiles, Settings::SchMaxSiteFiles);
    (SchManStart == 1 ? SchManPrompt : SchManAuto)->setChecked(true);
    SchDisconnect->setChecked(Settings::SchDisconnect);
    SchClose->setChecked(Settings::SchClose);
    SchShutDown->setChecked(schShutDown);

    const int level = SocksLevel->findText(ToQString(Settings::SocksLevel), Qt::MatchExactly);
    // An unknown stored level falls back to the item "5", so the combo box has a selection when
    // the store reads its text.
    SocksLevel->setCurrentIndex(level >= 0 ? level : SocksLevel->findText("5"));
}

// Copies the controls back into Settings, the reverse of LoadOptionControls. It returns false,
// after a message and before the first assignment, when the port is not valid; the settings are
// therefore changed all together or not at all.
bool TOptions::StoreOptionControls() {
    using namespace Settings;
    // Checked whether or not a proxy is used: the stored port must always be one the
    // clients can connect to.
    std::string port;
    if (!ProxyPortFromText(FromQString(ProxyPort->text()), port)) {
        plat::MessageDlg(kBadPortText, plat::mtError, plat::mbOK, PortHelpContext);
        return false;
    }
    Settings::Retries = Retries->value();
    Settings::TimeOut = TimeOut->value();
    Paralel = Parallel->value();
    UseDialup = UseDialUp->isChecked();
    Connection = FromQString(PhoneBook->currentText());
    SilentConnect = Silent->isChecked();
    Settings::Disconnect = Disconnect->isChecked();
    Settings::UseProxy = UseProxy->isChecked();
    Settings::ProxyName = FromQString(ProxyName->text());
    // Stores the checked form rather than the text of the box: a typed " 08080" is kept as "8080".
    Settings::ProxyPort = port;
    Settings::ProxyUsername = FromQString(ProxyUsername->text());
    // Key is the setting behind the proxy password box; the load fills the box from the same name.
    Key = FromQString(ProxyPassword->text());
    Settings::SocksAuthenticate = SocksAuthenticate->isChecked();
    Settings::SocksServer = FromQString(SocksServer->text());
    Settings::SocksPort = FromQString(SocksPort->text());
    Settings::SocksLevel = FromQString(SocksLevel->currentText());
    Settings::SocksUserCode = FromQString(SocksUserCode->text());
    Settings::SocksPassword = FromQString(SocksPassword->text());
    Settings::DefaultRoot = FromQString(DefaultRoot->text());
    // The load takes a value other than 1 as the whole site, so an odd stored number such as 5
    // comes back here as 0.
    DefaultRange = WholeSite->isChecked() ? 0 : 1;
    // The numbers are 0 for all items, 1 for no large files and 2 for text only. The load treats
    // other values as 0, so its mapping and this one must change together.
    DefaultSpeed = AllFiles->isChecked() ? 0 : NoLarge->isChecked() ? 1 : 2;
    Settings::Clipboard = Clipboard->isChecked();
    // Medium is what remains when neither outer button is ticked; the load likewise shows
    // DialPageLoad for a value that is neither None nor Total.
    DialProtection = DialNone->isChecked()   ? TDialProtection::None
                     : DialLink->isChecked() ? TDialProtection::Total
                                             : TDialProtection::Medium;
    Usebrowser = UseBrowser->isChecked();
    Settings::HomeToRoot = HomeToRoot->isChecked();
    Settings::ShowImages = ShowImages->isChecked();
    Settings::SchStartAutomatic = SchStartAutomatic->isChecked();
    // Only 1 means prompt; the load reads other values as automatic, and the store then writes 0.
    SchManStart = SchManPrompt->isChecked() ? 1 : 0;
    Settings::SchMaxTime = storedLimit(SchDoMaxTime, SchMaxTime);
    Settings::SchMaxAllFiles = storedLimit(SchDoMaxAllFiles, SchMaxAllFiles);
    Settings::SchMaxSiteFiles = storedLimit(SchDoMaxSiteFiles, SchMaxSiteFiles);
    Settings::SchDisconnect = SchDisconnect->isChecked();
    Settings::SchClose = SchClose->isChecked();
    schShutDown = SchShutDown->isChecked();
    Settings::Recycle = Recycle->isChecked();
    Settings::Notify = Notify->isChecked();
    CustomReferer = FromQString(RefererText->text());
    // The index is read from the buttons, so it agrees with the agent shown when the user pressed
    // Ok.
    Referer = refererIndex();
    Settings::ShowNews = ShowNews->isChecked();
    Settings::ShowSpecial = ShowSpecial->isChecked();
    return true;
}

// Greys the fields without clearing them, so what was typed returns when the box is ticked again.
// Greyed fields are stored as well, and the port among them must still be valid.
void TOptions::UseProxyClick() {
    const bool on = UseProxy->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ProxyName, ProxyPort, ProxyUsername, ProxyPassword, proxyNameLabel_,
                                         proxyPortLabel_, proxyUserLabel_, proxyPasswordLabel_})
        w->setEnabled(on);
}

void TOptions::UseDialUpClick() {
    const bool on = UseDialUp->isChecked();
    // The label is in the list so that it greys with its field; a field added to the group needs
    // an entry here.
    for (QWidget* w : std::initializer_list<QWidget*>{PhoneBook, Silent, Disconnect, connectionLabel_})
        w->setEnabled(on);
}

void TOptions::UseBrowserClick() {
    const bool on = UseBrowser->isChecked();
    HomeToRoot->setEnabled(on);
    ShowImages->setEnabled(on);
}

void TOptions::RefererVantrelClick() { refererChosen(0); }
void TOptions::RefererIEClick() { refererChosen(1); }
void TOptions::RefererNetscapeClick() { refererChosen(2); }
void TOptions::RefererCustomClick() { refererChosen(3); }

// The three fixed agents show their text, greyed; the custom one keeps what the box
// holds and lets the user edit it.
void TOptions::refererChosen(int choice) {
    // Choice 3 is left out so that the user's own text is not replaced by a built one. The second
    // argument is empty because the fixed agents, 0 to 2, need no custom text.
    if (choice != 3) RefererText->setText(ToQString(BuildUserAgent(choice, {})));
    RefererText->setEnabled(choice == 3);
}

// Returns the number of the ticked agent. 0 is the fallback, so it covers both the program's own
// agent and the case that no button is ticked.
int TOptions::refererIndex() const {
    if (RefererIE->isChecked()) return 1;
    if (RefererNetscape->isChecked()) return 2;
    if (RefererCustom->isChecked()) return 3;
    return 0;
}

// Lets the user pick the default root folder. The picker starts in the folder named in the box if
// that exists, otherwise in HomeFolder(), so an empty or outdated entry still gives a starting
// place. Only the box changes; the setting follows when Ok is accepted.
void TOptions::BrowseClick() {
    const std::string current = FromQString(DefaultRoot->text());
    const std::string start = !current.empty() && plat::FolderExists(current) ? current : HomeFolder();
    const std::string chosen = plat::SelectDirectory("Select a folder", start, kSelectFolderHelp);
    // An empty result leaves the box as it was.
    if (!chosen.empty()) DefaultRoot->setText(ToQString(chosen));
}

void TOptions::HelpClick() { plat::ShowHelp(HelpContext); }

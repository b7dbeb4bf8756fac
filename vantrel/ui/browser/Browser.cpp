/*
 * Runs the browser page: one HTML view in a panel, wired to buttons, an address box and a two-part
 * status bar. The constructor settles which view is used and binds its events. Commands then go
 * from the widgets through TBrowser to the view, and the view's events come back to update the
 * widgets. Addresses the view cannot show go to the desktop when ShellFallback is on or UseBrowser
 * is off. The widgets may be attached after construction, because each event looks them up when it
 * fires.
 */
#include "vantrel/ui/browser/Browser.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/browser/ReturnComboBox.h"
#include "vantrel/ui/common/FormHelpers.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>
#include <cstdint>
#include <exception>

// Success is reported as 42, which is above the limit of 32 that openInShell tests. The file check
// runs only after a failed start, to tell a missing local file (2) from one that nothing could
// open (31).
int ShellOpen(const std::string& target) {
    if (plat::ShellExecute("open", target)) return 42;
    if (IsLocalAddress(target)) {
        const QString t = plat::ToQString(target);
        // A bare path is used as it stands: toLocalFile returns an empty string for a URL without
        // the file scheme.
        const QString path = t.startsWith('/') ? t : QUrl(t, QUrl::TolerantMode).toLocalFile();
        if (!QFileInfo::exists(path)) return 2;  // file not found
    }
    return 31;  // no application could open it
}

bool SameHistoryAddress(const std::string& a, const std::string& b) {
    // One local address is enough to demand an exact match, so "/a/Index.html" and "/a/index.html"
    // remain two entries.
    if (IsLocalAddress(a) || IsLocalAddress(b)) return a == b;
    return plat::ToQString(a).compare(plat::ToQString(b), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<TBrowserControl> MakeWebEngineControl([[maybe_unused]] QWidget* panel) {
#ifdef VANTREL_WEBENGINE
    // Run as root, the engine ends the whole program at its first page unless its
    // sandbox was switched off; the text view is the safe choice then.
    const bool sandboxOff = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
                            qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
    if (::geteuid() == 0 && !sandboxOff) return nullptr;
    return std::make_unique<TWebEngineControl>(panel);
#else
    // Null makes the TBrowser constructor go on to its older factory.
    return nullptr;
#endif
}

std::unique_ptr<TBrowserControl> MakeTextBrowserControl(QWidget* panel) {
    return std::make_unique<TTextBrowserControl>(panel);
}

namespace {

// Turns a missing factory or a standard exception into null, so the constructor treats a view that
// could not be made like one that does not exist.
std::unique_ptr<TBrowserControl> TryMake(const TBrowserFactory& make, QWidget* panel) {
    if (!make) return nullptr;
    try {
        return make(panel);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

TBrowser::TBrowser(QWidget* panel, TBrowserFactory newer, TBrowserFactory older) : panel_(panel) {
    NewControl = TryMake(newer, panel);
    // The older factory runs only when the newer one gave nothing, so at most one of the two
    // pointers is ever set here.
    if (!NewControl) OldControl = TryMake(older, panel);
    if (TBrowserControl* c = Control()) {
        HasControl = true;
        bind(*c);
        // Fills the panel.
        if (QWidget* w = c->Widget(); w && panel) {
            QLayout* layout = panel->layout();
            if (!layout) {
                layout = new QVBoxLayout(panel);
                layout->setContentsMargins(0, 0, 0, 0);
            }
            layout->addWidget(w);
        }
    }
    UseBrowser = true;
}

// Members are destroyed in reverse order of declaration, so context_ goes before the view. That
// cuts the button connections and clears the guard a pending Search holds while the view is still
// there.
TBrowser::~TBrowser() = default;

// The handlers capture this and stay in the view, which this object owns.
void TBrowser::bind(TBrowserControl& c) {
    c.OnCommandStateChange = [this](int command, bool enabled) {
        if (command == TBrowserControl::CommandForward && ForwardButton) ForwardButton->setEnabled(enabled);
        if (command == TBrowserControl::CommandBack && BackButton) BackButton->setEnabled(enabled);
    };
    c.OnNavigateComplete = [this](const std::string& address) {
        if (AddressBox) AddressBox->setEditText(plat::ToQString(address));
        setPanel(0, {});
        // A search result tells of the page searched, not of the one now shown.
        if (panels_[1] && !searchResult_.isEmpty() && panels_[1]->text() == searchResult_) setPanel(1, {});
        searchResult_.clear();
    };
    c.OnProgressChange = [this](int progress, int maximum) {
        // A maximum of 0 means there is no progress to show; it clears the panel and keeps the
        // division below from dividing by zero.
        if (maximum == 0) {
            setPanel(0, {});
            return;
        }
        // The 64-bit product keeps large counts from overflowing: 30,000,000 * 100 is already too
        // big for a 32-bit int. The division drops the fraction, so 1 of 3 shows as 33%.
        const std::int64_t percent = std::int64_t(progress) * 100 / maximum;
        setPanel(0, QString::number(percent) + "%");
    };
    c.OnStatusTextChange = [this](const std::string& text) { setPanel(1, plat::ToQString(text)); };
    c.OnBeforeNavigate = [this](const std::string& address) {
        if (OnBeforeNavigate) OnBeforeNavigate(*this, address);
    };
    c.OnCannotShow = [this](const std::string& address) {
        // With the view in use and ShellFallback off, a link the view refuses does nothing.
        if (ShellFallback || !UseBrowser) openInShell(address);
    };
}

void TBrowser::bindButton(QAbstractButton* b, void (TBrowser::*op)()) {
    if (!b) return;
    // context_ is the receiver, so the connection ends with this browser even if the button lives
    // on. Each call adds a connection and removes none: setting the same button twice would run
    // the operation twice per click.
    QObject::connect(b, &QAbstractButton::clicked, &context_, [this, op] { (this->*op)(); });
}

void TBrowser::SetBackButton(QAbstractButton* b) {
    BackButton = b;
    bindButton(b, &TBrowser::GoBack);
}

void TBrowser::SetForwardButton(QAbstractButton* b) {
    ForwardButton = b;
    bindButton(b, &TBrowser::GoForward);
}

void TBrowser::SetHomeButton(QAbstractButton* b) {
    HomeButton = b;
    bindButton(b, &TBrowser::GoHome);
}

void TBrowser::SetRefreshButton(QAbstractButton* b) {
    RefreshButton = b;
    bindButton(b, &TBrowser::Refresh);
}

void TBrowser::SetSearchButton(QAbstractButton* b) {
    SearchButton = b;
    bindButton(b, &TBrowser::Search);
}

void TBrowser::SetStopButton(QAbstractButton* b) {
    StopButton = b;
    bindButton(b, &TBrowser::Stop);
}

void TBrowser::SetPrintButton(QAbstractButton* b) {
    PrintButton = b;
    bindButton(b, &TBrowser::Print);
    // The view is settled in the constructor, so this state needs no later update.
    if (b) b->setEnabled(NewControl != nullptr);
}

void TBrowser::SetAddressBox(TReturnComboBox* box) {
    AddressBox = box;
    if (!box) return;
    box->OnReturn = [this] { NavigateToAddressBox(); };
    box->OnItemSelected = [this] { NavigateToAddressBox(); };
}

void TBrowser::SetStatusBar(QStatusBar* bar) {
    StatusBar = bar;
    if (!bar) return;
    for (int i = 0; i < 2; ++i) {
        const QString name = QString("Panel%1").arg(i);
        // A label already in the bar under this name is reused, so attaching the same bar again
        // adds no second pair.
        panels_[i] = bar->findChild<QLabel*>(name);
        if (!panels_[i]) {
            // Panel 1 shows what pages say (the address under the pointer).
            panels_[i] = PlainLabel(new QLabel(bar));
            panels_[i]->setObjectName(name);
            if (i == 0) panels_[i]->setMinimumWidth(50);
            // The index doubles as the stretch factor: panel 0 keeps its own width and panel 1
            // takes the spare room.
            bar->addWidget(panels_[i], i);
        }
    }
}

QString TBrowser::PanelText(int panel) const {
    if (panel < 0 || panel > 1 || !panels_[panel]) return {};
    return panels_[panel]->text();
}

// Does no range check, unlike PanelText: panel must be 0 or 1. Without a status bar the text is
// dropped.
void TBrowser::setPanel(int panel, const QString& text) {
    if (panels_[panel]) panels_[panel]->setText(text);
}

// An address the view takes is also reported through OnNavigate and put into the history; one sent
// to the desktop is neither. If neither way is open, the call does nothing.
void TBrowser::Navigate(const std::string& address) {
    TBrowserControl* c = Control();
    if (c && UseBrowser && c->CanShow(address)) {
        c->Navigate(address);
        if (OnNavigate) OnNavigate(*this, 0);
        AddToHistory(address);
    } else if (ShellFallback || !UseBrowser) {
        openInShell(address);
    }
}

void TBrowser::openInShell(const std::string& address) {
    const int result = ShellOpen(address);
    if (result < 32)
        plat::MessageDlg("Error running browser (" + std::to_string(result) + ")", plat::mtError, plat::mbOK,
                         ErrorHelpContext);
}

void TBrowser::NavigateToAddressBox() {
    if (AddressBox) Navigate(plat::FromQString(AddressBox->currentText()));
}

void TBrowser::GoBack() {
    if (TBrowserControl* c = Control()) c->GoBack();
}

void TBrowser::GoForward() {
    if (TBrowserControl* c = Control()) c->GoForward();
}

void TBrowser::GoHome() {
    TBrowserControl* c = Control();
    if (!c) return;
    // Root goes through Navigate and so enters the history and may fall back to the desktop. The
    // view's own home does neither.
    if (HomeToRoot)
        Navigate(Root);
    else
        c->GoHome();
}

void TBrowser::Refresh() {
    if (TBrowserControl* c = Control()) c->Refresh();
}

void TBrowser::Search() {
    TBrowserControl* c = Control();
    if (!c) return;
    // The pages are local copies: the search looks in the page shown.
    std::string text = lastSearch_;
    // Cancelling or entering nothing leaves lastSearch_ alone, so the next Search offers the
    // earlier text again.
    if (!plat::InputQuery("Search", "Find in this page:", text) || text.empty()) return;
    lastSearch_ = text;
    QPointer<QLabel> status = panels_[1];
    QPointer<QObject> alive = &context_;  // gone with this browser
    c->Search(text, [this, alive, status, wanted = plat::ToQString(text)](int found) {
        // The view may answer late, when the browser or the label is gone. This test must come
        // before any use of a member, since this would then dangle.
        if (!alive || !status) return;
        // Kept as well as shown, so that OnNavigateComplete can recognise its own text, such as
        // "news": 3 found, and leave a page's status text in place.
        searchResult_ = found ? QString("\"%1\": %2 found").arg(wanted).arg(found)
                              : QString("\"%1\" not found").arg(wanted);
        status->setText(searchResult_);
    });
}

void TBrowser::Stop() {
    if (TBrowserControl* c = Control()) c->Stop();
}

void TBrowser::Print() {
    if (NewControl) NewControl->Print();
}

void TBrowser::AddToHistory(const std::string& address) {
    if (!AddressBox) return;
    const QString text = AddressBox->currentText();
    // Counts down because removeItem shifts the later entries: after item 3 is removed, items 2 to
    // 0 keep their places. Removing every match before inserting at the top keeps the list newest
    // first without duplicates.
    for (int i = AddressBox->count() - 1; i >= 0; --i)
        if (SameHistoryAddress(plat::FromQString(AddressBox->itemText(i)), address))
            AddressBox->removeItem(i);
    AddressBox->insertItem(0, plat::ToQString(address));
    // Changing the list must not change what the box shows.
    AddressBox->setEditText(text);
}

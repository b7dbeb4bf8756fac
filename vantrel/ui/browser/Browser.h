#pragma once
// TBrowser: the browser page of the main window. It puts an HTML view into a panel and
// ties it to the page's tool buttons, its address box and its status bar, so that the user
// can read downloaded sites inside the program. It prefers the newer view, falls back to
// the older one, and when neither exists (or "Usebrowser" is off) opens addresses with the
// desktop's default handler.
//
// Window thread only. Made once, when the main window is first shown; which view exists is
// settled then and never changes.
#include "vantrel/ui/browser/BrowserControl.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QLabel;
class QStatusBar;
class QWidget;
class TReturnComboBox;

// Opens target with the shell's "open" verb; the shell's result number: above 32 when it
// started, 2 for a local file that does not exist, 31 when nothing could open it.
int ShellOpen(const std::string& target);

// Whether two addresses are one history entry: web addresses compare without regard to
// letter case, local files exactly (they are different files on this system).
bool SameHistoryAddress(const std::string& a, const std::string& b);

// The newer view, the default first form: the web engine view when built with it, else
// none.
std::unique_ptr<TBrowserControl> MakeWebEngineControl(QWidget* panel);
// The older view, the default second form.
std::unique_ptr<TBrowserControl> MakeTextBrowserControl(QWidget* panel);

class TBrowser {
  public:
    // Tries newer, then older (a factory that is empty, returns null or raises gives no
    // view). The default: the web engine view when built with it, the text view as the
    // older one.
    explicit TBrowser(QWidget* panel, TBrowserFactory newer = MakeWebEngineControl,
                      TBrowserFactory older = MakeTextBrowserControl);
    ~TBrowser();
    TBrowser(const TBrowser&) = delete;
    TBrowser& operator=(const TBrowser&) = delete;

    static constexpr int ErrorHelpContext = 10000;

    std::unique_ptr<TBrowserControl> NewControl;
    std::unique_ptr<TBrowserControl> OldControl;
    std::function<void(TBrowser& sender, int)> OnNavigate;  // after every address handed to a view
    QAbstractButton* ForwardButton = nullptr;
    QAbstractButton* BackButton = nullptr;
    TReturnComboBox* AddressBox = nullptr;
    QAbstractButton* StopButton = nullptr;
    QAbstractButton* RefreshButton = nullptr;
    QAbstractButton* HomeButton = nullptr;
    QAbstractButton* SearchButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QAbstractButton* PrintButton = nullptr;
    std::string Root;         // the page Home opens when HomeToRoot is on
    bool HomeToRoot = false;  // the setting "HomeToRoot"
    bool UseBrowser = true;   // the setting "Usebrowser"
    bool ShellFallback = false;
    std::function<void(TBrowser& sender, const std::string& address)> OnBeforeNavigate;  // cannot cancel
    bool HasControl = false;

    void SetBackButton(QAbstractButton* b);
    void SetForwardButton(QAbstractButton* b);
    void SetHomeButton(QAbstractButton* b);
    void SetRefreshButton(QAbstractButton* b);
    void SetSearchButton(QAbstractButton* b);
    void SetStopButton(QAbstractButton* b);
    // Enabled only with the newer view.
    void SetPrintButton(QAbstractButton* b);
    // Enter and a choice from the list both navigate to the box's text.
    void SetAddressBox(TReturnComboBox* box);
    // Adds the two panels, progress ("Panel0") and status text ("Panel1").
    void SetStatusBar(QStatusBar* bar);
    void SetOnNavigate(std::function<void(TBrowser&, int)> handler) { OnNavigate = std::move(handler); }

    void Navigate(const std::string& address);
    void NavigateToAddressBox();
    void GoBack();
    void GoForward();
    void GoHome();
    void Refresh();
    // Asks for a text and finds it in the shown page; status panel 1 tells how often.
    void Search();
    void Stop();
    void Print();
    void AddToHistory(const std::string& address);

    // The view in use: the newer one when it exists.
    TBrowserControl* Control() const { return NewControl ? NewControl.get() : OldControl.get(); }
    // A status panel's text (empty without a status bar).
    QString PanelText(int panel) const;

  private:
    void bind(TBrowserControl& c);
    void bindButton(QAbstractButton* b, void (TBrowser::*op)());
    void openInShell(const std::string& address);
    void setPanel(int panel, const QString& text);

    QWidget* panel_;
    QObject context_;  // the connections to buttons and box end with the browser
    QLabel* panels_[2] = {nullptr, nullptr};
    std::string lastSearch_;  // offered again by the next Search
    QString searchResult_;    // the search result in status panel 1 until the next page
};

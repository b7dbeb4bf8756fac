#pragma once
// The embedded HTML view of the browser page, behind one interface with three forms:
// TWebEngineControl, the newer control (QWebEngineView, only when built with Qt
// WebEngine: VANTREL_WEBENGINE), TTextBrowserControl, the older control (QTextBrowser),
// and TNullBrowserControl, which shows nothing and lets tests drive the events.
//
// The pages shown are downloaded copies, so untrusted: neither real form runs scripts,
// loads plugins or fetches from the network; a page's links and resources reach local
// files only, and any other address is handed back to the owner (which opens it with the
// desktop's browser).
//
// Window thread only.
#include <QPointer>
#include <QTextBrowser>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
#ifdef VANTREL_WEBENGINE
class QPrinter;
class QWebEngineProfile;
class QWebEngineView;
#endif

class TBrowserControl {
  public:
    virtual ~TBrowserControl() = default;

    // The view's widget (null for a form without one).
    virtual QWidget* Widget() = 0;
    // Whether this is the newer control (only it can print).
    virtual bool IsNewer() const = 0;
    // Whether the view can show the address itself.
    virtual bool CanShow(const std::string& address) const = 0;

    virtual void Navigate(const std::string& address) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void GoHome() = 0;
    virtual void Refresh() = 0;
    // Finds text in the shown page: selects its next occurrence (from the top again after
    // the last) and tells done, maybe later, how often the page holds it.
    virtual void Search(const std::string& text, std::function<void(int found)> done) = 0;
    virtual void Stop() = 0;
    virtual void Print() = 0;

    // Command numbers of OnCommandStateChange.
    enum : int { CommandForward = 1, CommandBack = 2 };

    // Events, bound by the owner.
    std::function<void(int command, bool enabled)> OnCommandStateChange;
    std::function<void(const std::string& address)> OnNavigateComplete;
    std::function<void(const std::string& text)> OnStatusTextChange;
    std::function<void(int progress, int maximum)> OnProgressChange;
    std::function<void(const std::string& address)> OnBeforeNavigate;
    // A link the view cannot show (another scheme than a local file).
    std::function<void(const std::string& address)> OnCannotShow;
};

// Makes a form of the control on panel, or raises when it cannot be made.
using TBrowserFactory = std::function<std::unique_ptr<TBrowserControl>(QWidget* panel)>;

// Whether an address names a local file: a "file:" address or an absolute local path.
bool IsLocalAddress(const std::string& address);

class TTextBrowserControl : public TBrowserControl {
  public:
    explicit TTextBrowserControl(QWidget* panel);
    ~TTextBrowserControl() override;

    QWidget* Widget() override;
    bool IsNewer() const override { return false; }
    bool CanShow(const std::string& address) const override { return IsLocalAddress(address); }
    void Navigate(const std::string& address) override;
    void GoBack() override;
    void GoForward() override;
    void GoHome() override;
    void Refresh() override;
    void Search(const std::string& text, std::function<void(int found)> done) override;
    void Stop() override {}   // loads are synchronous
    void Print() override {}  // only the newer control prints

    QTextBrowser* View() const { return view_; }

  private:
    class SafeView;
    QPointer<QTextBrowser> view_;  // owned by the panel as well; gone with it
};

#ifdef VANTREL_WEBENGINE
// The newer control: a full web engine, locked down for untrusted local pages (no
// scripts, plugins, window opening or storage on disk; every request that is not for a
// local file is refused before it leaves the process).
class TWebEngineControl : public TBrowserControl {
  public:
    explicit TWebEngineControl(QWidget* panel);
    ~TWebEngineControl() override;

    QWidget* Widget() override;
    bool IsNewer() const override { return true; }
    bool CanShow(const std::string& address) const override { return IsLocalAddress(address); }
    void Navigate(const std::string& address) override;
    void GoBack() override;
    void GoForward() override;
    void GoHome() override;
    void Refresh() override;
    void Search(const std::string& text, std::function<void(int found)> done) override;
    void Stop() override;
    // Asks for a printer (a window-modal dialog that does not block) and prints the page.
    void Print() override;

    QWebEngineView* View() const;

  private:
    class LocalOnly;
    class SafePage;
    void tellCommands();

    // Declared so that the view goes first, then the profile, then what the profile uses.
    std::unique_ptr<LocalOnly> interceptor_;
    std::unique_ptr<QWebEngineProfile> profile_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<QWebEngineView> view_;  // owned by the panel as well; gone with it
};
#endif

// Shows nothing; records what it was asked and lets a test fire the events.
class TNullBrowserControl : public TBrowserControl {
  public:
    explicit TNullBrowserControl(bool newer = true) : newer_(newer) {}

    QWidget* Widget() override { return nullptr; }
    bool IsNewer() const override { return newer_; }
    bool CanShow(const std::string&) const override { return true; }
    void Navigate(const std::string& address) override { Calls.push_back("Navigate " + address); }
    void GoBack() override { Calls.push_back("GoBack"); }
    void GoForward() override { Calls.push_back("GoForward"); }
    void GoHome() override { Calls.push_back("GoHome"); }
    void Refresh() override { Calls.push_back("Refresh"); }
    void Search(const std::string& text, std::function<void(int found)> done) override {
        Calls.push_back("Search " + text);
        if (done) done(0);
    }
    void Stop() override { Calls.push_back("Stop"); }
    void Print() override { Calls.push_back("Print"); }

    std::vector<std::string> Calls;

  private:
    bool newer_;
};

#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/app/CredentialsDlg.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/ProductInfo.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "oskavel/ui/app/AboutDlg.h"
#include "oskavel/ui/app/DisclaimerDlg.h"
#include "oskavel/ui/app/NewVersion.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/filters/FilterDialogs.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/frame/SplashWnd.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "platform/core/Registry.h"
#include "platform/sys/OneInstance.h"
#include "platform/ui/core/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

COskavelApp* g_app = nullptr;
ModalRunner g_modalRunner;

bool equalsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

struct HelpRow {
    unsigned id;
    int context;
};
constexpr HelpRow kHelpMap[] = {
    {151, 1}, {153, 2}, {105, 3}, {106, 4}, {219, 5}, {113, 6}, {32829, 7}, {176, 8},   {177, 8},
    {178, 8}, {179, 8}, {180, 8}, {181, 8}, {182, 8}, {183, 8}, {57601, 9}, {32805, 9}, {209, 10},
};

}  // namespace

// ---- command line ----

void COskavelCommandLineInfo::ParseCommandLine(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool last = i + 1 == args.size();
        if (a.size() > 1 && a[0] == '-') {
            ParseParam(a.substr(1), true, last);
        } else if (a == "/q" || equalsNoCase(a, "/logurls")) {
            ParseParam(a.substr(1), true, last);
        } else {
            ParseParam(a, false, last);
        }
    }
}

void COskavelCommandLineInfo::ParseParam(const std::string& param, bool isFlag, bool) {
    if (isFlag) {
        if (equalsNoCase(param, "logurls"))
            m_logUrls = true;
        else if (param == "q")
            m_commandLineMode = true;
        else if (equalsNoCase(param, "nologo"))
            m_bShowSplash = false;
        // Other switches (embedding, automation, printing, DDE) have no meaning here.
        return;
    }
    if (m_strFileName.empty()) {
        m_strFileName = param;
        m_nShellCommand = FileOpen;
    }
}

// ---- first start of a version ----

FirstRunPlan PlanFirstRun(double version, std::uint32_t shown) {
    FirstRunPlan plan;
    // 9.3 * 100 is 929.999...: rounded, not cut.
    const auto v = static_cast<std::uint32_t>(std::lround(std::max(0.0, version) * 100));
    // Both numbers are compared as signed 16-bit values, as older versions stored them: a
    // value whose low 16 bits are 0 counts as never shown.
    const auto low16 = [](std::uint32_t x) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(x));
    };
    const int e = low16(shown);
    plan.wipeSettings = e != 0 && e < 700;
    plan.showDialogs = e < low16(v);
    plan.shownValue = v;
    return plan;
}

// ---- help ----

int HelpContextFor(unsigned id) {
    for (const HelpRow& row : kHelpMap)
        if (row.id == id) return row.context;
    return 0;
}

namespace {

constexpr const char* kHelpIdProperty = "helpId";

void askHelp(std::uint32_t data, unsigned command) {
    if (COskavelApp* app = TheApp())
        app->WinHelp(data, command);
    else
        plat::ShowHelp(command == kHelpContext ? HelpContextFor(data & 0xFFFF) : 0);
}

// F1 before any widget sees it.
class CHelpKey : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        // The key is seen once, at the widget it is sent to.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        HelpForKeyboard(widget);
        return true;
    }
};

}  // namespace

void SetHelpId(QWidget* widget, unsigned id) {
    if (widget) widget->setProperty(kHelpIdProperty, id);
}

void ContextHelp(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant id = w->property(kHelpIdProperty);
        if (id.isValid()) return askHelp(kHelpBaseResource + id.toUInt(), kHelpContext);
        // A sheet's own buttons belong to the page on show.
        if (auto* tabs = w->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
            tabs && w->isWindow())
            if (QWidget* page = tabs->currentWidget(); page && page->property(kHelpIdProperty).isValid())
                return askHelp(kHelpBaseResource + page->property(kHelpIdProperty).toUInt(), kHelpContext);
    }
    askHelp(0, 0);
}

void HelpForKeyboard(QWidget* target) {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QAction* action = menu->activeAction();
        const QString name = action ? action->objectName() : QString();
        bool ok = false;
        const unsigned id = name.startsWith("cmd") ? name.mid(3).toUInt(&ok) : 0;
        if (ok) return askHelp(kHelpBaseCommand + id, kHelpContext);
        return askHelp(0, 0);
    }
    ContextHelp(target);
}

// ---- modal dialogs ----

int RunModal(QDialog& dialog) {
    if (g_modalRunner) return g_modalRunner(dialog);
    if (!CanAskTheUser()) {
        // Nobody would ever close it: it counts as closed without an answer.
        LogLine("Not shown, no one to answer it: " + dialog.windowTitle().toStdString());
        return QDialog::Rejected;
    }
    return dialog.exec();
}

bool CanAskTheUser() { return g_modalRunner || !plat::Unattended(); }

ModalRunner SetModalRunner(ModalRunner runner) {
    ModalRunner previous = std::move(g_modalRunner);
    g_modalRunner = std::move(runner);
    return previous;
}

// ---- the application ----

COskavelApp* TheApp() { return g_app; }

COskavelApp::COskavelApp(Options options) : m_options(std::move(options)) { g_app = this; }

COskavelApp::~COskavelApp() {
    m_mainFrame.reset();
    if (g_app == this) g_app = nullptr;
}

double COskavelApp::GetProductVersion() {
    // Loaded once; workers read it for their agent text.
    static const double version = [] {
        CVersionInfo info;
        info.Load();
        return ParseProductVersion(info.GetValue("ProductVersion"));
    }();
    return version;
}

std::string COskavelApp::GetVersionText() { return OskavelVersionText(GetProductVersion()); }

bool COskavelApp::InitInstance() {
    // Switches act now, before the single-instance test: a second start's "logurls" opens
    // its URL log even though that start ends at once.
    COskavelCommandLineInfo cmdInfo;
    cmdInfo.ParseCommandLine(m_options.args);
    if (cmdInfo.m_logUrls) GetCrawlEngine().OpenUrlLog();
    if (cmdInfo.m_commandLineMode) {
        LogLine("Command-Line mode activated.", true);
        m_commandLineMode = 1;
    }

    // A later start brings the running one to the front and ends; its argument is not
    // passed on.
    m_instance = std::make_unique<plat::TOneInstance>(m_options.programFolder);
    m_instance->OnInstanceStarted = [this](const std::vector<std::string>&) { ActivateMainWindow(); };
    if (m_instance->Check({"activate"}) != plat::TOneInstance::TOutcome::First) return false;

    m_versionInfo.Load();
    m_placement.Restore(nullptr, false);
    AllocStatusTlsSlot();
    m_statusSlot = true;
    GetCrawlEngine().SetVersionCheck([](CCrawlEngine&, plat::inet::CInternetSession* session,
                                        const std::string& url) { CheckForNewVersion(session, url); });
    GetCrawlEngine().SetCredentialPrompt(AskForCredentials);

    CSplashWnd::EnableSplash(cmdInfo.m_bShowSplash);
    m_helpKey = std::make_unique<CHelpKey>();
    qApp->installEventFilter(m_helpKey.get());
    InstallFilterDialogs();
    RunFirstRunDialogs();

    const std::string logFile = ReadGeneralString("Log File");
    if (!logFile.empty()) OpenLogFile(logFile);

    // The document: a new untitled one that loads the settings.
    m_mainFrame = std::make_unique<CMainFrame>(std::make_unique<COskavelDocAdapter>());
    m_mainFrame->m_commandLineMode = m_commandLineMode != 0;
    m_mainFrame->OnQuit = [this](int exitCode) {
        m_exitCode = exitCode;
        // The quit is posted: the frame finishes its own handling first.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
    if (cmdInfo.m_nShellCommand == COskavelCommandLineInfo::FileOpen) OpenDocumentFile(cmdInfo.m_strFileName);

    // A maximised saved placement wins over how the program was started.
    if (m_placement.valid && m_placement.placement.showCmd == kShowMaximized)
        m_mainFrame->showMaximized();
    else
        m_mainFrame->showNormal();
    m_mainFrame->update();

    if (cmdInfo.m_nShellCommand == COskavelCommandLineInfo::FileOpen) {
        m_mainFrame->StartDownload();
        // Nothing to crawl: a command-line run ends here instead of waiting for ever.
        if (m_commandLineMode && !m_mainFrame->IsBusy()) {
            m_exitCode = 1;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
    }
    return true;
}

void COskavelApp::RunFirstRunDialogs() {
    const std::uint32_t shown = ReadGeneralInt("Shown Disclaimer", 0);
    const FirstRunPlan plan = PlanFirstRun(GetProductVersion(), shown);
    if (plan.wipeSettings) plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    // With no screen to show them on the dialogs would wait for ever; they are left,
    // unmarked, for the next start that has one.
    if (!plan.showDialogs || !CanAskTheUser()) return;
    WriteGeneralInt("Shown Disclaimer", plan.shownValue);
    if (GetIeLevel() < 8)
        plat::MessageBox(nullptr, LoadResString(kStrBrowserTooOld), LoadResString(kStrAppTitle), plat::MB_OK);
    CAboutDlg about;
    RunModal(about);
    CDisclaimerDlg disclaimer;
    RunModal(disclaimer);
}

int COskavelApp::ExitInstance() {
    if (m_mainFrame && m_mainFrame->isVisible()) m_mainFrame->close();
    m_mainFrame.reset();
    GetCrawlEngine().SetCredentialPrompt({});
    if (m_statusSlot) FreeStatusTlsSlot();
    m_statusSlot = false;
    CloseLogFile();
    m_instance.reset();
    return m_exitCode;
}

void COskavelApp::ActivateMainWindow() {
    if (!m_mainFrame) return;
    if (m_mainFrame->isMinimized() || m_mainFrame->isHidden()) m_mainFrame->showNormal();
    m_mainFrame->raise();
    m_mainFrame->activateWindow();
    // An open dialog comes back with the window, on top of it: the window manager may have
    // minimised it with the window.
    if (QWidget* popup = QApplication::activeModalWidget(); popup && popup != m_mainFrame.get()) {
        if (popup->isMinimized() || popup->isHidden()) popup->showNormal();
        popup->raise();
        popup->activateWindow();
    }
}

void COskavelApp::SetStatusText(const std::string& text, int pane) {
    if (m_mainFrame) m_mainFrame->SetStatusText(text, pane);
}

void COskavelApp::OnAppAbout() {
    CAboutDlg about(m_mainFrame.get());
    RunModal(about);
}

bool COskavelApp::OpenDocumentFile(const std::string& path) {
    if (!m_mainFrame) return false;
    // A new untitled document first, which reads the settings of "General" again.
    if (!m_mainFrame->NewDocument()) return false;
    m_mainFrame->OpenUrl(path, false);
    return true;
}

void COskavelApp::WinHelp(std::uint32_t data, unsigned command) {
    plat::ShowHelp(command == kHelpContext ? HelpContextFor(data & 0xFFFF) : 0);
}

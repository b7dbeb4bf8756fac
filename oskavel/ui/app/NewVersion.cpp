/*
 * Asks the version server at most once per run for /version.txt and announces a newer number in a
 * dialog. CheckForNewVersion drives it: the stored date becomes an If-Modified-Since header,
 * ParseVersionLine reads the answer, and showOnWindowThread blocks the calling worker while
 * CNewVersionDlg is open. An atomic flag shared by the callers lets the first one through. The
 * date and the last announced version are kept in the general settings, so a later run can skip an
 * unchanged file and a version already told.
 */
#include "oskavel/ui/app/NewVersion.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "oskavel/ui/app/AboutDlg.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/InetError.h"
#include "platform/inet/InetUrl.h"
#include "platform/inet/InternetSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cstdlib>

namespace {

// Set by the first caller with a session, before anything is asked, and cleared by
// ResetNewVersionCheck.
std::atomic<bool> g_checked{false};

// Shows the dialog on the window thread and waits for it; true when the user asked not to
// be told again. Widgets made on a worker crash the toolkit.
bool showOnWindowThread(const std::string& version) {
    auto run = [&version] {
        CNewVersionDlg dlg(version);
        RunModal(dlg);
        return dlg.DoNotNotify();
    };
    QCoreApplication* app = QCoreApplication::instance();
    // Without a widget application there is no dialog, and false leaves later notices switched on.
    if (!app || !qobject_cast<QApplication*>(app)) return false;
    // A blocking queued call to the thread it is made from would deadlock, so the window thread
    // runs the dialog directly.
    if (QThread::currentThread() == app->thread()) return run();
    bool doNotNotify = false;
    // The lambdas hold references to this stack frame; they stay valid because the call returns
    // only after the dialog has closed.
    QMetaObject::invokeMethod(
        app, [&] { doNotNotify = run(); }, Qt::BlockingQueuedConnection);
    return doNotNotify;
}

// "host:8080" gives host and 8080. A port outside 1 to 65535, as in "host:70000", leaves the whole
// text as the host with port 80.
void splitServer(const std::string& text, std::string& host, plat::inet::INTERNET_PORT& port) {
    host = text;
    port = 80;
    const size_t colon = text.rfind(':');
    // A "]" after the last colon means the colon is inside a bracketed IPv6 address: "[::1]" has
    // no port, "[::1]:8080" has one.
    if (colon != std::string::npos && text.find(']', colon) == std::string::npos) {
        const int p = std::atoi(text.c_str() + colon + 1);
        if (p > 0 && p < 65536) {
            host = text.substr(0, colon);
            port = static_cast<plat::inet::INTERNET_PORT>(p);
        }
    }
}

}  // namespace

void ResetNewVersionCheck() { g_checked = false; }

bool ParseVersionLine(const std::string& line, double& version) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    text = text.substr(start);
    // The length is measured after trimming, so blanks around the number don't count towards the
    // limit.
    if (text.empty() || text.size() > kMaxVersionLine) return false;
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    // "9.3" and "10" pass; "1.2.3", ".5" and "5." fail, and version is then left untouched.
    if (dots > 1 || digits == 0 || text.front() == '.' || text.back() == '.') return false;
    version = std::strtod(text.c_str(), nullptr);
    return true;
}

namespace {

// A date written by an older version in the user's locale form ("12/9/2026 10:00:00 AM"),
// local time, as UTC.
bool localeTimeToSystemTime(const std::string& text, plat::inet::SYSTEMTIME& out) {
    const QString t = QString::fromStdString(text).trimmed();
    QDateTime when;
    // The system locale goes first, so a text that both could read, such as 12/9/2026, gets the
    // user's own order of day and month.
    const QLocale locales[] = {QLocale::system(), QLocale(QLocale::English, QLocale::UnitedStates)};
    for (const QLocale& locale : locales) {
        for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat, QLocale::NarrowFormat}) {
            when = locale.toDateTime(t, type);
            if (when.isValid()) break;
        }
        // The break above leaves only the format loop. These explicit forms cover a four-digit
        // year with seconds, which a locale's standard formats may not accept.
        if (!when.isValid())
            for (const char* form : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy"}) {
                when = locale.toDateTime(t, QString::fromLatin1(form));
                if (when.isValid()) break;
            }
        if (when.isValid()) break;
    }
    if (!when.isValid()) return false;
    const QDateTime utc = when.toUTC();
    out = plat::inet::SYSTEMTIME{};
    out.wYear = static_cast<std::uint16_t>(utc.date().year());
    out.wMonth = static_cast<std::uint16_t>(utc.date().month());
    // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME Sunday as 0 to Saturday as 6; the remainder
    // turns 7 into 0 and keeps the rest.
    out.wDayOfWeek = static_cast<std::uint16_t>(utc.date().dayOfWeek() % 7);
    out.wDay = static_cast<std::uint16_t>(utc.date().day());
    out.wHour = static_cast<std::uint16_t>(utc.time().hour());
    out.wMinute = static_cast<std::uint16_t>(utc.time().minute());
    out.wSecond = static_cast<std::uint16_t>(utc.time().second());
    return true;
}

}  // namespace

bool CheckForNewVersion(plat::inet::CInternetSession* session, const std::string& url) {
    (void)url;  // the product's server is not told which site is crawled
    if (!session) return true;
    // The exchange tests and sets in one step, so of several workers arriving together one goes
    // on. It comes before the offline and option tests: a first call that stops there uses up the
    // run's check too.
    if (g_checked.exchange(true)) return true;
    auto& engine = GetCrawlEngine();
    if (session->IsOffline() || !engine.TestOption(OptCheckVersion)) return true;
    SetThreadStatus("Checking for new Oskavel version");

    using namespace plat::inet;
    // The check date is kept as an Internet time text, so reading it back never depends on
    // the locale it was written in.
    std::string checkDate;
    const std::string stored = ReadGeneralString("Last Version Change");
    SYSTEMTIME parsed{};
    if (!stored.empty() &&
        (InternetTimeToSystemTime(stored, parsed) || localeTimeToSystemTime(stored, parsed)))
        checkDate = InternetTimeFromSystemTime(parsed);
    // Kept so that a notice that can't be shown can undo the date taken from the answer below.
    const std::string storedDate = checkDate;

    bool result = false;
    try {
        std::string host;
        INTERNET_PORT port = 80;
        splitServer(ReadGeneralString("Version Server", kDefaultVersionServer), host, port);
        auto connection = session->GetHttpConnection(host, port);
        auto file =
            connection->OpenRequest("GET", "/version.txt", {}, 1, nullptr, nullptr, GetRequestFlags());
        // Lets the server answer 304 without a body when the file is unchanged; with no readable
        // date the request is unconditional.
        if (!checkDate.empty()) file->AddRequestHeaders("If-Modified-Since: " + checkDate + "\r\n");
        DWORD status = 0;
        if (file->SendRequest() && file->QueryInfoStatusCode(status)) {
            if (status == 304) {
                result = true;  // nothing new since the last check
            } else if (status == 200) {
                result = true;
                std::string modified;
                SYSTEMTIME t{};
                // A missing or unreadable Last-Modified leaves the earlier date in place.
                if (file->QueryInfo(HTTP_QUERY_LAST_MODIFIED, modified) &&
                    InternetTimeToSystemTime(modified, t))
                    checkDate = InternetTimeFromSystemTime(t);
                std::string line;
                double version = 0;
                // The two extra characters leave room for a line end after a number of full
                // length.
                if (file->ReadString(line, kMaxVersionLine + 2) && ParseVersionLine(line, version)) {
                    double known = std::strtod(ReadGeneralString("Last New Version").c_str(), nullptr);
                    // An empty or non-numeric setting reads as 0, and the program's own version is
                    // the measure. With 9.4 stored after a notice, 9.4 is not told again but 9.5
                    // is.
                    if (known == 0) known = COskavelApp::GetProductVersion();
                    if (version > known) {
                        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
                        if (!CanAskTheUser()) {
                            // Not now: nothing is marked as told, so the next start that can
                            // show the notice asks the server again and shows it.
                            LogLine(FormatResString(kStrNewVersionCaption, {line}));
                            // With the new date stored, the next request would get 304 and the
                            // notice would be lost.
                            checkDate = storedDate;
                        } else {
                            // Stored before the dialog opens, so the version counts as told even
                            // if the program ends while the dialog is up.
                            WriteGeneralString("Last New Version", line);
                            if (showOnWindowThread(line)) {
                                engine.SetOption(OptCheckVersion, false);
                                WriteGeneralInt("Notify Version", 0);
                            }
                        }
                    }
                }
            }
        }
        file->Close();
        connection->Close();
    } catch (CInternetException* e) {
        // The exception arrives as a pointer, so the handler has to release it through Delete.
        e->Delete();
        // result may already be true from status 200 when reading the rest throws.
        result = false;
    } catch (...) {
        // Nothing thrown here may reach the download that triggered the check; it becomes a logged
        // failure.
        result = false;
    }
    // Also rewrites a date found in locale form as Internet time, and clears one that neither
    // parser could read.
    WriteGeneralString("Last Version Change", checkDate);
    if (!result) LogLine(LoadResString(kStrVersionCheckFailed), true);
    return result;
}

CNewVersionDlg::CNewVersionDlg(const std::string& version, QWidget* parent)
    : QDialog(parent), m_version(version) {
    setObjectName("CNewVersionDlg");
    setWindowTitle(QString::fromStdString(FormatResString(kStrNewVersionCaption, {version})));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        "A newer version of Oskavel is available for download. To find out more, visit the Oskavel home page "
        "by "
        "clicking on the link below.",
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    // The address is escaped because it is placed inside an HTML attribute.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">Oskavel Home Page</a>")
                                .arg(QString::fromStdString(LoadResString(kStrHomePage)).toHtmlEscaped()),
                            this);
    link->setObjectName("1036");
    link->setOpenExternalLinks(true);
    layout->addWidget(link);
    m_check = new QCheckBox("Do &not notify me of future Oskavel updates", this);
    m_check->setObjectName("1037");
    layout->addWidget(m_check);
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("IDOK");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
}

// Both accept() from the button and reject() from Escape pass through here, so DoNotNotify is
// valid once the modal run returns.
void CNewVersionDlg::done(int result) {
    // Every way of closing keeps the box's state.
    m_doNotNotify = m_check->isChecked();
    QDialog::done(result);
}

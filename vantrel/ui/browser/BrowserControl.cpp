#include "vantrel/ui/browser/BrowserControl.h"

#include "platform/core/Text.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#ifdef VANTREL_WEBENGINE
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#endif

bool IsLocalAddress(const std::string& address) {
    if (address.empty()) return false;
    if (address[0] == '/') return true;
    if (address.size() >= 5 && plat::FromQString(plat::ToQString(address.substr(0, 5)).toLower()) == "file:")
        return true;
    // A drive path: a letter, ":" and then nothing or a path delimiter.
    const unsigned char c = static_cast<unsigned char>(address[0]);
    return address.size() >= 2 && std::isalpha(c) && address[1] == ':' &&
           (address.size() == 2 || address[2] == '/' || address[2] == '\\');
}

namespace {

QUrl AddressUrl(const std::string& address) {
    if (!address.empty() && address[0] == '/') return QUrl::fromLocalFile(plat::ToQString(address));
    return QUrl(plat::ToQString(address), QUrl::TolerantMode);
}

// The addresses of the style sheets a page links to, in their order.
QStringList StyleSheetLinks(const QString& html) {
    static const QRegularExpression link(R"(<link\b[^>]*>)", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rel(R"(\brel\s*=\s*["']?\s*stylesheet\b)",
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(R"re(\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re",
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (!rel.match(tag).hasMatch()) continue;
        const QRegularExpressionMatch h = href.match(tag);
        if (!h.hasMatch()) continue;
        for (int i = 1; i <= 3; ++i)
            if (h.capturedStart(i) >= 0) out << h.captured(i);
    }
    return out;
}

}  // namespace

// The view refuses every resource that is not a local file: no page it shows can make it
// reach the network.
class TTextBrowserControl::SafeView : public QTextBrowser {
  public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override {
        const QString scheme = name.scheme().toLower();
        if (!scheme.isEmpty() && scheme != "file") return {};
        QVariant v = QTextBrowser::loadResource(type, name);
        if (type == QTextDocument::HtmlResource) document()->setDefaultStyleSheet(linkedStyles(v, name));
        return v;
    }

  private:
    // The document takes only style sheets linked with type="text/css", which pages mostly
    // leave out: every local style sheet the page links to is taken before it is shown.
    QString linkedStyles(const QVariant& page, const QUrl& pageUrl) {
        const QString html =
            page.userType() == QMetaType::QString ? page.toString() : QString::fromUtf8(page.toByteArray());
        const QUrl base = source().resolved(pageUrl);
        QString css;
        for (const QString& href : StyleSheetLinks(html)) {
            const QUrl url = base.resolved(QUrl(href, QUrl::TolerantMode));
            if (!url.isLocalFile()) continue;
            const QVariant sheet = QTextBrowser::loadResource(QTextDocument::StyleSheetResource, url);
            css += sheet.userType() == QMetaType::QString ? sheet.toString()
                                                          : QString::fromUtf8(sheet.toByteArray());
            css += '\n';
        }
        return css;
    }
};

TTextBrowserControl::TTextBrowserControl(QWidget* panel) {
    view_ = new SafeView(panel);
    view_->setObjectName("BrowserView");
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    if (panel) view_->resize(panel->size());

    QObject::connect(view_, &QTextBrowser::anchorClicked, view_, [this](const QUrl& link) {
        const QUrl target = view_->source().resolved(link);
        const std::string address = plat::FromQString(target.toString());
        if (OnBeforeNavigate) OnBeforeNavigate(address);
        if (target.isLocalFile() || target.scheme().isEmpty())
            view_->setSource(target);
        else if (OnCannotShow)
            OnCannotShow(address);
    });
    QObject::connect(view_, &QTextBrowser::sourceChanged, view_, [this](const QUrl& url) {
        if (OnNavigateComplete) OnNavigateComplete(plat::FromQString(url.toString()));
    });
    QObject::connect(view_, &QTextBrowser::backwardAvailable, view_, [this](bool on) {
        if (OnCommandStateChange) OnCommandStateChange(CommandBack, on);
    });
    QObject::connect(view_, &QTextBrowser::forwardAvailable, view_, [this](bool on) {
        if (OnCommandStateChange) OnCommandStateChange(CommandForward, on);
    });
    QObject::connect(view_, &QTextBrowser::highlighted, view_, [this](const QUrl& url) {
        if (OnStatusTextChange) OnStatusTextChange(plat::FromQString(url.toString()));
    });
}

TTextBrowserControl::~TTextBrowserControl() { delete view_.data(); }

QWidget* TTextBrowserControl::Widget() { return view_; }

void TTextBrowserControl::Navigate(const std::string& address) {
    if (OnBeforeNavigate) OnBeforeNavigate(address);
    view_->setSource(AddressUrl(address));
}

void TTextBrowserControl::GoBack() { view_->backward(); }
void TTextBrowserControl::GoForward() { view_->forward(); }
void TTextBrowserControl::GoHome() { view_->home(); }
void TTextBrowserControl::Refresh() { view_->reload(); }

void TTextBrowserControl::Search(const std::string& text, std::function<void(int found)> done) {
    const QString wanted = QString::fromStdString(text);
    int found = 0;
    if (!wanted.isEmpty())
        for (QTextCursor c = view_->document()->find(wanted); !c.isNull();
             c = view_->document()->find(wanted, c))
            ++found;
    if (found && !view_->find(wanted)) {
        view_->moveCursor(QTextCursor::Start);
        view_->find(wanted);
    }
    if (done) done(found);
}

#ifdef VANTREL_WEBENGINE

namespace {

// What a shown page may load or go to: local files and what the engine makes in-process.
bool LocalUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "file" || scheme == "data" || scheme == "blob" || scheme == "about";
}

}  // namespace

// Refuses every request that is not local before it leaves the process, and local files
// to anything that came from elsewhere.
class TWebEngineControl::LocalOnly : public QWebEngineUrlRequestInterceptor {
  public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl from = info.firstPartyUrl();
        if (!LocalUrl(info.requestUrl()) || (!from.isEmpty() && !LocalUrl(from))) info.block(true);
    }
};

// Tells the owner of each main-frame navigation and hands links it cannot show back.
class TWebEngineControl::SafePage : public QWebEnginePage {
  public:
    SafePage(QWebEngineProfile* profile, TWebEngineControl& owner, QObject* parent)
        : QWebEnginePage(profile, parent), owner_(owner) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        const std::string address = plat::FromQString(url.toString());
        if (!LocalUrl(url)) {
            if (isMainFrame && type == NavigationTypeLinkClicked && owner_.OnCannotShow)
                owner_.OnCannotShow(address);
            return false;
        }
        if (isMainFrame && owner_.OnBeforeNavigate) owner_.OnBeforeNavigate(address);
        return true;
    }
    // A link with a target frame of its own opens here; there are no other windows.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

  private:
    TWebEngineControl& owner_;
};

TWebEngineControl::TWebEngineControl(QWidget* panel)
    : interceptor_(std::make_unique<LocalOnly>()), profile_(std::make_unique<QWebEngineProfile>()) {
    // A profile without a name keeps nothing on disk: no cache, cookies or storage.
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    QWebEngineSettings* s = profile_->settings();
    // Downloaded copies need no scripts to be read, and scripts are what could misuse them.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    // A copy's own pictures and style sheets are files beside it; the interceptor still
    // refuses every request that is not a local file.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

    view_ = new QWebEngineView(panel);
    view_->setObjectName("BrowserView");
    auto* page = new SafePage(profile_.get(), *this, view_);
    view_->setPage(page);
    if (panel) view_->resize(panel->size());

    // A link to a file the engine would save (an archive...) goes to the desktop instead.
    QObject::connect(profile_.get(), &QWebEngineProfile::downloadRequested, view_,
                     [this](QWebEngineDownloadRequest* download) {
                         const std::string address = plat::FromQString(download->url().toString());
                         download->cancel();
                         if (OnCannotShow) OnCannotShow(address);
                     });
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(view_, &QWebEngineView::loadProgress, view_, [this](int progress) {
        if (OnProgressChange) OnProgressChange(progress, 100);
    });
    QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool) {
        tellCommands();
        if (OnNavigateComplete) OnNavigateComplete(plat::FromQString(view_->url().toString()));
    });
    QObject::connect(view_, &QWebEngineView::urlChanged, view_, [this](const QUrl&) { tellCommands(); });
    QObject::connect(page, &QWebEnginePage::linkHovered, view_, [this](const QString& link) {
        if (OnStatusTextChange) OnStatusTextChange(plat::FromQString(link));
    });
}

TWebEngineControl::~TWebEngineControl() {
    // The page must go before its profile.
    delete view_.data();
}

QWidget* TWebEngineControl::Widget() { return view_; }
QWebEngineView* TWebEngineControl::View() const { return view_; }

void TWebEngineControl::tellCommands() {
    if (!OnCommandStateChange) return;
    QWebEngineHistory* h = view_->history();
    OnCommandStateChange(CommandBack, h->canGoBack());
    OnCommandStateChange(CommandForward, h->canGoForward());
}

void TWebEngineControl::Navigate(const std::string& address) { view_->setUrl(AddressUrl(address)); }
void TWebEngineControl::GoBack() { view_->back(); }
void TWebEngineControl::GoForward() { view_->forward(); }
void TWebEngineControl::Refresh() { view_->reload(); }
void TWebEngineControl::Stop() { view_->stop(); }

void TWebEngineControl::Search(const std::string& text, std::function<void(int found)> done) {
    view_->findText(QString::fromStdString(text), {}, [done](const QWebEngineFindTextResult& result) {
        if (done) done(result.numberOfMatches());
    });
}

// Home is the first page of this view's history, as in the older control.
void TWebEngineControl::GoHome() {
    QWebEngineHistory* h = view_->history();
    if (h->count() > 0) h->goToItem(h->itemAt(0));
}

void TWebEngineControl::Print() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    auto* dialog = new QPrintDialog(printer_.get(), view_);
    dialog->setObjectName("PrintDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, view_, [this] { view_->print(printer_.get()); });
    dialog->open();
}

#endif

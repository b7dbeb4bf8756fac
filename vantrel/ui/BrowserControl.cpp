/*
 * Shows local pages in a Qt text browser and passes its navigation events to optional callbacks. A
 * clicked link is resolved against the current page and announced; local or schemeless targets are
 * then loaded, and others are only reported through OnCannotShow. Page loads go through SafeView,
 * which returns nothing for a scheme other than file.
 */
#include "vantrel/ui/BrowserControl.h"

#include "platform/core/Text.h"

#include <QUrl>
#include <QVariant>

bool IsLocalAddress(const std::string& address) {
    if (address.empty()) return false;
    if (address[0] == '/') return true;
    if (address.size() >= 5 && plat::FromQString(plat::ToQString(address.substr(0, 5)).toLower()) == "file:")
        return true;
    // A drive path: a letter, ":" and then nothing or a path delimiter.
    const unsigned char c = static_cast<unsigned char>(address[0]);
    // "C:" and "C:/x" pass, while "a:b" does not, because a delimiter must follow the colon. The
    // unsigned value is needed since isalpha is undefined for negative chars.
    return address.size() >= 2 && std::isalpha(c) && address[1] == ':' &&
           (address.size() == 2 || address[2] == '/' || address[2] == '\\');
}

namespace {

QUrl AddressUrl(const std::string& address) {
    // In a plain path "#", "?" and "%" are part of the file name; parsing it as a URL would give
    // them a special meaning.
    if (!address.empty() && address[0] == '/') return QUrl::fromLocalFile(plat::ToQString(address));
    return QUrl(plat::ToQString(address), QUrl::TolerantMode);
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
        return QTextBrowser::loadResource(type, name);
    }
};

TTextBrowserControl::TTextBrowserControl(QWidget* panel) {
    view_ = new SafeView(panel);
    view_->setObjectName("BrowserView");
    // With this off the view only emits anchorClicked, so the handler below decides what is
    // loaded.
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

// Deleting the view also ends its connections, whose handlers hold this object's pointer.
TTextBrowserControl::~TTextBrowserControl() { delete view_.data(); }

QWidget* TTextBrowserControl::Widget() { return view_; }

// Unlike a clicked link, the address is not resolved against the current page.
void TTextBrowserControl::Navigate(const std::string& address) {
    if (OnBeforeNavigate) OnBeforeNavigate(address);
    view_->setSource(AddressUrl(address));
}

void TTextBrowserControl::GoBack() { view_->backward(); }
void TTextBrowserControl::GoForward() { view_->forward(); }
void TTextBrowserControl::GoHome() { view_->home(); }
void TTextBrowserControl::Refresh() { view_->reload(); }

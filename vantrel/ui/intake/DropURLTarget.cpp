#include "vantrel/ui/intake/DropURLTarget.h"

#include "platform/core/Text.h"
#include "vantrel/ui/intake/UrlShortcut.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

constexpr const char* kMozUrl = "text/x-moz-url";

// "text/x-moz-url": the address and the title on two lines, in UTF-16.
bool ReadMozUrl(const QByteArray& bytes, std::string& url, std::string& title) {
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    const QStringList lines = text.split('\n');
    url = plat::FromQString(lines.value(0).trimmed());
    title = plat::FromQString(lines.value(1).trimmed());
    return !url.empty();
}

}  // namespace

TDropURLTarget::TDropURLTarget(QObject* parent) : QObject(parent) { setObjectName("DragDrop"); }

TDropURLTarget::~TDropURLTarget() { Revoke(); }

void TDropURLTarget::Register(QWidget* window) {
    Revoke();
    window_ = window;
    window->setAcceptDrops(true);
    // Child widgets that take drops of their own (the tree's node moves) get the events
    // first, so the whole application is watched and only this window's events are taken.
    qApp->installEventFilter(this);
}

void TDropURLTarget::Revoke() {
    if (!window_) return;
    qApp->removeEventFilter(this);
    window_->setAcceptDrops(false);
    window_ = nullptr;
}

bool TDropURLTarget::HasURLData(const QMimeData& data) {
    return data.hasFormat(kMozUrl) || data.hasUrls() || data.hasText();
}

bool TDropURLTarget::GetURLData(const QMimeData& data) {
    URL.clear();
    Title.clear();
    if (data.hasFormat(kMozUrl) && ReadMozUrl(data.data(kMozUrl), URL, Title)) {
        // A title read from the link itself.
    } else if (data.hasUrls() && !data.urls().isEmpty()) {
        const QUrl first = data.urls().first();
        if (first.isLocalFile()) {
            const std::string file = plat::FromQString(first.toLocalFile());
            if (!IsShortcutFileName(file) || !ReadURLFile(file, URL)) return false;
            Title = ShortcutTitle(file);
        } else {
            URL = plat::FromQString(first.toString());
        }
    } else if (data.hasText()) {
        URL = plat::FromQString(data.text().trimmed());
    }
    if (!IsAcceptableAddress(URL)) {
        URL.clear();
        Title.clear();
        return false;
    }
    if (Title.empty()) Title = URL;
    return true;
}

bool TDropURLTarget::fromOutside(QObject* source) const {
    // A drag from another program has no source here; one of this program's own widgets
    // is left alone (the tree moves its nodes itself).
    return source == nullptr;
}

bool TDropURLTarget::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!window_ || !widget || (widget != window_ && !window_->isAncestorOf(widget))) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    if (!fromOutside(drop->source())) return false;
    // A node of the site tree is never an address, wherever its drag seems to come from.
    if (drop->mimeData() && drop->mimeData()->hasFormat(TDropURLTarget::kTreeNodeMime)) return false;
    const QPoint point = widget->mapTo(window_, drop->position().toPoint());
    // Copy, move and link are all offered; the proposed one is taken.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    if (!(drop->possibleActions() & actions) || !drop->mimeData() || !HasURLData(*drop->mimeData())) {
        drop->ignore();
        return true;
    }
    if (type == QEvent::DragEnter) {
        ClearData();
        drop->acceptProposedAction();
        if (OnEnter) OnEnter(this, point);
    } else if (type == QEvent::DragMove) {
        drop->acceptProposedAction();
    } else {
        if (!GetURLData(*drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (OnDrop) OnDrop(this, point);
        ClearData();
    }
    return true;
}

/*
 * Turns a path into an index in a shared icon list by way of its MIME type. GetIconIndex takes the
 * last segment of the path, finds the type, and looks its key up in the index map of the wanted
 * size; only a miss builds an icon and adds it to the list. CShellIconCache objects hold no state
 * of their own and merely count themselves as users.
 */
#include "oskavel/ui/controls/ShellIconCache.h"

#include "oskavel/ui/controls/ImageList.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>

#include <map>

namespace {

struct SharedIcons {
    CImageList small{QSize(16, 16)};
    CImageList large{QSize(32, 32)};
    // Type key (MIME name, ":open" for an open folder) to index, per size.
    std::map<QString, int> smallIndex;
    std::map<QString, int> largeIndex;
    int users = 0;
};

SharedIcons& shared() {
    static SharedIcons* icons = new SharedIcons;  // lives until the program ends, like the indexes
    return *icons;
}

// The last segment of path; empty for a folder-like path.
QString fileNameOf(const std::string& path) {
    // "docs/page.html" gives "page.html"; "docs/" gives an empty name, which the callers take as a
    // folder.
    const size_t slash = path.find_last_of("/\\");
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

QIcon typeIcon(const QMimeType& mime, bool folder, bool open) {
    QFileIconProvider provider;
    if (folder) {
        const QIcon closed = provider.icon(QAbstractFileIconProvider::Folder);
        return open ? QIcon::fromTheme("folder-open", closed) : closed;
    }
    // Goes from the type's own theme icon to its generic one, then to the provider's plain file
    // icon, as a theme may lack the first two.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = provider.icon(QAbstractFileIconProvider::File);
    return icon;
}

// What the link objects ask: the shared small list, whether or not a user is alive.
struct SharedSource : CLinkIconSource {
    int GetIconIndex(const std::string& path, bool open) override;
};

}  // namespace

CShellIconCache::CShellIconCache() {
    SharedIcons& s = shared();
    if (s.users++ == 0) {
        static SharedSource* source = new SharedSource;
        // A source set earlier by other code is kept.
        if (!GetLinkIconSource()) SetLinkIconSource(source);
    }
}

CShellIconCache::~CShellIconCache() { --shared().users; }

int CShellIconCache::GetUserCount() { return shared().users; }

CImageList& CShellIconCache::GetImageList(bool small) { return small ? shared().small : shared().large; }

int CShellIconCache::GetIconIndex(const std::string& path, bool open, bool small) {
    SharedIcons& s = shared();
    const QString name = fileNameOf(path);
    const bool folder = name.isEmpty();
    static const QMimeDatabase db;
    const QMimeType mime = folder ? db.mimeTypeForName("inode/directory")
                                  : db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The key is the type, not the extension, so all names of one type share an icon. Only folders
    // have an open variant; for a file, open changes nothing.
    QString key = folder ? QStringLiteral("inode/directory") : mime.name();
    if (folder && open) key += ":open";
    std::map<QString, int>& index = small ? s.smallIndex : s.largeIndex;
    auto it = index.find(key);
    if (it != index.end()) return it->second;
    CImageList& list = small ? s.small : s.large;
    const int added = list.Add(typeIcon(mime, folder, open).pixmap(list.GetImageSize()));
    index.emplace(key, added);
    return added;
}

std::string CShellIconCache::GetTypeName(const std::string& path) const {
    const QString name = fileNameOf(path);
    static const QMimeDatabase db;
    if (name.isEmpty()) return db.mimeTypeForName("inode/directory").comment().toStdString();
    const QMimeType mime = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The default type is what Qt answers when no pattern matches the name, so it means unknown
    // here.
    if (mime.isDefault()) return {};
    return mime.comment().toStdString();
}

int SharedSource::GetIconIndex(const std::string& path, bool open) {
    // Counts as a user only for the length of this call.
    CShellIconCache cache;
    return cache.GetIconIndex(path, open, true);
}

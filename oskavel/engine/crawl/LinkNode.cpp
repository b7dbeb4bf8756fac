#include "oskavel/engine/crawl/LinkNode.h"

#include "oskavel/engine/crawl/LocalNames.h"

#include "oskavel/engine/base/KnownFileTypes.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/filter/RobotsCache.h"
#include "platform/core/Text.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/ui/core/UiServices.h"

#include <QCryptographicHash>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace plat::inet;

std::mutex& linkTreeLock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr const char* kDefaultFileName = CLinkNode::kFolderFileName;

std::int64_t toUnixSeconds(FileTime t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool isHttpAddress(const std::string& url) {
    std::string copy = url, server, object;
    if (!ParseUrl(copy, server, object)) return false;
    const std::string lower = plat::LowerCase(copy.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Scheme, host (any case) and port of an address, for comparing origins.
struct Origin {
    bool secure = false;
    std::string host;
    int port = 0;
    bool valid = false;
};

Origin originOf(const std::string& url) {
    Origin o;
    std::string copy = url, object;
    o.valid = ParseUrl(copy, o.host, object, &o.port);
    o.secure = plat::LowerCase(copy.substr(0, 8)) == "https://";
    plat::LowerCaseInPlace(o.host);
    return o;
}

bool sameOrigin(const Origin& a, const Origin& b) {
    return a.valid && b.valid && a.secure == b.secure && a.port == b.port && a.host == b.host;
}

// Dots that percent-encoding hides still name the folder or its parent once a name is
// decoded somewhere on the way, so "%2e" counts as a dot here.
std::string decodedDots(const std::string& segment) {
    std::string out;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
            (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            out += '.';
            i += 2;
        } else {
            out += segment[i];
        }
    }
    return out;
}

// The relative path below the save folder, one file-system name per segment.
std::string safeRelativePath(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        std::string segment = text.substr(start, slash - start);
        start = slash + 1;
        for (char& c : segment) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f) c = '_';
        }
        const std::string plain = decodedDots(segment);
        if (segment.empty() || plain == ".") continue;
        if (plain == "..") segment = "__";
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// Whether path is a relative path of named segments: none empty, none "." or "..".
bool isPlainRelative(std::string_view path) {
    if (path.empty()) return false;
    for (size_t start = 0; start <= path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = slash + 1;
    }
    return true;
}

// The longest name of one file or folder a copy makes: file systems take 255 bytes, and the
// name of a part kept for resuming (".NAME.partial") and a numbered name need room beside it.
constexpr size_t kMaxLocalName = 200;

// A name too long for the file system becomes a prefix of itself, "~" and a hash of the whole
// name, with its extension kept last: two long names stay apart, and one is always shortened
// the same way.
std::string shortenName(const std::string& name) {
    if (name.size() <= kMaxLocalName) return name;
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha256).toHex();
    std::string extension;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) extension = name.substr(dot);
    const std::string tail = "~" + hash.left(16).toStdString() + extension;
    size_t keep = kMaxLocalName - tail.size();
    // Not in the middle of a character.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + tail;
}

// Each name of a relative path shortened where it is too long.
std::string shortenLongNames(const std::string& relative) {
    std::string out;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        if (start > 0) out += '/';
        out += shortenName(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// The extension of the last name of an object's path (the query left out) when a browser
// knows a file's type by it from disk: style sheets, scripts, pages and pictures. "" otherwise.
std::string typeExtension(const std::string& serverAndObject) {
    static const char* const kTyped[] = {"css", "js",  "mjs",  "html", "htm",  "xhtml", "shtml", "png",
                                         "gif", "jpg", "jpeg", "svg",  "webp", "ico",   "bmp",   "avif"};
    const std::string path = serverAndObject.substr(0, serverAndObject.find('?'));
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) return {};
    const std::string ext = path.substr(dot + 1);
    for (const char* typed : kTyped)
        if (plat::SameTextAscii(ext, typed)) return ext;
    return {};
}

// Whether a path's last name ends in an extension of the content coding that the reply names
// last ("x-gzip" and ".gz", ".tgz"): such a body is the compressed file itself.
bool namedForEncoding(const std::string& path, const std::string& encodings) {
    struct Coding {
        const char* name;
        std::initializer_list<const char*> extensions;
    };
    static const Coding kCodings[] = {
        {"gzip", {"gz", "tgz", "gzip"}},
        {"x-gzip", {"gz", "tgz", "gzip"}},
        {"compress", {"z", "taz"}},
        {"x-compress", {"z", "taz"}},
        {"bzip2", {"bz2", "tbz", "tbz2"}},
        {"x-bzip2", {"bz2", "tbz", "tbz2"}},
        {"xz", {"xz", "txz"}},
        {"x-xz", {"xz", "txz"}},
        {"br", {"br"}},
        {"zstd", {"zst"}},
        {"deflate", {"zz"}},
    };
    const size_t comma = encodings.rfind(',');
    const std::string last =
        plat::TrimBlanks(comma == std::string::npos ? encodings : encodings.substr(comma + 1));
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    const std::string_view extension = std::string_view(path).substr(dot + 1);
    for (const Coding& coding : kCodings) {
        if (!plat::SameTextAscii(last, coding.name)) continue;
        for (const char* e : coding.extensions)
            if (plat::SameTextAscii(extension, e)) return true;
    }
    return false;
}

std::string blankNonPrintable(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return text;
}

// The robots fetch on the worker's connection.
class CConnectionRobotsSource final : public CRobotsSource {
  public:
    explicit CConnectionRobotsSource(CHttpConnection& connection) : connection_(connection) {}
    int OpenRobotsRequest() override {
        LinkEngine().SetWorkerStatusRes(kStrReadingRobots);
        request_ = connection_.OpenRequest("GET", "/robots.txt", {}, 1, nullptr, nullptr, GetRequestFlags());
        request_->AddRequestHeaders(LinkEngine().GetRequestHeaders());
        DWORD code = 0;
        if (!request_->SendRequest() || !request_->QueryInfoStatusCode(code)) return 0;
        return static_cast<int>(code);
    }
    std::size_t ReadRobotsBody(char* buf, std::size_t size) override {
        return request_ ? request_->Read(buf, static_cast<UINT>(std::min<std::size_t>(size, 1u << 20))) : 0;
    }
    bool StopRequested() const override { return LinkEngine().GetStopState() != 0; }

  private:
    CHttpConnection& connection_;
    std::unique_ptr<CHttpFile> request_;
};

}  // namespace

std::uint32_t GetRequestFlags() {
    std::uint32_t flags = 0x20610400;
    if (!LinkEngine().TestOption(kOptWriteInternetCache)) flags |= INTERNET_FLAG_NO_CACHE_WRITE;
    return flags;
}

// ---- set-up and naming ----

CLinkNode::CLinkNode() { UpdateLabel(); }

CLinkNode::~CLinkNode() {
    closeRequest();
    localFile_.reset();
}

CLinkNode* CLinkNode::parentLink() const {
    CTreeNode* parent = GetParent();
    return parent ? parent->AsLinkNode() : nullptr;
}

// Every server name a crawl meets, once: few servers are named by many objects, and each name
// stays readable, unlocked, for as long as an object may point at it (the process's life).
namespace {
const std::string& ServerNameOf(const std::string& server) {
    static std::mutex lock;
    static std::unordered_set<std::string> names;
    std::lock_guard g(lock);
    return *names.insert(server).first;
}
}  // namespace

CLinkNode* CLinkNode::rootLink() const {
    const CLinkNode* node = this;
    while (CLinkNode* up = node->parentLink()) node = up;
    return const_cast<CLinkNode*>(node);
}

void CLinkNode::setText(std::string CLinkNode::*field, const std::string& value) {
    std::string copy = value;
    std::lock_guard lock(textLock_);
    (this->*field).swap(copy);
}

std::string CLinkNode::text(std::string CLinkNode::*field) const {
    std::shared_lock lock(textLock_);
    return this->*field;
}

bool CLinkNode::Init(const std::string& url, int depth) {
    CLinkEngine& engine = LinkEngine();
    static std::atomic<std::uint64_t> nextClaimId{1};
    // A new object in every respect: a root that is set anew must not keep anything of the
    // address it had (its base, times, type, former names), nor share its file claim.
    closeRequest();
    localFile_.reset();
    claimId_ = nextClaimId.fetch_add(1);
    port_ = 80;
    status_ = kStatusPending;
    bytesRead_ = 0;
    length_ = 0;
    elapsed_ = 0;
    startTick_ = 0;
    serverTime_ = 0;
    localTime_ = 0;
    depth_ = depth;
    serverHops_ = -1;
    retriesLeft_ = engine.GetRetries();
    kind_ = KindUnknown;
    flags_ = kLinkIncluded;
    pending_ = 0;
    readChunk_ = 0;
    resumeFrom_ = 0;
    copyLinks_ = CopyLinks::Known;
    claimed_ = false;
    requeue_ = false;
    linkedByAddress_ = false;
    {
        std::lock_guard lock(textLock_);
        title_.clear();
        info_.clear();
        mime_.clear();
        baseUrl_.clear();
        object_.clear();
        localPath_.clear();
        formerPaths_.clear();
        linkedNames_.clear();
        linkedKnown_.clear();
        aliases_.clear();
        aliasOf_ = nullptr;
        server_.store(nullptr, std::memory_order_release);
        urlAsFound_ = url;
        nameMime_.clear();
        authorization_ = engine.GetPassword();
        ifModifiedSince_ = 0;
        ifModifiedSinceStatus_ = DateStatus::Null;
    }
    const bool ok = SetUrl(url);
    if (!ok) UpdateLabel();
    return ok;
}

bool CLinkNode::SetUrl(const std::string& url) {
    std::string parsed = url, server, object;
    int port = 80;
    const bool ok = ParseUrl(parsed, server, object, &port);
    {
        std::lock_guard lock(textLock_);
        url_ = parsed;
        if (ok) {
            server_.store(&ServerNameOf(server), std::memory_order_release);
            object_ = object;
            nameMime_.clear();
        }
    }
    if (ok) {
        port_ = port;
        MakeLocalPath(server + object);
        UpdateLabel();
    }
    return ok;
}

bool CLinkNode::MakeLocalPath(const std::string& source) {
    CLinkEngine& engine = LinkEngine();
    std::string t = source;
    for (char& c : t) {
        switch (c) {
        case '\\': c = '/'; break;
        case '*':
        case '?':
        case '\'':
        case '"':
        case '<':
        case '>':
        case '|': c = '_'; break;
        default: break;
        }
    }
    ReplaceAll(t, "%20", " ");
    if (engine.TestOption(kOptKeepLayout)) {
        if (!t.empty() && (t.back() == '/' || t.back() == ':')) t += kDefaultFileName;
    } else {
        const size_t slash = t.rfind('/');
        if (slash != std::string::npos) t.erase(0, slash + 1);
        if (t.empty()) t = kDefaultFileName;
    }
    if (t.empty()) return false;
    // "a.css?v=2" saved as "a.css_v=2", or a page "view.php?id=3", is of no type to a browser
    // reading the copy from disk: the name keeps its type's extension last ("a.css_v=2.css").
    // Until the reply tells the type, the address's own extension stands for it.
    const std::string mime = text(&CLinkNode::nameMime_);
    const std::string ext = localnames::TypeExtensionOf(mime, typeExtension(source));
    if (!ext.empty() && (t.size() <= ext.size() || t[t.size() - ext.size() - 1] != '.' ||
                         !plat::SameTextAscii(std::string_view(t).substr(t.size() - ext.size()), ext)))
        t += "." + ext;
    std::string relative = shortenLongNames(safeRelativePath(t));
    std::string folder = engine.GetSaveDirectory();
    if (relative.empty() || folder.empty()) return false;
    // A name that does not read back as this address could be another object's: it carries
    // the address's tag, so that the name is the same whatever the order objects are found in.
    const std::string url = GetUrl();
    std::string root = engine.GetNamingRoot();
    if (root.empty()) root = url;
    std::string plain;
    if (!url.empty() &&
        (!localnames::ReadPlainName(relative, root, engine.TestOption(kOptKeepLayout), plain) ||
         CanonicalUrl(plain) != CanonicalUrl(url.substr(0, url.find('#')))))
        relative = localnames::WithNameTag(relative, localnames::NameTag(url, root));
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += relative;
    // Belt and braces: whatever the rules above let through must still lie below the folder.
    namespace fs = std::filesystem;
    // The save folder is the same for every object of a crawl: its normal form is kept.
    thread_local std::string normalFor, normalFolder;
    if (normalFor != folder || normalFolder.empty()) {
        normalFolder = fs::path(folder).lexically_normal().string();
        normalFor = folder;
    }
    const std::string& base = normalFolder;
    const std::string prefix = base.empty() || base.back() == '/' ? base : base + '/';
    // A name of plain segments below a folder in normal form is in normal form already.
    if (folder != prefix || !isPlainRelative(relative)) {
        const std::string full = fs::path(path).lexically_normal().string();
        if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return false;
    }
    storeLocalPath(engine.ClaimLocalPath(path, claimId_, GetUrl(), !mime.empty()));
    ReadLocalFileTime();
    return true;
}

void CLinkNode::RenewLocalPath() {
    const std::string server = GetServer();
    if (!server.empty()) MakeLocalPath(server + GetObjectPath());
}

void CLinkNode::NameByType() {
    const std::string mime = GetMimeType();
    if (mime.empty() || text(&CLinkNode::nameMime_) == mime) return;
    setText(&CLinkNode::nameMime_, mime);
    const std::string before = GetLocalPath();
    RenewLocalPath();
    if (GetLocalPath() == before) return;
    // The copy of the other name is not this one's.
    localTime_ = 0;
    ReadLocalFileTime();
    LinkEngine().LinkTargetsChanged();
}

void CLinkNode::storeLocalPath(const std::string& path) {
    std::vector<CLinkNode*> aliases;
    {
        std::lock_guard lock(textLock_);
        if (localPath_ == path) return;
        if (!localPath_.empty()) formerPaths_.push_back(localPath_);
        localPath_ = path;
        aliases = aliases_;
    }
    // Objects that were redirected here are saved as this one: they follow it.
    for (CLinkNode* alias : aliases) alias->storeLocalPath(path);
}

void CLinkNode::ReadLocalFileTime() {
    CLinkEngine& engine = LinkEngine();
    if (!engine.TestOption(kOptSave) || localTime_.load() != 0) return;
    FileTime t{};
    if (!GetFileWriteTime(GetLocalPath(), t) || t == FileTime{}) return;
    SetLocalTime(t);
    if (engine.TestOption(kOptResume) && GetKind() != KindHtml) return;
    SetIfModifiedSince(plat::UnixToLocalDateTime(toUnixSeconds(t)));
}

void CLinkNode::AppendIfModifiedSince(std::string& headers) const {
    if (!HasFlag(kLinkLocalCopy) || LinkEngine().TestOption(kOptResume)) return;
    plat::TDateTime date = 0;
    DateStatus status = DateStatus::Null;
    if (GetIfModifiedSince(date, status) && status == DateStatus::Valid)
        ::AppendIfModifiedSince(date, headers);
}

void CLinkNode::SetIfModifiedSince(plat::TDateTime date) {
    std::lock_guard lock(textLock_);
    if (ifModifiedSinceStatus_ != DateStatus::Valid || date > ifModifiedSince_) ifModifiedSince_ = date;
    ifModifiedSinceStatus_ = DateStatus::Valid;
}

bool CLinkNode::GetIfModifiedSince(plat::TDateTime& date, DateStatus& status) const {
    std::shared_lock lock(textLock_);
    date = ifModifiedSince_;
    status = ifModifiedSinceStatus_;
    return status == DateStatus::Valid;
}

bool CLinkNode::GetLastModified(plat::TDateTime& date) const {
    const FileTime t = GetServerTime();
    if (t == FileTime{}) return false;
    date = plat::UnixToLocalDateTime(toUnixSeconds(t));
    return true;
}

void CLinkNode::UpdateLabel() {
    std::string t;
    if (LinkEngine().TestOption(kOptLabelByTitle)) t = GetTitle();
    if (t.empty()) {
        std::shared_lock lock(textLock_);
        t = serverName() + object_;
    }
    if (t.empty()) t = LoadResString(kStrNoUrlLabel);
    setText(&CLinkNode::label_, t);
}

int CLinkNode::RelabelTree() {
    for (CLinkNode* node : subtreeLinks()) node->UpdateLabel();
    std::lock_guard g(linkTreeLock());
    return GetChildCount();
}

void CLinkNode::AdjustPendingCount(bool up) {
    for (CLinkNode* node = this; node; node = node->parentLink()) {
        // The label shows the count as it is when read.
        node->pending_.fetch_add(up ? 1 : -1);
    }
}

int CLinkNode::GetServerHops() {
    const int cached = serverHops_.load();
    if (cached >= 0) return cached;
    // Walked upwards without recursion: a crawl can be thousands of links deep.
    std::vector<CLinkNode*> chain;
    CLinkNode* node = this;
    while (node && node->serverHops_.load() < 0) {
        chain.push_back(node);
        node = node->parentLink();
    }
    int hops = node ? node->serverHops_.load() : 0;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CLinkNode* parent = (*it)->parentLink();
        if (parent && parent->GetServer() != (*it)->GetServer()) ++hops;
        (*it)->serverHops_.store(hops);
    }
    return hops;
}

// ---- filtering ----

void CLinkNode::ApplyFilter() {
    if (HasFlag(kLinkFiltered) || !parentLink()) return;
    std::string reason;
    if (LinkEngine().PassesFilter(*this, reason)) return;
    // Two workers may filter one object at once; only the one that sets the flag counts.
    if (flags_.fetch_or(kLinkFiltered) & kLinkFiltered) return;
    SetInfoText(reason);
    AdjustPendingCount(false);
}

bool CLinkNode::IsDownloadable() const {
    const std::uint32_t f = flags_.load();
    const int s = status_.load();
    return (f & kLinkIncluded) && (s == kStatusPending || s == kStatusReading) && !(f & kLinkFiltered);
}

bool CLinkNode::RefilterPending() {
    for (CLinkNode* node : subtreeLinks()) {
        if (node->GetStatus() != kStatusPending) continue;
        if (node->flags_.fetch_and(~std::uint32_t(kLinkFiltered)) & kLinkFiltered) {
            node->SetInfoText({});
            node->AdjustPendingCount(true);
        }
        node->ApplyFilter();
    }
    return true;
}

void CLinkNode::SetIncluded(bool included) {
    for (CLinkNode* node : subtreeLinks()) {
        if (included)
            node->SetFlags(kLinkIncluded);
        else
            node->ClearFlags(kLinkIncluded);
    }
}

std::vector<CLinkNode*> CLinkNode::subtreeLinks() {
    // Breadth first and without recursion: link trees can be far deeper than the stack. The
    // lock is held only while the child arrays are read; objects leave the tree only on the
    // window thread, so the pointers stay valid after it.
    std::vector<CLinkNode*> nodes{this};
    std::lock_guard g(linkTreeLock());
    for (size_t i = 0; i < nodes.size(); ++i)
        for (CTreeNode* child : nodes[i]->GetChildren())
            if (CLinkNode* link = child->AsLinkNode()) nodes.push_back(link);
    return nodes;
}

bool CLinkNode::ClaimForQueue() { return !claimed_.exchange(true); }
void CLinkNode::ReleaseQueueClaim() { claimed_.store(false); }

// ---- views ----

bool CLinkNode::IsVisible() const {
    return LinkEngine().TestOption(kOptShowFiltered) || !HasFlag(kLinkFiltered);
}

void CLinkNode::GetImages(int& image, int& selectedImage) const {
    CLinkIconSource* icons = GetLinkIconSource();
    if (!icons) {
        image = selectedImage = 0;
        return;
    }
    const std::string plain = GetPlainPath();
    image = icons->GetIconIndex(plain, true);
    selectedImage = icons->GetIconIndex(plain, false);
}

int CLinkNode::GetOverlay() const {
    const std::uint32_t f = flags_.load();
    if (!(f & kLinkIncluded) || (f & (kLinkUnchanged | kLinkFiltered))) return 5;
    switch (status_.load()) {
    case kStatusComplete: return 2;
    case kStatusFailed: return 3;
    default: return 0;
    }
}

bool CLinkNode::OpenInShell(bool local) {
    if (local) {
        const std::string path = GetLocalPath();
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            plat::MessageBox(nullptr, FormatResString(kStrLocalFileMissing, {path}),
                             LoadResString(kStrAppTitle), plat::MB_OK | plat::MB_ICONWARNING);
            return false;
        }
        // A file address, so the shell opens the file and never runs it as a command.
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        return plat::ShellExecute({}, url.toString(QUrl::FullyEncoded).toStdString());
    }
    const std::string url = GetUrl();
    if (!isHttpAddress(url)) return false;
    return plat::ShellExecute({}, url);
}

// ---- texts ----

std::string CLinkNode::GetMimeType() const { return text(&CLinkNode::mime_); }
std::string CLinkNode::GetUrl() const { return text(&CLinkNode::url_); }
std::string CLinkNode::GetServer() const { return serverName(); }

const std::string& CLinkNode::serverName() const {
    static const std::string kNone;
    const std::string* name = server_.load(std::memory_order_acquire);
    return name ? *name : kNone;
}

bool CLinkNode::IsOnRootServerName() const {
    const std::string* own = server_.load(std::memory_order_acquire);
    const std::string* root = rootLink()->server_.load(std::memory_order_acquire);
    // One table entry per spelling: the same entry is the same name.
    if (own == root) return true;
    return plat::SameTextAscii(own ? *own : std::string(), root ? *root : std::string());
}
std::string CLinkNode::GetPlainPath() const {
    std::string object = text(&CLinkNode::object_);
    const size_t cut = object.find_first_of("?#@");
    if (cut != std::string::npos) object.erase(cut);
    return object;
}
std::string CLinkNode::GetRootUrl() const { return rootLink()->GetUrl(); }
std::string CLinkNode::GetRootServer() const { return rootLink()->GetServer(); }
std::string_view CLinkNode::GetReadChunk() const {
    if (readBuffer_.empty()) return {};
    return std::string_view(readBuffer_.data(), std::min(readChunk_.load(), readBuffer_.size()));
}
std::string CLinkNode::GetUrlAsFound() const { return text(&CLinkNode::urlAsFound_); }
std::string CLinkNode::GetLabel() const {
    std::string t = text(&CLinkNode::label_);
    // Counted here, not stored: every new, finished or filtered object changes the counts of
    // all the pages above it, up to the root that every worker reads.
    if (const int n = pending_.load(); n > 0) t += " (" + std::to_string(n) + ")";
    return t;
}
std::string CLinkNode::GetObjectPath() const { return text(&CLinkNode::object_); }
std::string CLinkNode::GetInfoText() const { return text(&CLinkNode::info_); }
void CLinkNode::SetInfoText(const std::string& t) { setText(&CLinkNode::info_, t); }
void CLinkNode::SetMimeType(const std::string& t) { setText(&CLinkNode::mime_, t); }
std::string CLinkNode::GetBaseUrl() const { return text(&CLinkNode::baseUrl_); }
void CLinkNode::SetBaseUrl(const std::string& t) { setText(&CLinkNode::baseUrl_, t); }
std::string CLinkNode::GetLocalPath() const { return text(&CLinkNode::localPath_); }

std::uint32_t CLinkNode::GetLocalPathGeneration(std::string* path) const {
    std::shared_lock lock(textLock_);
    if (path) *path = localPath_;
    return static_cast<std::uint32_t>(formerPaths_.size());
}

std::string CLinkNode::GetFormerLocalPath(std::uint32_t generation) const {
    std::shared_lock lock(textLock_);
    if (generation < formerPaths_.size()) return formerPaths_[generation];
    return generation == formerPaths_.size() ? localPath_ : std::string();
}

void CLinkNode::rememberLinkedName(CLinkNode* child, std::uint32_t generation, bool viaBase,
                                   const std::string& address) {
    std::lock_guard lock(textLock_);
    // A page names one object many times in a row (a picture and its link, a menu repeated).
    if (!linkedNames_.empty()) {
        const LinkedName& last = linkedNames_.back();
        if (last.child == child && last.generation == generation && last.viaBase == viaBase &&
            last.address == address)
            return;
    }
    linkedNames_.push_back({child, generation, viaBase, address});
}

void CLinkNode::compactLinkedNames() {
    std::lock_guard lock(textLock_);
    // Kept for the page's whole life: a name that stands in the page several times is kept
    // once (the first), and the room the list grew into is given back.
    struct Key {
        CLinkNode* child;
        std::uint32_t generation;
        bool viaBase;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.child) ^ (static_cast<size_t>(k.generation) << 1) ^
                   static_cast<size_t>(k.viaBase);
        }
    };
    std::unordered_set<Key, KeyHash> seen;
    seen.reserve(linkedNames_.size());
    auto kept = std::remove_if(linkedNames_.begin(), linkedNames_.end(), [&](const LinkedName& n) {
        return n.address.empty() && !seen.insert({n.child, n.generation, n.viaBase}).second;
    });
    linkedNames_.erase(kept, linkedNames_.end());
    linkedNames_.shrink_to_fit();
}

std::vector<CLinkNode::LinkedName> CLinkNode::linkedNames() const {
    std::shared_lock lock(textLock_);
    return linkedNames_;
}
std::string CLinkNode::GetTitle() const { return text(&CLinkNode::title_); }
void CLinkNode::SetTitle(const std::string& t) { setText(&CLinkNode::title_, t); }
std::string CLinkNode::GetAuthorization() const { return text(&CLinkNode::authorization_); }
void CLinkNode::SetLocalFile(std::unique_ptr<COutputFile> file) { localFile_ = std::move(file); }

// ---- fetching ----

void CLinkNode::closeRequest() {
    if (request_) {
        request_->Close();
        request_.reset();
    }
}

void CLinkNode::closeLocalFile() {
    if (!localFile_) return;
    localFile_->CloseAndStamp(GetServerTime());
    localFile_.reset();
}

bool CLinkNode::Download(CHttpConnection& connection) {
    CLinkEngine& engine = LinkEngine();
    bool result = false;
    keepForResume_ = false;
    ApplyFilter();
    if (!IsDownloadable()) {
        if (!HasFlag(kLinkIncluded)) SetInfoText(LoadResString(kStrRemovedByUser));
    } else {
        {
            std::lock_guard lock(textLock_);
            linkedKnown_.clear();
        }
        try {
            readBuffer_.assign(kReadBufferSize, 0);
            readChunk_ = 0;
            resumeFrom_ = 0;
            linksFound_ = false;
            copyLinks_ = CopyLinks::Known;
            engine.SetWorkerStatus(FormatResString(kStrDownloading, {GetPlainPath()}));
            bool go;
            std::error_code ec;
            const std::string local = GetLocalPath();
            if (engine.TestOption(kOptReadLocalCopy) && engine.TestOption(kOptSave) &&
                localTime_.load() != 0 && !local.empty() && std::filesystem::file_size(local, ec) > 0 &&
                !ec) {
                SetFlags(kLinkLocalCopy | kLinkUnchanged);
                go = true;
            } else {
                go = CheckRobots(connection) && RequestObject(connection);
            }
            bool read = go && ReadObjectBody();
            // A saved copy whose links cannot all be told: the page is asked of the server.
            if (go && !read && copyLinks_ == CopyLinks::Unknown) {
                ClearFlags(kLinkLocalCopy | kLinkUnchanged);
                copyLinks_ = CopyLinks::PassOver;
                go = CheckRobots(connection) && RequestObject(connection);
                read = go && ReadObjectBody();
            }
            if (go) {
                result = read;
                if (result) {
                    SetStatus(kStatusComplete);
                    engine.CountTransfer(LinkTransferCount::Processed);
                    if (GetKind() == KindBinary) engine.CountTransfer(LinkTransferCount::Binary);
                    QueueChildren();
                } else if (engine.GetStopState() == 2 && IsDownloadable()) {
                    // Cut short by the stop, not failed: the resumed crawl reads it again.
                    keepForResume_ = true;
                } else if (linksFound_) {
                    // Read whole but not saved: the page fails, and its links are followed.
                    QueueChildren();
                }
                AdjustPendingCount(false);
            } else if (GetStatus() == kStatusComplete) {
                // Redirected to an object the crawl knows already: that object is this one's copy.
                result = true;
                AdjustPendingCount(false);
            }
        } catch (CInternetException* e) {
            const DWORD error = e->m_dwError;
            std::string message = e->GetErrorMessage();
            e->Delete();
            result = false;
            if (message.size() > 1024) message.resize(1024);
            const ConnectFailure unreachable =
                request_ ? request_->GetConnectFailure() : ConnectFailure::None;
            if (unreachable != ConnectFailure::None) {
                ConnectionFailed(error, message, unreachable == ConnectFailure::Network);
            } else if (error == ERROR_INTERNET_TIMEOUT) {
                if (Retry(kStrTimedOut)) SetStatus(kStatusRequeued);
            } else {
                LogLine(FormatResString(kStrErrorDownloading, {GetUrl(), message}));
                SetInfoText(blankNonPrintable(message));
            }
        } catch (const EBodyTooSlow& slow) {
            result = false;
            const std::string message = "Still arriving after " + std::to_string(slow.seconds) +
                                        " seconds (the \"Max Object Time\" setting, 3600 by default)";
            LogLine(FormatResString(kStrErrorDownloading, {GetUrl(), message}));
            SetInfoText(message);
        } catch (...) {
            result = false;
            LogLine(LoadResString(kStrUnknownError));
        }
        readBuffer_.clear();
        readBuffer_.shrink_to_fit();
        readChunk_ = 0;
        {
            // A body that failed queues none of the links it read.
            std::lock_guard lock(textLock_);
            std::vector<CLinkNode*>().swap(linkedKnown_);
        }
        if (!result && keepForResume_) {
            // Kept for resuming, as it stands: the crawl stops without counting it failed.
            SetStatus(kStatusPending);
        } else if (!result) {
            if (GetStatus() == kStatusRequeued) {
                SetStatus(kStatusPending);
                result = true;
            } else {
                SetStatus(kStatusFailed);
            }
        }
    }
    closeLocalFile();
    closeRequest();
    engine.NotifyViews(kHintObjectChanged, this);
    if (!result && GetStatus() == kStatusFailed) engine.CountTransfer(LinkTransferCount::Failed);
    // Saved pages that link this object follow it when the crawl ends: to its address while
    // the copy has no file of it, back to the file once there is one.
    if (GetStatus() == kStatusFailed || (GetStatus() == kStatusComplete && linkedByAddress_.exchange(false)))
        engine.LinkTargetsChanged();
    // The object is free for the queue again only now, so no second worker reads it while
    // this one still holds its request and file.
    ReleaseQueueClaim();
    if (requeue_.exchange(false)) engine.Enqueue(this);
    return result;
}

void CLinkNode::ConnectionFailed(std::uint32_t error, const std::string& message, bool networkDown) {
    const std::string server = GetServer();
    if (error == ERROR_INTERNET_TIMEOUT)
        LogLine(FormatResString(kStrTimedOutConnecting, {server}));
    else
        LogLine(FormatResString(kStrErrorConnecting, {server, message}));
    SetInfoText(blankNonPrintable(message));
    // One dead server among many fails its objects only; without the root's server, or
    // without a network, nothing more can come, so the crawl stops and resumes later.
    if (!networkDown && !IsOnRootServer()) return;
    keepForResume_ = true;
    LinkEngine().StopCrawl(true);
}

void CLinkNode::FailUnconnected() {
    SetStatus(kStatusFailed);
    LinkEngine().NotifyViews(kHintObjectChanged, this);
    LinkEngine().CountTransfer(LinkTransferCount::Failed);
}

bool CLinkNode::CheckRobots(CHttpConnection& connection) {
    CConnectionRobotsSource source(connection);
    const std::string server = GetServer(), plain = GetPlainPath();
    // The rules name paths as requests spell them: blanks and bytes above 127 escaped.
    const bool allowed =
        IsAllowedByRobots(LinkEngine().GetRobotsCache(), server, plat::inet::RequestSpelling(plain), source);
    if (source.waitStopped) {
        keepForResume_ = true;  // kept for resuming: its server's rules are still unknown
        return false;
    }
    if (allowed) return true;
    LogLine(FormatResString(kStrRobotsDenied, {plain, server}));
    return false;
}

bool CLinkNode::IsOnRootServer() const { return sameOriginAsRoot(); }

bool CLinkNode::sameOriginAsRoot() const {
    return sameOrigin(originOf(GetUrl()), originOf(rootLink()->GetUrlAsFound()));
}

bool CLinkNode::sendRequest() {
    LinkEngine().SetWorkerStatus(FormatResString(kStrRequesting, {GetUrl()}));
    return request_->SendRequest();
}

bool CLinkNode::RequestObject(CHttpConnection& connection) {
    CLinkEngine& engine = LinkEngine();
    std::string headers = engine.GetRequestHeaders();
    const size_t plainHeaders = headers.size();
    AppendIfModifiedSince(headers);
    // "Not modified" answers a condition only; to a plain request it brings nothing to save.
    const bool conditional = headers.size() != plainHeaders;
    CLinkNode* parent = parentLink();
    closeRequest();
    request_ =
        connection.OpenRequest("GET", GetObjectPath(), parent ? parent->GetUrlAsFound() : std::string(), 1,
                               nullptr, nullptr, GetRequestFlags());
    request_->AddRequestHeaders(headers, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    prepareResume();
    // The user's password goes only to the server the crawl started on; the proxy's only to
    // the proxy (the session layer never sends proxy headers to a server directly).
    const std::string password = engine.GetPassword();
    if (!GetAuthorization().empty() && !password.empty() && sameOriginAsRoot())
        request_->AddRequestHeaders(FormatResString(kStrAuthorizationHeader, {password}),
                                    HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    const std::string proxyPassword = engine.GetProxyPassword();
    if (!proxyPassword.empty())
        request_->AddRequestHeaders(FormatResString(kStrProxyAuthorizationHeader, {proxyPassword}),
                                    HTTP_ADDREQ_FLAG_ADD_IF_NEW);

    int resends = 0;
    for (;;) {
        DWORD code = 0;
        if (!sendRequest() || !request_->QueryInfoStatusCode(code)) {
            LogLine(FormatResString(kStrErrorSending, {GetObjectPath()}));
            return false;
        }
        switch (code) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308: return handleRedirect();
        case 304:
            if (!conditional) {
                FormatHttpStatus(code);
                closeRequest();
                return false;
            }
            SetInfoText(LoadResString(kStrFileUnchanged));
            engine.SetWorkerStatusRes(kStrFileUnchanged);
            engine.CountTransfer(LinkTransferCount::Skipped);
            SetFlags(kLinkUnchanged);
            return true;
        case 401:
        case 407:
            if (engine.TestOption(kOptAskCredentials) && resends < kMaxCredentialResends &&
                request_->ErrorDlg(nullptr, ERROR_INTERNET_INCORRECT_PASSWORD,
                                   FLAGS_ERROR_UI_FLAGS_GENERATE_DATA |
                                       FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS) == ERROR_INTERNET_FORCE_RETRY) {
                ++resends;
                continue;
            }
            // Refused (a headless run's prompt, which no one can see, counts so): the object's
            // reason, without a log line.
            SetInfoText(FormatResString(kStrStatus, {HttpStatusText(code) + " - " + GetUrl()}));
            return false;
        case 503:
            SetStatus(Retry(kStrServiceUnavailable) ? kStatusRequeued : kStatusPending);
            closeRequest();
            return false;
        default: break;
        }
        engine.SetWorkerStatusRes(kStrReceivedResponse);
        if (code < 200 || code > 306) {
            FormatHttpStatus(code);
            closeRequest();
            return false;
        }
        const bool continues = code == 206 && resumeFrom_ > 0;
        // Anything but the rest of the saved part is the whole body: it is read afresh.
        if (!continues) resumeFrom_ = 0;
        if (!continues && (code == 203 || code == 206)) LogLine("Partial content returned. Retry...?");
        if (code != 200 && !continues) FormatHttpStatus(code);
        GetRealUrl();
        DetectObjectKind(*request_);
        // No encoding is asked for. A file whose name says it is compressed ("pkg.tar.gz" sent
        // as x-gzip), or anything that is no page, is the file as sent; an encoded page would
        // be saved as no page, its links lost.
        std::string encoding;
        if (request_->QueryInfo(HTTP_QUERY_CONTENT_ENCODING, encoding) &&
            !(encoding = plat::TrimBlanks(encoding)).empty() && !plat::SameTextAscii(encoding, "identity")) {
            if (namedForEncoding(GetPlainPath(), encoding)) {
                SetKind(KindBinary);
            } else if (GetKind() == KindHtml) {
                const std::string message =
                    "The body came encoded (Content-Encoding: " + blankNonPrintable(encoding.substr(0, 64)) +
                    "), which was not asked for - " + GetUrl();
                SetInfoText(message);
                LogLine(message);
                closeRequest();
                return false;
            }
        }
        NameByType();
        std::uint64_t length = 0;
        std::string declared;
        if (request_->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, declared)) {
            // A length that cannot be read cannot tell a whole body from one cut short.
            if (!request_->QueryContentLength(length) || length > std::uint64_t(INT64_MAX)) {
                const std::string message = "Unreadable Content-Length (" +
                                            blankNonPrintable(declared.substr(0, 64)) + ") - " + GetUrl();
                SetInfoText(message);
                LogLine(message);
                closeRequest();
                return false;
            }
        } else {
            length = request_->GetLength();
        }
        SetLength(length);
        SYSTEMTIME modified{};
        if (request_->QueryInfo(HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, modified))
            SetServerTime(FileTime(std::chrono::seconds(SystemTimeToUnix(modified))));
        if (continues && !acceptResume()) return false;
        ApplyFilter();
        return IsDownloadable();
    }
}

void CLinkNode::recordRedirect(const std::string& oldUrl, const std::string& newUrl) {
    LinkEngine().RecordRedirect(oldUrl, newUrl);
}

bool CLinkNode::handleRedirect() {
    std::string location;
    const bool found = request_->QueryInfo(HTTP_QUERY_LOCATION, location);
    closeRequest();
    location = plat::TrimBlanks(location);
    const std::string oldUrl = GetUrl();
    std::string target;
    // A relative Location is relative to the address just requested.
    if (!found || location.empty() || !CombineUrl(oldUrl, location, target) || !isHttpAddress(target)) {
        SetStatus(kStatusFailed);
        SetInfoText("Redirection with no destination.");
        return false;
    }
    SetUrl(target);
    const std::string newUrl = GetUrl();
    recordRedirect(oldUrl, newUrl);
    const std::string message = FormatResString(kStrRedirected, {oldUrl, newUrl});
    SetInfoText(message);
    LogLine(message, true);
    CLinkNode* known = LinkEngine().FindLink(newUrl);
    if (known && known != this) return becomeAliasOf(known, message);
    if (Retry(-1)) {
        SetStatus(kStatusRequeued);
    } else {
        SetStatus(kStatusFailed);
        SetInfoText("too many redirects");
    }
    return false;
}

bool CLinkNode::becomeAliasOf(CLinkNode* known, const std::string& message) {
    // The crawl has that object already: it is read once, into its own file, and this one's
    // links lead there. Reading it here too would put two bodies into one file.
    for (CLinkNode* n = known; n; n = n->aliasOf_.load())
        if (n == this) {
            SetStatus(kStatusFailed);
            SetInfoText("Redirection loop.");
            return false;
        }
    aliasOf_ = known;
    std::string path;
    {
        std::lock_guard lock(known->textLock_);
        path = known->localPath_;
        known->aliases_.push_back(this);
    }
    if (!path.empty()) storeLocalPath(path);
    SetInfoText(message);
    SetStatus(kStatusComplete);
    LinkEngine().LinkTargetsChanged();
    LinkEngine().Enqueue(known);
    return false;
}

namespace {

// An HTTP date (RFC 1123) of a file time.
std::string httpDate(FileTime t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t secs = static_cast<std::time_t>(toUnixSeconds(t));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

void CLinkNode::prepareResume() {
    resumeFrom_ = 0;
    CLinkEngine& engine = LinkEngine();
    const std::string path = GetLocalPath();
    if (!engine.TestOption(kOptSave) || !engine.TestOption(kOptResume) || path.empty()) return;
    const std::string partial = COutputFile::PartialPathFor(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(partial, ec);
    if (ec || size == 0) return;
    FileTime stamp{};
    // The part is stamped with the server's time of its body: only a body of that time goes on.
    if (!GetFileWriteTime(partial, stamp) || stamp == FileTime{}) return;
    resumeFrom_ = size;
    request_->AddRequestHeaders(
        "Range: bytes=" + std::to_string(size) + "-\r\nIf-Range: " + httpDate(stamp) + "\r\n",
        HTTP_ADDREQ_FLAG_ADD_IF_NEW);
}

bool CLinkNode::acceptResume() {
    const std::string partial = COutputFile::PartialPathFor(GetLocalPath());
    std::string range;
    std::uint64_t first = 0, last = 0, total = 0;
    bool ok = request_->QueryInfo(HTTP_QUERY_CONTENT_RANGE, range);
    if (ok) {
        // "bytes FIRST-LAST/TOTAL"
        unsigned long long a = 0, b = 0, c = 0;
        char unit[8] = {};
        int used = 0;
        ok = std::sscanf(range.c_str(), " %7[a-zA-Z] %llu-%llu/%llu%n", unit, &a, &b, &c, &used) == 4 &&
             plat::SameTextAscii(unit, "bytes") && a <= b && b < c;
        first = a;
        last = b;
        total = c;
    }
    FileTime stamp{};
    GetFileWriteTime(partial, stamp);
    const FileTime server = GetServerTime();
    const auto apart = stamp > server ? stamp - server : server - stamp;
    ok = ok && first == resumeFrom_ && last + 1 == total && IsResumableKind() && server != FileTime{} &&
         apart < std::chrono::seconds(2);
    if (!ok) {
        // Not the rest of this part: it is dropped and the whole body asked for again.
        std::remove(partial.c_str());
        resumeFrom_ = 0;
        closeRequest();
        if (Retry(-1)) SetStatus(kStatusRequeued);
        return false;
    }
    SetLength(total);
    // A part that is no movie goes on as the binary body it was read as.
    if (GetKind() == KindFlash) SetKind(KindBinary);
    CSizeText sizes;
    LogLine(
        FormatResString(kStrResumingObject, {GetObjectPath(), sizes.FormatSize(static_cast<double>(first)),
                                             sizes.FormatSize(static_cast<double>(total))}));
    return true;
}

void CLinkNode::GetRealUrl() {
    std::string value;
    if (!request_->QueryInfo(HTTP_QUERY_CONTENT_LOCATION, value)) return;
    value = plat::TrimBlanks(value);
    const std::string current = GetUrl();
    if (value.empty() || value == current) return;
    std::string combined;
    if (!CombineUrl(current, value, combined) || combined == current || !isHttpAddress(combined)) return;
    // Another server cannot name itself the home of this object.
    if (!sameOrigin(originOf(current), originOf(combined))) return;
    SetUrl(combined);
    recordRedirect(current, GetUrl());
}

bool CLinkNode::Retry(int messageId) {
    const int left = retriesLeft_.load();
    if (messageId != -1)
        LogLine(FormatResString(
            kStrRetrying,
            {GetObjectPath(), LoadResString(static_cast<unsigned>(messageId)), std::to_string(left)}));
    if (left <= 0) return false;
    retriesLeft_.fetch_sub(1);
    requeue_ = true;
    return true;
}

std::string CLinkNode::HttpStatusText(unsigned code) {
    switch (code) {
    case 203: return "HTTP_STATUS_PARTIAL";
    case 204: return "HTTP_STATUS_NO_CONTENT";
    case 300: return "HTTP_STATUS_AMBIGUOUS";
    case 400: return "HTTP_STATUS_BAD_REQUEST";
    case 401: return "HTTP_STATUS_DENIED";
    case 402: return "HTTP_STATUS_PAYMENT_REQ";
    case 403: return "HTTP_STATUS_FORBIDDEN";
    case 404: return "HTTP_STATUS_NOT_FOUND";
    case 405: return "HTTP_STATUS_BAD_METHOD";
    case 406: return "HTTP_STATUS_NONE_ACCEPTABLE";
    case 407: return "HTTP_STATUS_PROXY_AUTH_REQ";
    case 408: return "HTTP_STATUS_REQUEST_TIMEOUT";
    case 409: return "HTTP_STATUS_CONFLICT";
    case 410: return "HTTP_STATUS_GONE";
    case 500: return "HTTP_STATUS_SERVER_ERROR";
    case 501: return "HTTP_STATUS_NOT_SUPPORTED";
    case 502: return "HTTP_STATUS_BAD_GATEWAY";
    case 503: return "HTTP_STATUS_SERVICE_UNAVAIL";
    case 504: return "HTTP_STATUS_GATEWAY_TIMEOUT";
    default: break;
    }
    const char* kind = code >= 200 && code <= 299   ? " Success"
                       : code >= 300 && code <= 399 ? " Information"
                       : code >= 400 && code <= 499 ? " Request error"
                       : code >= 500 && code <= 599 ? " Server error"
                                                    : " Unknown";
    return std::string(kind) + ", " + std::to_string(code);
}

void CLinkNode::FormatHttpStatus(unsigned code) {
    const std::string message = FormatResString(kStrStatus, {HttpStatusText(code) + " - " + GetUrl()});
    SetInfoText(message);
    LogLine(message);
}

void CLinkNode::DetectObjectKind(CHttpFile& request) {
    std::string mime;
    if (request.QueryInfo(HTTP_QUERY_CONTENT_TYPE, mime) && !mime.empty())
        AddAndSaveKnownFileType(mime);
    else
        mime = "unknown";
    SetMimeType(mime);
    if (HasFlag(kLinkFlashParam) || mime.empty())
        SniffObjectKind(request);
    else if (mime.find("html") != std::string::npos || mime.find("text") != std::string::npos)
        SetKind(KindHtml);
    else if (!plat::SameTextAscii(mime, "application/octet-stream") &&
             !plat::SameTextAscii(mime, "application/x-shockwave-flash"))
        SetKind(KindBinary);
    else
        SetKind(KindFlash);
}

void CLinkNode::SniffBytes(std::string_view first, ObjectKind& kind, std::string& mime) {
    if (first.size() >= 3 && first[0] == '<' && plat::LowerChar(first[1]) == 'h' &&
        plat::LowerChar(first[2]) == 't') {
        kind = KindHtml;
        mime = "text/html";
    } else if (first.size() >= 3 && (first.substr(0, 3) == "FWS" || first.substr(0, 3) == "CWS")) {
        // A compressed movie is a movie too: the movie reader refuses it rather than the
        // copy keeping it as a file whose links were never looked at.
        kind = KindFlash;
        mime = "application/x-shockwave-flash";
    } else {
        kind = KindBinary;
        mime = "binary";
    }
}

void CLinkNode::SniffObjectKind(CHttpFile& request) {
    char first[3];
    size_t got = 0;
    while (got < sizeof first) {
        const UINT n = request.Read(first + got, static_cast<UINT>(sizeof first - got));
        if (n == 0) break;
        got += n;
    }
    ObjectKind kind;
    std::string mime;
    SniffBytes(std::string_view(first, got), kind, mime);
    SetKind(kind);
    SetMimeType(mime);
    request.Seek(0);
}

void CLinkNode::SniffObjectKind(std::FILE* file) {
    char first[3];
    const size_t got = std::fread(first, 1, sizeof first, file);
    ObjectKind kind;
    std::string mime;
    SniffBytes(std::string_view(first, got), kind, mime);
    SetKind(kind);
    SetMimeType(mime);
    std::fseek(file, 0, SEEK_SET);
}

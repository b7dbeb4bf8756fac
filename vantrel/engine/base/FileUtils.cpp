/*
 * Splits, checks and builds paths and names, creates, renames and deletes files, and walks folders
 * by mask. The Notify functions tell the shell about changes that succeeded, while the OrThrow
 * ones turn a failure into EInOutError. TDirSearchEx is driven by its caller: setters store their
 * value and mark the search as changed, and Next then starts over, reads one folder at a time into
 * FEntries and puts each entry that passes the attribute filter into FEntry.
 */
#include "vantrel/engine/base/FileUtils.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "platform/sys/ShellNotify.h"
#include "vantrel/engine/base/CaseTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using plat::ShellChange;

namespace {

std::string currentFolder() {
    std::string cwd = QDir::currentPath().toStdString();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd;
}

// Slash and backslash pass, so whole paths can be tested. Bytes from 128 up pass as well, which
// keeps UTF-8 names intact.
bool isForbiddenNameChar(unsigned char c) {
    switch (c) {
    case '"':
    case '%':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|': return true;
    default: return c < 32;
    }
}

// "*.*" and "name.*" also match names without a dot, as the folder search of the
// platform these masks come from does; letter case is ignored.
bool maskMatches(const std::string& pattern, const std::string& name) {
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    // For "makefile.*" and "Makefile" the first match fails for want of a dot; the pattern cut to
    // "makefile" then fits.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return fnmatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    return false;
}

}  // namespace

// Longer text is cut at its right end: width 3 turns "7" into "007" and "1234" into "123". A
// negative width counts as 0 and gives an empty text.
std::string ZeroPad(const std::string& text, int width) {
    if (width < 0) width = 0;
    size_t w = static_cast<size_t>(width);
    if (text.size() > w) return text.substr(0, w);
    return std::string(w - text.size(), '0') + text;
}

// The caller starts with pos 0 and goes on until it is -1. "a;b" gives "a" with pos 2, then "b"
// with pos -1. A separator at the end yields one more, empty field, and so does an empty text.
std::string NextField(const std::string& text, char separator, int& pos) {
    if (pos < 0) return {};
    size_t start = std::min(static_cast<size_t>(pos), text.size());
    size_t sep = text.find(separator, start);
    if (sep == std::string::npos) {
        pos = -1;
        return text.substr(start);
    }
    pos = static_cast<int>(sep + 1);
    return text.substr(start, sep - start);
}

// Finds the folder "html" in any letter case. The exact spelling wins; otherwise the smallest name
// in byte order, so "HTML" goes before "Html" whatever order the directory is read in. If none is
// found the lower-case path is returned, though it may not exist.
std::string ProgramHtmlFolder() {
    const std::string base = plat::ProgramFolder("vantrel");
    if (DIR* d = ::opendir(base.c_str())) {
        std::string other;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() != 4) continue;
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            struct stat st;
            // stat follows links, so a link to a folder is accepted.
            if (lower != "html" || ::stat((base + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (name == "html") {
                other = name;
                break;
            }
            if (other.empty() || name < other) other = name;
        }
        ::closedir(d);
        if (!other.empty()) return base + "/" + other + "/";
    }
    return base + "/html/";
}

// Unlisted ids give an empty text. The paths get no slash at the end, unlike that of
// GetTempFolder.
std::string GetSpecialFolderPath(void*, int folderId) {
    QStandardPaths::StandardLocation loc;
    switch (folderId) {
    case 0:
    case 16: loc = QStandardPaths::DesktopLocation; break;
    case 5: loc = QStandardPaths::DocumentsLocation; break;
    case 6: {
        // No favourites folder on this desktop: a folder of our own in the data home.
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return base.isEmpty() ? std::string() : (base + "/favorites").toStdString();
    }
    case 26: loc = QStandardPaths::GenericConfigLocation; break;
    case 28: loc = QStandardPaths::GenericDataLocation; break;
    default: return {};
    }
    return QStandardPaths::writableLocation(loc).toStdString();
}

// Compares the decoded parts rather than the doubles, so a difference too small to change any part
// doesn't count.
bool SameDateTime(double a, double b) {
    int p[7], q[7];
    plat::DecodeDateTime(a, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    plat::DecodeDateTime(b, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
    return std::equal(p, p + 7, q);
}

// Accepts a whole decimal int and nothing else: "12" gives 12, while " 12", "12x" and
// "99999999999" give 0. Callers cannot tell these from a real "0".
int StrToIntOrZero(const std::string& text) {
    if (text.empty()) return 0;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old value would look
    // like an error.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || end == text.c_str() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])) ||
        v < INT_MIN || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}

double ParseStampedDate(const std::string& text) {
    auto part = [&](size_t from, size_t len) {
        // substr throws when it starts beyond the end, so missing parts are read as 0. A text of
        // eight digits thus means midnight of that day.
        return from < text.size() ? StrToIntOrZero(text.substr(from, len)) : 0;
    };
    // Each raises the conversion error for an impossible date or time.
    plat::TDateTime date = plat::EncodeDate(part(0, 4), part(4, 2), part(6, 2));
    plat::TDateTime time = plat::EncodeTime(part(8, 2), part(10, 2), part(12, 2), 0);
    return plat::ComposeDateTime(date, time);
}

void DeleteFileNotify(const std::string& path) {
    if (::unlink(path.c_str()) == 0) plat::ShellNotify(ShellChange::ItemDeleted, path);
}

// As rename does, this replaces an existing file at the target, and it fails between file systems.
void RenameFileOrThrow(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw EInOutError("Cannot rename " + from + " to " + to + ": " + std::strerror(errno), errno);
}

void DeleteFileOrThrow(const std::string& path) {
    // A file that is already gone counts as deleted.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        throw EInOutError("Cannot delete " + path + ": " + std::strerror(errno), errno);
}

void RemoveDirNotify(const std::string& path) {
    // rmdir takes only an empty folder; otherwise nothing happens and no notice is sent.
    if (::rmdir(path.c_str()) == 0) plat::ShellNotify(ShellChange::FolderRemoved, path);
}

// Tries "x.bad", "x.bad1" and so on up to "x.bad999" and uses the first free name. Copy leaves the
// original in place, Move renames it, and any other choice copies first and renames if that fails.
// keptAs is set only on success.
bool KeepFileAside(const std::string& path, TKeepAside how, std::string& keptAs, std::string& err) {
    std::string target;
    for (int n = 0; n < 1000 && target.empty(); ++n) {
        std::string name = path + ".bad" + (n ? std::to_string(n) : std::string());
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0) target = name;  // not even a dangling link
    }
    if (target.empty()) {
        err = "no free name";
        return false;
    }
    bool ok = false;
    if (how != TKeepAside::Move) {
        std::string data;
        ok = plat::ReadWholeFile(path, data, &err) && plat::AtomicWriteFile(target, data, &err);
    }
    if (!ok && how != TKeepAside::Copy) {
        ok = ::rename(path.c_str(), target.c_str()) == 0;
        // After a failed copy its message is kept, since it tells the first cause. Callers should
        // go by the return value, as err may be filled even when the rename then worked.
        if (!ok && err.empty()) err = std::strerror(errno);
    }
    if (ok) keptAs = target;
    return ok;
}

bool ForceDirectoriesNotify(const std::string& in) {
    if (in.empty()) return true;
    std::string path = in;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The folders to make, deepest first.
    std::vector<std::string> missing;
    // Climbs to the nearest existing parent. With only "/a" present, "/a/b/c" collects "/a/b/c"
    // and "/a/b", which are then made in reverse. A relative path stops at its first part.
    std::string p = path;
    while (!p.empty() && !plat::PathExists(p)) {
        missing.push_back(p);
        size_t s = p.find_last_of('/');
        if (s == std::string::npos) break;
        // At the leading slash one character is kept, so the parent of "/a" is "/" and not an
        // empty text.
        p.erase(s == 0 ? 1 : s);
        if (p == "/") break;
    }
    // EEXIST is accepted because another process may have made the folder in the meantime.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return false;
    for (const auto& m : missing) plat::ShellNotify(ShellChange::FolderCreated, m);
    // Checked at the end because the path may exist as something other than a folder.
    return plat::FolderExists(path);
}

int64_t FileSizeOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // A folder can be opened for reading too, so the type is checked. Thus 0 means an empty file
    // and -1 anything that is no readable regular file.
    int64_t size = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : -1;
    ::close(fd);
    return size;
}

namespace {

size_t firstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (;;) {
        // Equal bytes are skipped in bulk; only where they differ does letter case count.
        i = static_cast<size_t>(std::mismatch(a.begin() + i, a.begin() + n, b.begin()).first - a.begin());
        if (i == n || LowerChar(a[i]) != LowerChar(b[i])) return i;
        ++i;
    }
}

// diff is the position up to which both paths are taken as shared. For "s/ab/x" seen from "s/ac/y"
// it is 3; the last slash before it is at 1, "ac/y" holds one slash, and the result is "../ab/x".
std::string relative(const std::string& target, const std::string& from, size_t diff) {
    // With nothing shared the target stays whole; diff - 1 would also wrap around here.
    if (diff == 0) return target;
    // Going back to a slash keeps a half-shared folder name, such as the "a" of "ab" and "ac",
    // from counting as shared.
    size_t slash = target.rfind('/', diff - 1);
    if (slash == std::string::npos) return target;
    const size_t ups =
        size_t(std::count(from.begin() + std::ptrdiff_t(std::min(slash + 1, from.size())), from.end(), '/'));
    std::string out;
    out.reserve(3 * ups + target.size() - slash - 1);
    for (size_t i = 0; i < ups; ++i) out += "../";
    out.append(target, slash + 1);
    return out;
}

}  // namespace

// If one path is empty the other is returned unchanged.
std::string RelativePath(const std::string& targetIn, const std::string& fromIn) {
    if (targetIn.empty()) return fromIn;
    if (fromIn.empty()) return targetIn;
    auto at = [](const std::string& target, const std::string& from) {
        const size_t diff = firstDifference(target, from);
        // A place within the same page needs only its fragment: "p.htm#top" from "p.htm" gives
        // "#top". A bare "#" at the end doesn't qualify and takes the general way.
        if (diff + 1 < target.size() && target[diff] == '#') return target.substr(diff);
        return relative(target, from, diff);
    };
    // Copies are made only when there is a backslash to convert.
    if (targetIn.find('\\') == std::string::npos && fromIn.find('\\') == std::string::npos)
        return at(targetIn, fromIn);
    std::string target = targetIn, from = fromIn;
    std::replace(target.begin(), target.end(), '\\', '/');
    std::replace(from.begin(), from.end(), '\\', '/');
    return at(target, from);
}

// Takes both paths as they are, without converting separators and without the shortcut for "#".
std::string RelativePathBackslash(const std::string& target, const std::string& from) {
    return relative(target, from, firstDifference(target, from));
}

// If "/a/b" exists the first candidate is "/a/b(2)", then "/a/b(3)". The folder isn't created, so
// the name is free only until someone takes it.
std::string UniqueFolderName(const std::string& in) {
    std::string path = in;
    if (path.size() > 2 && path.back() == '/') path.pop_back();
    std::string name = path;
    for (int n = 2; plat::FolderExists(name); ++n) name = path + "(" + std::to_string(n) + ")";
    return name;
}

// An empty text is valid. Slashes may separate parts, but two in a row are refused.
bool IsValidFolderName(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':' && i == 1) continue;  // drive letter
        if (isForbiddenNameChar(c)) return false;
    }
    return text.find("//") == std::string::npos;
}

// Writes each forbidden character as "$" and two hex digits: "ab?c" becomes "ab$3Fc". A colon in
// second place stays, as IsValidFolderName allows it there.
std::string EscapeFileName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isForbiddenNameChar(c) && !(c == ':' && i == 1))
            out += "$" + HexByte(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Drops control characters and spaces anywhere in the text, not just at its ends. The unsigned
// cast keeps bytes from 128 up, which a signed char would make negative.
std::string RemoveBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) > 32) out += c;
    return out;
}

std::string HexByte(unsigned char b) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

std::string UrlLastSegment(const std::string& address) {
    size_t p = address.rfind('/');
    if (p == std::string::npos) return {};
    if (p >= 2 && address[p - 1] == '/' && address[p - 2] == ':') return {};
    return address.substr(p + 1);
}

std::string GetTempFolder() {
    std::string t = QDir::tempPath().toStdString();
    // Qt only names the folder, so its existence is checked here.
    if (t.empty() || !plat::FolderExists(t)) throw EInOutError("Error finding temporary folder", ENOENT);
    if (t.back() != '/') t += '/';
    return t;
}

std::string CreateTempFileName(const std::string& prefix) {
    std::string tmpl = GetTempFolder() + prefix + "XXXXXX.tmp";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // The 4 is the length of ".tmp", which mkstemps leaves alone while it replaces the six X in
    // the buffer. The empty file stays, which reserves the name; the caller has to delete it.
    int fd = ::mkstemps(buf.data(), 4);
    if (fd < 0) throw EInOutError("Error creating temporary file", errno);
    ::close(fd);
    return std::string(buf.data());
}

// --- TDirSearchEx ---

TDirSearchEx::TDirSearchEx() : FPath(currentFolder()) {}

TDirSearchEx::~TDirSearchEx() = default;

void TDirSearchEx::SetPath(const std::string& text) {
    FChanged = true;
    if (text.empty()) {
        FPath = currentFolder();
        return;
    }
    if (text.back() == '/' || text.back() == ':') {
        FPath = text;
        return;
    }
    size_t slash = text.rfind('/');
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    // A last part without wildcards may still be a file name, so only an existing folder is taken
    // as one. Anything else becomes the mask.
    if (last.find_first_of("*?") == std::string::npos && plat::FolderExists(text)) {
        FPath = text + "/";
        return;
    }
    if (slash == std::string::npos) {
        FPath = currentFolder();
        SetMask(text);
    } else {
        FPath = text.substr(0, slash + 1);
        SetMask(last);
    }
}

void TDirSearchEx::SetMask(const std::string& text) {
    FChanged = true;
    FMask = text.empty() ? "*.*" : text;
}

void TDirSearchEx::SetRecursive(bool on) {
    FChanged = true;
    FRecursive = on;
}

void TDirSearchEx::SetAttrMask(unsigned mask) {
    FChanged = true;
    FAttrMask = mask;
}

void TDirSearchEx::SetAttrRequired(unsigned required) {
    FChanged = true;
    FAttrRequired = required;
}

void TDirSearchEx::startOver() {
    FChanged = false;
    FOpen = false;
    FEntries.clear();
    FFolders.clear();
    std::string m = FMask;
    size_t slash = m.rfind('/');
    std::string namePart = slash == std::string::npos ? m : m.substr(slash + 1);
    // A mask without a dot also finds names with any extension: "read" becomes "read.*", which
    // maskMatches lets fit "read" itself too. Dots in the folder part don't count.
    if (namePart.find('.') == std::string::npos) m += ".*";
    if (!m.empty() && m[0] == '/') {
        // The mask names its own folder: only that folder, without its subfolders.
        size_t s = m.rfind('/');
        FFolders.push_back(m.substr(0, s + 1));
        FPattern = m.substr(s + 1);
        FOwnFolder = true;
    } else {
        FFolders.push_back(FPath);
        FPattern = m;
        FOwnFolder = false;
    }
}

// Lists the next folder of the walk. Entries are read whole and sorted by name so a
// walk is repeatable; a folder that cannot be read is passed over.
bool TDirSearchEx::openNextFolder() {
    while (!FFolders.empty()) {
        std::string folder = FFolders.front();
        // Taken from the front while subfolders are added at the back, so one level is finished
        // before the next deeper one starts.
        FFolders.erase(FFolders.begin());
        if (folder.back() != '/' && folder.back() != ':') folder += '/';
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        std::vector<Entry> entries;
        std::vector<std::string> subfolders;
        while (dirent* de = ::readdir(dir)) {
            std::string name = de->d_name;
            bool dotEntry = name == "." || name == "..";
            if (dotEntry && !(Options & 1)) continue;
            std::string full = folder + name;
            struct stat lst, st;
            if (::lstat(full.c_str(), &lst) != 0) continue;
            bool link = S_ISLNK(lst.st_mode);
            // A link is described by its target's type, size and time; a dangling one keeps its
            // own data.
            if (!link || ::stat(full.c_str(), &st) != 0) st = lst;
            bool dirEntry = S_ISDIR(st.st_mode);
            // Subfolders are entered once, never through a link (no loops).
            if (FRecursive && !FOwnFolder && dirEntry && !link && !dotEntry && name[0] != '.')
                subfolders.push_back(full + "/");
            // Tested after the subfolders are noted, so a folder that doesn't fit the mask is
            // still searched.
            if (!maskMatches(FPattern, name)) continue;
            Entry e;
            e.Name = name;
            e.Attr = dirEntry ? faDirectory : faArchive;
            // Read-only goes by the owner's write bit, not by whether this process may write.
            if (!(st.st_mode & S_IWUSR)) e.Attr |= faReadOnly;
            if (name[0] == '.' && !dotEntry) e.Attr |= faHidden;
            e.Size = dirEntry ? 0 : static_cast<int64_t>(st.st_size);
            e.WriteTime = plat::UnixToLocalDateTime(st.st_mtime);
            entries.push_back(std::move(e));
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
        std::sort(subfolders.begin(), subfolders.end());
        FFolders.insert(FFolders.end(), subfolders.begin(), subfolders.end());
        FEntries = std::move(entries);
        FIndex = 0;
        FCurrentFolder = folder;
        FOpen = true;
        return true;
    }
    return false;
}

// Returns false at the end of the walk and goes on doing so until a setter is called.
bool TDirSearchEx::Next() {
    // A setter called in mid-walk takes effect here: the rest of the old listing is dropped and
    // the search begins again.
    if (FChanged) startOver();
    for (;;) {
        if (!FOpen && !openNextFolder()) {
            FFolders.clear();
            return false;
        }
        if (FIndex >= FEntries.size()) {
            // A folder that is used up, or had no match at all, sends the loop on to the next one.
            FOpen = false;
            continue;
        }
        const Entry& e = FEntries[FIndex++];
        const unsigned six = faReadOnly | faHidden | faSysFile | faVolumeID | faDirectory | faArchive;
        unsigned a = e.Attr & six;
        // Every required bit must be present, whereas the mask below needs just one in common.
        // With a mask of faDirectory alone, plain files are left out.
        if ((e.Attr & FAttrRequired) != FAttrRequired) continue;
        if (a != 0 && (a & FAttrMask) == 0) continue;
        // A copy, because FEntries is replaced when the next folder is opened.
        FEntry = e;
        return true;
    }
}

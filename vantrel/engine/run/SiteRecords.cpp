/*
 * Keeps a site's bookkeeping files: it appends log and recover lines, reads recover pairs back,
 * rewrites the run history and clears away temporary files of ended processes. SetSiteFolder comes
 * first, since the paths and the permission to log derive from it. Appends go through two
 * descriptors that stay open between calls and are closed when the folder changes. RecoverPairText
 * and ReadRecoverPairs are two ends of one format, so field order and separators must change in
 * both together. The checkpoint clock only counts and compares; its caller saves and then reports
 * back through Saved.
 */
#include "vantrel/engine/run/SiteRecords.h"

#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/store/FileTypes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

int openAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

}  // namespace

void TAppendFile::Close() noexcept {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

void TAppendFile::Append(const std::string& folder, const std::string& path, const std::string& text,
                         bool mustMake) {
    struct stat st;
    // A link count of 0 means the open file no longer has a name, so writes would go to data
    // nobody can find by path. Closing here makes the block below open the path anew.
    if (Fd >= 0 && (path != Path || ::fstat(Fd, &st) != 0 || st.st_nlink == 0)) Close();
    if (Fd < 0) {
        int fd = openAppend(path);
        // Only a missing folder leads to a second open. Folders are thus not checked on the usual
        // path, and other open errors go straight to the throw below.
        if (fd < 0 && errno == ENOENT) {
            if (!ForceDirectoriesNotify(folder) && mustMake)
                throw EInOutError("Cannot create folder " + folder, errno ? errno : EACCES);
            fd = openAppend(path);
        }
        if (fd < 0) throw EInOutError("Cannot open " + path + ": " + std::strerror(errno), errno);
        Fd = fd;
        Path = path;
    }
    if (!plat::WriteAll(Fd, text.data(), text.size())) {
        // Kept before Close, which may change errno.
        const int werr = errno;
        Close();  // the next line tries a fresh open
        throw EInOutError("Cannot write " + path + ": " + std::strerror(werr), werr);
    }
}

std::vector<TRecoverPair> ReadRecoverPairs(const std::string& path) {
    std::vector<TRecoverPair> pairs;
    std::string text;
    if (!plat::ReadWholeFile(path, text)) return pairs;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line end still counts; pos then passes the end of the text and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    // Empty lines stay in the list above so that addresses and destinations keep alternating. A
    // last address line with no destination after it, as a killed run may leave, is dropped by the
    // i + 1 test.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t tab = lines[i].find('\t', from);
            fields.push_back(
                lines[i].substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // Padding to six lets the fixed indexes below read short lines: an address with a type
        // alone gives two fields, and the other four become empty. Extra fields are ignored.
        fields.resize(std::max<size_t>(fields.size(), 6));
        TRecoverPair pair;
        pair.Address = fields[0];
        pair.Destination = lines[i + 1];
        TRecoveredReply& r = pair;
        r.Type = fields[1];
        double date = 0;
        if (plat::StrToFloatAny(fields[2], date) && date > 0) r.Date = date;
        int number = 0;
        // A number that does not fit an int, or lies below -1, leaves Size at -1, so a bad field
        // never costs the whole pair.
        if (plat::TryStrToInt(fields[3], number) && number >= -1) r.Size = number;
        if (plat::TryStrToInt(fields[4], number) && number >= 0) r.StatusCode = number;
        r.Reason = fields[5];
        if (!pair.Address.empty() && !pair.Destination.empty()) pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string RecoveredType(const std::string& address, const std::string& destination) {
    if (HasQuery(address)) {
        const std::string path = StripQuery(address);
        const size_t scheme = path.find("://");
        const size_t slash = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        if (slash != std::string::npos) {
            const std::string last = path.substr(path.rfind('/') + 1);  // not the host's name
            const std::string type = UFileTypes::FileTypeTable().MimeTypeOf(PathExtension(last));
            if (!type.empty()) return type;
        }
    }
    return IsPageExtension(destination) ? "text/html" : std::string();
}

// The reason travels only with a status code; a reason without one is not booked.
void RestoreReply(TFileData& e, const TRecoveredReply& reply) {
    if (reply.Date > 0) e.FileDate = reply.Date;
    if (reply.Size != -1) e.FileSize = reply.Size;
    if (reply.StatusCode != 0) {
        e.StatusCode = reply.StatusCode;
        e.ReasonPhrase = reply.Reason;
    }
}

bool IsPendingWriteName(const std::string& name, long* pid) {
    // ".tmp" + digits + "-" + digits at the end.
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size()) return false;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    // Walks back from the dash over the process number. In "page.html.tmp3870-998193" the dash is
    // at 17 and start ends at 13, with ".tmp" at 9 to 12. Requiring start to be at least 5 means
    // that something must stand before ".tmp".
    size_t start = dash;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    if (start == dash || start < 5 || name.compare(start - 4, 4, ".tmp") != 0) return false;
    // strtol stops at the dash, so only the first number is taken.
    if (pid) *pid = std::strtol(name.c_str() + start, nullptr, 10);
    return true;
}

int RemoveLeftoverWrites(const std::string& siteFolder) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be opened sets ec, the loop does not run and the result is 0. An error
    // while stepping on ends the walk with the count so far.
    fs::recursive_directory_iterator it(siteFolder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // is_regular_file looks through a link to its target, so links need the second test to be
        // left alone.
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) continue;
        long pid = 0;
        if (!IsPendingWriteName(it->path().filename().string(), &pid)) continue;
        // A write of a process that still runs may be under way.
        if (pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)) continue;
        if (fs::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

void TSiteRecords::SetSiteFolder(const std::string& siteFolder) {
    LogFile.Close();
    RecoverFile.Close();
    if (siteFolder.empty()) {
        Book.clear();
    } else {
        Book = siteFolder.back() == '/' ? siteFolder : siteFolder + "/";
        Book += "Vantrel/";
    }
    // "/home/s" may have a log; "//server/s" and a relative or empty folder may not. The size test
    // keeps "/" alone from being read past its first character.
    LogAllowed =
        !siteFolder.empty() && siteFolder[0] == '/' && (siteFolder.size() < 2 || siteFolder[1] != '/');
}

bool TSiteRecords::AppendLog(const std::string& line) const {
    if (!LogAllowed) return false;
    LogFile.Append(Book, StripLogPath(), line + "\r\n", false);
    return true;
}

void TSiteRecords::AppendRecover(const std::string& address, const std::string& destination,
                                 const TRecoveredReply& reply) const {
    RecoverFile.Append(Book, RecoverLogPath(), RecoverPairText(address, destination, reply), true);
}

std::string TSiteRecords::RecoverPairText(const std::string& address, const std::string& destination,
                                          const TRecoveredReply& reply) {
    // The log is read back by line and field: a header's tab or line end (which never
    // reaches here) would break it, so each becomes a blank. Fields not told are left out
    // at the end of the line. Built in one string: every fetched file brings one.
    const std::string dateText = reply.Date > 0 ? plat::FloatToStrDot(reply.Date) : std::string();
    const std::string size = reply.Size == -1 ? std::string() : std::to_string(reply.Size);
    const std::string status = reply.StatusCode == 0 ? std::string() : std::to_string(reply.StatusCode);
    const std::string_view fields[] = {reply.Type, dateText, size, status, reply.Reason};
    // Only trailing empty fields go; one in the middle keeps its tab, because the reader finds
    // fields by position. A type "text/html" and size 512 without a date give told = 3 and the
    // line address, tab, "text/html", tab, tab, "512".
    size_t told = std::size(fields);
    while (told > 0 && fields[told - 1].empty()) --told;
    std::string line;
    line.reserve(address.size() + reply.Type.size() + reply.Reason.size() + destination.size() + 48);
    line = address;
    for (size_t i = 0; i < told; ++i) {
        line += '\t';
        const size_t from = line.size();
        line += fields[i];
        // Type and reason are free text; the three fields between them are numbers formatted above
        // and hold no separators.
        if (i == 0 || i == 4)
            for (size_t k = from; k < line.size(); ++k)
                if (line[k] == '\t' || line[k] == '\r' || line[k] == '\n') line[k] = ' ';
    }
    line += "\r\n";
    line += destination;
    line += "\r\n";
    return line;
}

std::string TSiteRecords::WriteStripList(double startTime, TSiteAction action,
                                         plat::TPendingFile* later) const {
    const std::string h = Book + "StripList.dat";
    const std::string t = Book + "StripList.$$$";
    const bool existed = plat::FileExists(h);
    std::string old, err;
    if (existed) {
        // An unreadable history stops the call here, before the new text could replace it.
        if (!plat::ReadWholeFile(h, old, &err)) throw EInOutError("Cannot read " + h + ": " + err, EIO);
        // The previous version stays beside the new one.
        if (!plat::AtomicWriteFile(t, old, &err, 0644, false))
            throw EInOutError("Cannot write " + t + ": " + err, EIO);
    }
    std::string text = plat::FloatToStrDot(startTime) + "\r\n" + std::to_string(int(action)) + "\r\n";
    // The new run goes in front of the old text, which keeps the newest first. For a strip the old
    // text is left out here and survives only in the "StripList.$$$" written above.
    if (existed && action != TSiteAction::Strip) text += old;
    if (!plat::AtomicWriteFile(h, text, &err, later))
        throw EInOutError("Cannot write " + h + ": " + err, EIO);
    return text;
}

bool TCheckpointClock::Due(int files, double seconds, double now) {
    if (files <= 0) return false;
    // The count is not reset here but in Saved. With files 50 and seconds 30, the 50th file at 20
    // seconds gives false, and the first one booked from 30 seconds on gives true. As now and
    // LastSave are in days, 86400 turns the difference into seconds.
    if (++Booked < files) return false;
    return (now - LastSave) * 86400.0 >= seconds;
}

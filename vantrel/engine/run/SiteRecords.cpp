#include "vantrel/engine/run/SiteRecords.h"

#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    if (Fd >= 0 && (path != Path || ::fstat(Fd, &st) != 0 || st.st_nlink == 0)) Close();
    if (Fd < 0) {
        int fd = openAppend(path);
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
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::string address = lines[i], type;
        if (const size_t tab = address.find('\t'); tab != std::string::npos) {
            type = address.substr(tab + 1);
            address.resize(tab);
        }
        if (!address.empty() && !lines[i + 1].empty()) pairs.push_back({address, lines[i + 1], type});
    }
    return pairs;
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
    LogAllowed =
        !siteFolder.empty() && siteFolder[0] == '/' && (siteFolder.size() < 2 || siteFolder[1] != '/');
}

bool TSiteRecords::AppendLog(const std::string& line) const {
    if (!LogAllowed) return false;
    LogFile.Append(Book, StripLogPath(), line + "\r\n", false);
    return true;
}

void TSiteRecords::AppendRecover(const std::string& address, const std::string& destination,
                                 const std::string& type) const {
    // A type holding a line end would break the pairs; such a header never reaches here,
    // but the log is read back by line.
    const bool typed = !type.empty() && type.find_first_of("\r\n") == std::string::npos;
    RecoverFile.Append(Book, RecoverLogPath(),
                       address + (typed ? "\t" + type : std::string()) + "\r\n" + destination + "\r\n", true);
}

std::string TSiteRecords::WriteStripList(double startTime, TSiteAction action,
                                         plat::TPendingFile* later) const {
    const std::string h = Book + "StripList.dat";
    const std::string t = Book + "StripList.$$$";
    const bool existed = plat::FileExists(h);
    std::string old, err;
    if (existed) {
        if (!plat::ReadWholeFile(h, old, &err)) throw EInOutError("Cannot read " + h + ": " + err, EIO);
        // The previous version stays beside the new one.
        if (!plat::AtomicWriteFile(t, old, &err, 0644, false))
            throw EInOutError("Cannot write " + t + ": " + err, EIO);
    }
    std::string text = plat::FloatToStrDot(startTime) + "\r\n" + std::to_string(int(action)) + "\r\n";
    if (existed && action != TSiteAction::Strip) text += old;
    if (!plat::AtomicWriteFile(h, text, &err, later))
        throw EInOutError("Cannot write " + h + ": " + err, EIO);
    return text;
}

bool TCheckpointClock::Due(int files, double seconds, double now) {
    if (files <= 0) return false;
    if (++Booked < files) return false;
    return (now - LastSave) * 86400.0 >= seconds;
}

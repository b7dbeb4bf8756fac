#include "vantrel/engine/html/ReportParser.h"

#include "platform/core/DateTime.h"
#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/CharRefs.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// A local path used as a link, appended to out: the characters a browser would take for
// the end of the path ("#", "?") or for an escape ("%") are percent-encoded, then the whole
// is escaped for the attribute.
void appendPathLink(std::string& out, std::string_view path) {
    size_t pos = 0;
    for (size_t at = 0; at < path.size(); ++at) {
        const char c = path[at];
        if (c != '%' && c != '#' && c != '?') continue;
        AppendAttrText(out, path.substr(pos, at - pos));
        out += c == '%' ? "%25" : c == '#' ? "%23" : "%3F";
        pos = at + 1;
    }
    AppendAttrText(out, path.substr(pos));
}

const char* actionName(int action) {
    switch (action) {
    case 0: return "Strip";
    case 1: return "Update";
    case 2: return "Resume Strip";
    case 4: return "Resume Update";
    default: return "None";
    }
}

}  // namespace

// The page under a temporary name, written in blocks: its table has a row per file, a few
// hundred kilobytes for a site of a thousand files, and the report is written at the end
// of a run, when the run's memory is at its height. The temporary goes when the page is
// not finished.
class TReportParser::TPageWriter {
  public:
    explicit TPageWriter(const std::string& path) : path_(path), temp_(plat::UniqueTempName(path)) {
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail("Cannot create " + temp_);
        buf_.reserve(kBlock + 4096);
    }
    ~TPageWriter() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    TPageWriter(const TPageWriter&) = delete;
    TPageWriter& operator=(const TPageWriter&) = delete;

    // Text goes here; Flush writes it out once a block has gathered.
    std::string& Out() { return buf_; }
    void Flush() {
        if (buf_.size() >= kBlock) Write();
    }
    // The whole page written: left pending in *later, else synced and renamed.
    void Finish(plat::TPendingFile* later) {
        Write();
        plat::TPendingFile page;
        page.Adopt(std::exchange(fd_, -1), temp_, path_);
        std::string err;
        if (later)
            *later = std::move(page);
        else if (!page.Commit(&err))
            throw EInOutError("Cannot write " + path_ + ": " + err, EACCES);
    }

  private:
    static constexpr size_t kBlock = 64 << 10;

    void Write() {
        if (!plat::WriteAll(fd_, buf_.data(), buf_.size())) Fail("Cannot write " + temp_);
        buf_.clear();
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw EInOutError("Cannot write " + path_ + ": " + what + ": " + std::strerror(errno), EACCES);
    }

    std::string path_, temp_, buf_;
    int fd_ = -1;
};

std::string HtmlEscape(const std::string& s) { return EncodeAttrText(s); }

TReportParser::TReportParser() : TemplateFolder(ProgramHtmlFolder()) {}

std::string TReportParser::SiteFolder() const {
    return AddFolderBackslash(Site ? Site->Folder : std::string());
}

void TReportParser::WriteReport(TSite& site, TFileList& fileList) {
    Site = &site;
    FileList = &fileList;
    HistoryCount = 1;
    while (plat::PathExists(SiteFolder() + "Files" + std::to_string(HistoryCount))) ++HistoryCount;
    WorkFolder = SiteFolder() + "Vantrel/";
    if (!ForceDirectoriesNotify(WorkFolder)) throw EInOutError("Cannot create folder " + WorkFolder, EACCES);
    InstallStyleSheet();
    FillTemplate(AddFolderBackslash(TemplateFolder) + "whatsnew.html", WorkFolder + "whatsnew.html");
}

void TReportParser::DeleteReport(const std::string& siteFolder) {
    DeleteFileNotify(AddFolderBackslash(siteFolder) + "Vantrel/whatsnew.html");
    DeleteFileNotify(AddFolderBackslash(siteFolder) + "Vantrel/" + kReportStyleSheet);
}

void TReportParser::InstallStyleSheet() {
    // Kept equal to the shipped one, so a newer program restyles older reports too. A
    // page without its styles is still a report: failures here are not raised.
    std::string shipped, present;
    if (!plat::ReadWholeFile(AddFolderBackslash(TemplateFolder) + kReportStyleSheet, shipped)) return;
    const std::string target = WorkFolder + kReportStyleSheet;
    if (plat::ReadWholeFile(target, present) && present == shipped) return;
    plat::AtomicWriteFile(target, shipped, nullptr, 0644, false);
}

void TReportParser::FillTemplate(const std::string& templ, const std::string& outputFile) {
    std::string text, err;
    if (!plat::ReadWholeFile(templ, text, &err))
        throw EInOutError("Cannot read " + templ + ": " + err, ENOENT);
    size_t slash = outputFile.rfind('/');
    if (slash != std::string::npos && slash > 0) ForceDirectoriesNotify(outputFile.substr(0, slash));
    TPageWriter page(outputFile);
    std::string& out = page.Out();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;  // the rest is an unclosed placeholder
        const std::string name = LowerCase(text.substr(open + 1, close - open - 1));
        if (name == "whatsnewtable")
            WhatsNewTable(page);
        else
            out += Replacement(name);
        page.Flush();
        pos = close + 1;
    }
    page.Finish(Later);
}

std::string TReportParser::Replacement(const std::string& p) {
    if (p == "errorlist") return HtmlEscape(SiteFolder() + "Errors.html");
    if (p == "filelist") return HtmlEscape(SiteFolder() + "Files.html");
    if (p == "sitename") return HtmlEscape(Site ? Site->Name : std::string());
    if (p == "errormsg") {
        if (FileList)
            for (int i = 0; i < FileList->Count(); ++i)
                if (FileList->GetEntry(i)->Status != TFileStatus::Success) return "View error list";
        return "There were no errors";
    }
    if (p == "striptable") return StripTable();
    return {};
}

void TReportParser::WhatsNewTable(TPageWriter& page) {
    std::string& t = page.Out();
    t += "<tr><th>File Name</th><th>Folder</th><th>Web address</th></tr>\r\n";
    if (!FileList) return;
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileData* e = FileList->GetEntry(i);
        if (e->Status != TFileStatus::Success) continue;
        const std::string_view dest = e->Destination;
        const size_t slash = dest.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? dest : dest.substr(slash + 1);
        const std::string folder =
            slash == std::string_view::npos ? std::string() : e->Destination.substr(0, slash + 1);
        t += "<tr><td><p><a href=\"";
        appendPathLink(t, RelativePathBackslash(e->Destination, WorkFolder));
        t += "\">";
        AppendAttrText(t, name);
        t += "</a></p></td><td><p><a href=\"";
        appendPathLink(t, RelativePathBackslash(folder, WorkFolder));
        t += "\">";
        AppendAttrText(t, folder);
        t += "</a></p></td><td><p><a href=\"";
        AppendAttrText(t, e->URL);
        t += "\">";
        AppendAttrText(t, e->URL);
        t += "</a></p></td></tr>\r\n";
        page.Flush();
    }
}

std::string TReportParser::StripTable() {
    std::string t = "<tr><td>Date</td><td>Action</td><td></td><td></td></tr>\r\n";
    // The after-download pass keeps the run history in the bookkeeping folder; a site
    // that has no history yet gets the heading alone.
    std::string read;
    if (!RunList) {
        const std::string path = WorkFolder + "StripList.dat";
        if (!plat::PathExists(path)) return t;
        std::string err;
        if (!plat::ReadWholeFile(path, read, &err))
            throw EInOutError("Cannot read " + path + ": " + err, EIO);
    }
    const std::string& history = RunList ? *RunList : read;
    size_t pos = 0;
    auto nextLine = [&](std::string& line) {
        if (pos >= history.size()) return false;
        size_t end = history.find('\n', pos);
        if (end == std::string::npos) end = history.size();
        line = history.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pos = end + 1;
        return true;
    };
    for (int run = 0; run < HistoryCount; ++run) {
        std::string when, action;
        if (!nextLine(when) || !nextLine(action)) break;
        plat::TDateTime dt = plat::StrToFloat(when);
        int act = plat::StrToInt(action);
        t += "<tr><td>" + HtmlEscape(plat::DateToStr(dt) + " " + plat::TimeToStr(dt)) + "</td><td>" +
             actionName(act) + "</td></tr>\r\n";
    }
    return t;
}

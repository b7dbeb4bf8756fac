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

#include <cerrno>

namespace {

// A local path used as a link: the characters a browser would take for the end of the
// path ("#", "?") or for an escape ("%") are percent-encoded, then the whole is escaped
// for the attribute.
std::string pathLink(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%')
            out += "%25";
        else if (c == '#')
            out += "%23";
        else if (c == '?')
            out += "%3F";
        else
            out += c;
    }
    return HtmlEscape(out);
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
    std::string out;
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
        out += Replacement(LowerCase(text.substr(open + 1, close - open - 1)));
        pos = close + 1;
    }
    size_t slash = outputFile.rfind('/');
    if (slash != std::string::npos && slash > 0) ForceDirectoriesNotify(outputFile.substr(0, slash));
    if (!plat::AtomicWriteFile(outputFile, out, &err, Later))
        throw EInOutError("Cannot write " + outputFile + ": " + err, EACCES);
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
    if (p == "whatsnewtable") return WhatsNewTable();
    if (p == "striptable") return StripTable();
    return {};
}

std::string TReportParser::WhatsNewTable() {
    std::string t = "<tr><th>File Name</th><th>Folder</th><th>Web address</th></tr>\r\n";
    if (!FileList) return t;
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileData* e = FileList->GetEntry(i);
        if (e->Status != TFileStatus::Success) continue;
        size_t slash = e->Destination.rfind('/');
        std::string name = slash == std::string::npos ? e->Destination : e->Destination.substr(slash + 1);
        std::string folder = slash == std::string::npos ? std::string() : e->Destination.substr(0, slash + 1);
        t += "<tr><td><p><a href=\"" + pathLink(RelativePathBackslash(e->Destination, WorkFolder)) + "\">" +
             HtmlEscape(name) + "</a></p></td>";
        t += "<td><p><a href=\"" + pathLink(RelativePathBackslash(folder, WorkFolder)) + "\">" +
             HtmlEscape(folder) + "</a></p></td>";
        t += "<td><p><a href=\"" + HtmlEscape(e->URL) + "\">" + HtmlEscape(e->URL) + "</a></p></td></tr>\r\n";
    }
    return t;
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

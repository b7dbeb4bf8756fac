#pragma once
// TReportParser: writes a site's report page "whatsnew.html" in its bookkeeping folder
// ("Vantrel/" inside the site folder) from the template "whatsnew.html" of the program's
// "html/" folder. The template is copied with each placeholder in braces replaced:
//   {errorlist} {filelist}  the site folder + "Errors.html" / "Files.html"
//   {errormsg}              "View error list" or "There were no errors"
//   {sitename}              the site's name
//   {whatsnewtable}         a table row per downloaded file
//   {striptable}            a table row per past run, from the bookkeeping folder's
//                           "StripList.dat" (start time line, action line; newest first)
// Any other placeholder disappears. Every name, path and address put into the page is
// escaped for HTML, so a hostile address or file name cannot add markup to the page.
// The template's styles are in the stylesheet "whatsnew.css" beside it (a style rule's
// braces would be taken for placeholders), which is copied next to the page.
//
// The page is written under a temporary name and renamed. A missing template or an
// unwritable page throws EInOutError; a history line that is no number throws
// EConvertError. Window thread only.
#include <string>

class TFileList;
class TSite;
namespace plat {
class TPendingFile;
}

inline constexpr const char* kReportStyleSheet = "whatsnew.css";

// Escapes & < > " ' for HTML text and quoted attribute values.
std::string HtmlEscape(const std::string& s);

class TReportParser {
  public:
    TReportParser();

    void WriteReport(TSite& Site, TFileList& FileList);
    static void DeleteReport(const std::string& SiteFolder);
    // Copies Template into OutputFile, replacing its placeholders.
    void FillTemplate(const std::string& Template, const std::string& OutputFile);

    // The folder holding "whatsnew.html"; the program folder's "html/" unless set.
    std::string TemplateFolder;
    // The run history's text when the caller has it (it has just written it), else
    // nullptr: it is read from "StripList.dat".
    const std::string* RunList = nullptr;
    // When set, the page is left written to its temporary name here, for the caller to
    // commit together with files of its own, instead of being synced and renamed.
    plat::TPendingFile* Later = nullptr;

    TFileList* FileList = nullptr;
    int HistoryCount = 1;
    TSite* Site = nullptr;
    std::string WorkFolder;

  private:
    class TPageWriter;
    void InstallStyleSheet();
    std::string Replacement(const std::string& placeholder);
    void WhatsNewTable(TPageWriter& page);
    std::string StripTable();
    std::string SiteFolder() const;
};

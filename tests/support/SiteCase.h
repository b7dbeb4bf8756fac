#pragma once
// One site case of tests/cases/<name>/ read into memory: the server it needs (a folder
// nginx serves, or scripted replies), the job (which program, and its options) and what
// the copy must look like afterwards. Reading knows no copier; each program's runner
// maps the job's options and checks the expectations its own way. The format is
// described in tests/cases/README.md.
#include "tests/support/TestHttpServer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SiteCaseEntry {  // one line "file URL STATUS [LOCAL] [key=value...]"
    std::string url;    // "/..." is on the case's server
    std::string status;
    std::string local;  // below the copy folder; "" = not checked
    std::map<std::string, std::string> extra;
    int line = 0;
};

struct SiteCaseCheck {  // exists, absent, contains, lacks, begins, matches, same, same-as-source
    std::string kind;
    std::string file;  // below the copy folder
    std::string arg;   // escapes and {server} still in
    int line = 0;
};

struct SiteCaseHeader {  // "header PATH NAME VALUE": a request of PATH carried NAME: VALUE
    std::string path;
    std::string name;
    std::string value;  // escapes and {server} still in; "-": no request of PATH carried NAME
    int line = 0;
};

struct SiteCaseStep {  // one job line "then STEP [ARG]": a later pass over the copy
    std::string step;
    std::string arg;
    int line = 0;
};

struct SiteCase {
    std::string name;
    std::string folder;  // the case's folder
    // The job: "key value" lines. "program" defaults to vantrel.
    std::map<std::string, std::string> job;
    // The job's "then" lines, in their order.
    std::vector<SiteCaseStep> then;
    std::string Program() const;
    std::string Job(const std::string& key, const std::string& fallback = "") const;

    // The server: site/ for nginx (with nginx.conf's lines in its server block), or the
    // replies file for the scripted server.
    bool scripted = false;
    std::string siteFolder;
    std::string nginxConf;
    std::vector<std::pair<std::string, HttpReply>> replies;

    // The expectations.
    std::string end;           // the run's end status name; "" = not checked
    std::string startPage;     // below the copy folder; "" = not checked, "-" = none
    bool listChecked = false;  // some "file" line given: the list must be exactly those
    std::vector<SiteCaseEntry> files;
    enum class Order { Unchecked, InOrder, AnyOrder } requestOrder = Order::Unchecked;
    std::vector<std::string> requests;    // paths with query, as asked
    std::vector<SiteCaseHeader> headers;  // scripted server only
    bool localLinks = false;
    std::vector<SiteCaseCheck> checks;
    // "unchanged FILE" (or "*", the whole copy): the bytes the first run left.
    std::vector<std::string> unchanged;
    int newFiles = -1;  // "new-files N": the last later pass found N new files; -1 = not checked
    // "as-clean-run": the copy holds the files, with the bytes, that one whole strip of the
    // job gives, and its list the same addresses.
    bool asCleanRun = false;
};

// The case folders below dir (those with a "job" file), sorted by name.
std::vector<std::string> SiteCaseNames(const std::string& dir);
// Reads dir/name; false with a message naming the file and line on a fault.
bool LoadSiteCase(const std::string& dir, const std::string& name, SiteCase& out, std::string& error);
// A text of the case as meant: \r \n \t \s (space) \\ unescaped, other backslashes kept, {server} replaced by
// server.
std::string SiteCaseText(const std::string& text, const std::string& server);
// url as the case wrote it ("/..." on server, anything else as it stands).
std::string SiteCaseUrl(const std::string& url, const std::string& server);

}  // namespace testsupport

/*
 * Turns the small text files of a case folder into one SiteCase and reports the first fault as a
 * message with the path and, for a bad line, its number. The job is read first, then where the
 * site comes from, then the expectations, and each step stops the load when it fails, so a
 * SiteCase is complete only after a true return. Texts in the expectations are stored raw, because
 * the server's address is not known at load time; callers expand them afterwards with the two
 * functions at the end.
 */
#include "tests/support/SiteCase.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Appends to lines and returns false only when the file cannot be opened. Binary mode with one
// trailing '\r' dropped makes CRLF and LF files read alike, and a newline at the very end adds no
// empty line.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::string l;
    while (std::getline(f, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return true;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The first word and the rest of the line after it.
std::pair<std::string, std::string> split(const std::string& line) {
    const std::string t = trim(line);
    const size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) return {t, ""};
    return {t.substr(0, sp), trim(t.substr(sp))};
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// The '#' counts only as the first non-blank character; later in a line it is ordinary text, so a
// URL with a fragment stays whole.
bool skip(const std::string& line) {
    const std::string t = trim(line);
    return t.empty() || t[0] == '#';
}

// Each block is a "== PATH" line, a status line, header lines up to an empty line, then the body.
bool readReplies(const std::string& path, SiteCase& c, std::string& error) {
    std::vector<std::string> lines;
    readLines(path, lines);
    for (size_t i = 0; i < lines.size();) {
        // Only lines before the first block get here without "== ", since a block runs up to the
        // next such line. So '#' comments work only at the top; inside a block they belong to the
        // reply, and no body line can start with "== ".
        if (lines[i].rfind("== ", 0) != 0) {
            if (!skip(lines[i])) {
                error = path + ":" + std::to_string(i + 1) + ": expected \"== PATH [option...]\"";
                return false;
            }
            ++i;
            continue;
        }
        const std::vector<std::string> head = words(lines[i].substr(3));
        const int at = int(i + 1);
        size_t end = i + 1;
        while (end < lines.size() && lines[end].rfind("== ", 0) != 0) ++end;
        // Empty lines at the end of a block merely separate it from the next, so a body never ends
        // in a newline.
        std::vector<std::string> block(lines.begin() + long(i + 1), lines.begin() + long(end));
        while (!block.empty() && block.back().empty()) block.pop_back();
        i = end;
        if (head.empty()) {
            error = path + ":" + std::to_string(at) + ": no path";
            return false;
        }
        HttpReply r;
        size_t b = 0;
        if (b < block.size()) r.status = block[b++];
        for (; b < block.size() && !block[b].empty(); ++b) {
            const size_t colon = block[b].find(':');
            if (colon == std::string::npos) {
                error = path + ":" + std::to_string(at) + ": header line without ':': " + block[b];
                return false;
            }
            r.Header(block[b].substr(0, colon), trim(block[b].substr(colon + 1)));
        }
        // The first ++b steps over the empty line after the headers; without one, b is already at
        // the end and the body stays empty. Lines are joined with "\n" between them, none after
        // the last.
        for (++b; b < block.size(); ++b) r.body += block[b] + (b + 1 < block.size() ? "\n" : "");
        // Options apply from left to right, so order matters: "stall" replaces the whole reply,
        // dropping status, headers, body and whatever earlier options set.
        for (size_t o = 1; o < head.size(); ++o) {
            const std::string& opt = head[o];
            // The substr offsets are the lengths of the option names with their '='. For
            // "slow=100:20" stoul stops at the colon, giving Slow(100, 20).
            if (opt.rfind("cut-after=", 0) == 0)
                r.CutAfter(std::stoul(opt.substr(10)));
            else if (opt == "stall")
                r = HttpReply::Stall();
            else if (opt.rfind("delay-ms=", 0) == 0)
                r.Delay(std::stoi(opt.substr(9)));
            else if (opt == "close")
                r.Close();
            else if (opt.rfind("slow=", 0) == 0 && opt.find(':') != std::string::npos)
                r.Slow(std::stoul(opt.substr(5)), std::stoi(opt.substr(opt.find(':') + 1)));
            else if (opt.rfind("repeat=", 0) == 0) {
                std::string body;
                // "repeat=3" turns the body "ab" into "ababab"; 0 empties it.
                for (unsigned long k = std::stoul(opt.substr(7)); k > 0; --k) body += r.body;
                r.body = body;
            } else if (opt.rfind("reset-after=", 0) == 0)
                r.ResetAfter(std::stoul(opt.substr(12)));
            else if (opt == "endless")
                r.Endless();
            else if (opt == "ranges")
                r.ranges = true;
            else {
                error = path + ":" + std::to_string(at) + ": unknown option " + opt;
                return false;
            }
        }
        // A list, not a map: a path given twice keeps both replies, in file order.
        c.replies.emplace_back(head[0], r);
    }
    return true;
}

bool readExpect(const std::string& path, SiteCase& c, std::string& error) {
    std::vector<std::string> lines;
    if (!readLines(path, lines)) {
        error = "no " + path;
        return false;
    }
    // Always returns false, so a caller can set the message and fail in one return statement.
    auto fault = [&](size_t i, const std::string& what) {
        error = path + ":" + std::to_string(i + 1) + ": " + what;
        return false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (skip(lines[i])) continue;
        const auto [key, rest] = split(lines[i]);
        if (key == "end") {
            c.end = rest;
        } else if (key == "start-page") {
            c.startPage = rest;
        } else if (key == "file") {
            const std::vector<std::string> w = words(rest);
            if (w.size() < 2) return fault(i, "file URL STATUS [LOCAL] [key=value...]");
            SiteCaseEntry e;
            e.url = w[0];
            e.status = w[1];
            e.line = int(i + 1);
            for (size_t k = 2; k < w.size(); ++k) {
                // A word with '=' is an extra even in third place, so LOCAL may be left out but
                // must not follow an extra. The first '=' divides: "a=b=c" stores "b=c" under "a".
                const size_t eq = w[k].find('=');
                if (eq != std::string::npos)
                    e.extra[w[k].substr(0, eq)] = w[k].substr(eq + 1);
                else if (k == 2)
                    e.local = w[k] == "-" ? "" : w[k];
                else
                    return fault(i, "unexpected " + w[k]);
            }
            c.listChecked = true;
            c.files.push_back(e);
        } else if (key == "requests") {
            if (rest == "in-order")
                c.requestOrder = SiteCase::Order::InOrder;
            else if (rest == "any-order")
                c.requestOrder = SiteCase::Order::AnyOrder;
            else
                return fault(i, "requests in-order|any-order");
        } else if (key == "request") {
            if (c.requestOrder == SiteCase::Order::Unchecked) return fault(i, "\"requests\" first");
            c.requests.push_back(rest);
        } else if (key == "header") {
            // Exactly three words, so a value with a space in it has to be written with \s.
            const std::vector<std::string> w = words(rest);
            if (w.size() != 3) return fault(i, "header PATH NAME VALUE|-");
            c.headers.push_back({w[0], w[1], w[2], int(i + 1)});
        } else if (key == "new-files") {
            // Digits only, which keeps a case from giving -1, the mark for not checked.
            if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
                return fault(i, "new-files N");
            c.newFiles = std::stoi(rest);
        } else if (key == "unchanged") {
            if (rest.empty() || rest.find_first_of(" \t") != std::string::npos)
                return fault(i, "unchanged FILE|*");
            c.unchanged.push_back(rest);
        } else if (key == "local-links") {
            c.localLinks = true;
        } else if (key == "as-clean-run") {
            c.asCleanRun = true;
        } else if (key == "exists" || key == "absent" || key == "contains" || key == "lacks" ||
                   key == "begins" || key == "matches" || key == "same" || key == "same-as-source") {
            const auto [file, arg] = split(rest);
            const bool needsArg = key != "exists" && key != "absent";
            // True in both wrong cases: a needed argument is missing, or "exists" or "absent" was
            // given one.
            if (file.empty() || needsArg == arg.empty())
                return fault(i, key + " FILE" + (needsArg ? " TEXT" : ""));
            c.checks.push_back({key, file, arg, int(i + 1)});
        } else {
            return fault(i, "unknown line " + key);
        }
    }
    return true;
}

}  // namespace

std::string SiteCase::Program() const { return Job("program", "vantrel"); }

// The fallback stands in only for an absent key; a key written without a value gives "".
std::string SiteCase::Job(const std::string& key, const std::string& fallback) const {
    auto it = job.find(key);
    return it == job.end() ? fallback : it->second;
}

std::vector<std::string> SiteCaseNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_directory() && fs::is_regular_file(e.path() / "job"))
            names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

bool LoadSiteCase(const std::string& dir, const std::string& name, SiteCase& c, std::string& error) {
    c = SiteCase{};
    c.name = name;
    c.folder = dir + "/" + name;
    std::vector<std::string> lines;
    const std::string jobPath = c.folder + "/job";
    if (!readLines(jobPath, lines)) {
        error = "no " + jobPath;
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (skip(lines[i])) continue;
        const auto [key, value] = split(lines[i]);
        if (key == "then") {
            const auto [step, arg] = split(value);
            c.then.push_back({step, arg, int(i + 1)});
            continue;
        }
        // A repeated key keeps its last value.
        c.job[key] = value;
    }
    // "site-of" names another case whose site (and nginx.conf) this one serves.
    std::vector<std::string> siteOf;
    readLines(c.folder + "/site-of", siteOf);
    const std::string siteCase = siteOf.empty() ? c.folder : dir + "/" + trim(siteOf[0]);
    const bool site = fs::is_directory(siteCase + "/site"),
               replies = fs::is_regular_file(c.folder + "/replies");
    // Equal means both or neither.
    if (site == replies) {
        error = c.folder + ": needs either a site (site/ or site-of) or a replies file";
        return false;
    }
    if (site) {
        c.siteFolder = siteCase + "/site";
        std::vector<std::string> conf;
        readLines(siteCase + "/nginx.conf", conf);
        // "{case}" names the case's own folder (a password file beside the site, say).
        for (std::string l : conf) {
            // The search resumes behind the inserted path, so a path that itself holds "{case}"
            // cannot loop forever.
            for (size_t at = l.find("{case}"); at != std::string::npos;
                 at = l.find("{case}", at + siteCase.size()))
                l.replace(at, 6, siteCase);
            c.nginxConf += "    " + l + "\n";
        }
    } else {
        c.scripted = true;
        if (!readReplies(c.folder + "/replies", c, error)) return false;
    }
    return readExpect(c.folder + "/expect", c, error);
}

std::string SiteCaseText(const std::string& text, const std::string& server) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char n = i + 1 < text.size() ? text[i + 1] : 0;
        // Other pairs such as \d pass through unchanged, which "matches" patterns rely on, but \s
        // there is a plain space. Skipping the second character makes \\n a backslash and an n,
        // not a newline.
        if (text[i] == '\\' && std::string("rnts\\").find(n) != std::string::npos && n) {
            out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 's' ? ' ' : '\\';
            ++i;
        } else if (text.compare(i, 8, "{server}") == 0) {
            out += server;
            i += 7;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SiteCaseUrl(const std::string& url, const std::string& server) {
    // The url keeps its slash, so server must not end in one.
    return !url.empty() && url[0] == '/' ? server + url : url;
}

}  // namespace testsupport

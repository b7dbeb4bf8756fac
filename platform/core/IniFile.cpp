/*
 * Keeps an INI file in memory as a flat list of lines, each marked as section header, key or other
 * text. Loading fills the list once, lookups walk it while tracking whether the last header seen
 * matches, and edits change it in place and set changed_. Saving turns the whole list back into
 * text and replaces the file, either on request or from the destructor. The typed readers and
 * writers all go through ReadString and WriteString, so the name rules and the change tracking sit
 * in one place.
 */
#include "platform/core/IniFile.h"

#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <sys/stat.h>
#include <QtGlobal>
#include <cerrno>

namespace plat {

namespace {

// Needs two characters, so a lone quote is not a pair, and both ends must be the same quote.
// Loading uses it to drop a pair, saving to decide whether to add one.
bool quoted(const std::string& v) {
    return v.size() >= 2 && v.front() == v.back() && (v.front() == '"' || v.front() == '\'');
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) { load(); }

TIniFile::~TIniFile() {
    if (!changed_) return;
    // An exception leaving a destructor would end the program, so the failure stops here.
    try {
        UpdateFile();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
}

void TIniFile::load() {
    struct stat st;
    // A missing file is an empty one, and a later save creates it. Any other stat failure goes on
    // to the read, whose error then blocks saving.
    if (::stat(fileName_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;  // a new file
    std::string text, err;
    if (!ReadWholeFile(fileName_, text, &err)) {
        loadError_ = err;
        readFailed_ = true;
        return;
    }
    size_t pos = 0;
    // A file saved by an editor that marks UTF-8 keeps its mark, and its first section counts.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom_ = true;
        pos = 3;
    }
    // Key lines before the first header stay Other: lookups do not find them, but they are written
    // back.
    bool inSection = false;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // The line end is not kept in the list; serialize adds CR LF to each line.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line line;
        line.text = raw;
        std::string t = TrimBlanks(raw);
        size_t close = t.find(']');
        if (!t.empty() && t[0] == '[' && close != std::string::npos) {
            line.kind = Line::Section;
            line.text = TrimBlanks(t.substr(1, close - 1));
            inSection = true;
        } else if (inSection && !t.empty() && t[0] != ';') {
            size_t eq = t.find('=');
            std::string key = eq == std::string::npos ? std::string() : TrimBlanks(t.substr(0, eq));
            if (!key.empty()) {
                line.kind = Line::Key;
                line.text = key;
                line.value = TrimBlanks(t.substr(eq + 1));
                // Blanks were trimmed before the quotes go, so blanks inside them survive: k = " a
                // " is read with one blank on each side of a.
                if (quoted(line.value)) line.value = line.value.substr(1, line.value.size() - 2);
            }
        }
        lines_.push_back(std::move(line));
    }
}

int TIniFile::findSection(const std::string& section) const {
    std::string s = TrimBlanks(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && SameTextAscii(lines_[i].text, s)) return static_cast<int>(i);
    return -1;
}

// Index just past the section's last line: the next header, or the size of the list.
int TIniFile::sectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return static_cast<int>(i);
}

// A section may appear more than once in a hand-edited file; the first key found wins,
// as with the profile routines.
int TIniFile::findKey(const std::string& section, const std::string& ident) const {
    std::string s = TrimBlanks(section), k = TrimBlanks(ident);
    // Set anew at each header, so a repeated section is searched in all its places.
    bool in = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Section)
            in = SameTextAscii(l.text, s);
        else if (in && l.kind == Line::Key && SameTextAscii(l.text, k))
            return static_cast<int>(i);
    }
    return -1;
}

// def is returned only when the key is absent; a key with an empty value gives the empty string.
std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) {
    int i = findKey(section, ident);
    return i < 0 ? def : lines_[static_cast<size_t>(i)].value;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    // The checks come before any change, so a refused write leaves the list as it was. They refuse
    // names that would read back differently: key "a=b" with value "c" would return as key "a"
    // with value "b=c".
    std::string s = TrimBlanks(section), k = TrimBlanks(ident);
    if (s.empty() || hasLineBreak(s) || s.find(']') != std::string::npos)
        throw EIniFileException("Invalid section name '" + section + "' for " + fileName_);
    if (k.empty() || hasLineBreak(k) || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';')
        throw EIniFileException("Invalid key name '" + ident + "' for " + fileName_);
    if (hasLineBreak(value))
        throw EIniFileException("Unable to write a line break to " + fileName_ + " (" + s + "/" + k + ")");
    int i = findKey(s, k);
    if (i >= 0) {
        Line& l = lines_[static_cast<size_t>(i)];
        // Writing an equal value does not mark a change, so the file is not rewritten for it.
        if (l.value != value) {
            l.value = value;
            changed_ = true;
        }
        return;
    }
    Line line;
    line.kind = Line::Key;
    line.text = k;
    line.value = value;
    int h = findSection(s);
    if (h < 0) {
        Line header;
        header.kind = Line::Section;
        header.text = s;
        lines_.push_back(header);
        lines_.push_back(line);
    } else {
        // After the section's last key, so blank lines before the next section stay there.
        int end = sectionEnd(h);
        // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, end is 3
        // and at becomes 2. A section without keys gets the new one right under its header.
        int at = h + 1;
        for (int j = h + 1; j < end; ++j)
            if (lines_[static_cast<size_t>(j)].kind == Line::Key) at = j + 1;
        lines_.insert(lines_.begin() + at, line);
    }
    changed_ = true;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
    // The empty text stands for a missing key and is no number, so missing and malformed values
    // both end in def.
    return StrToIntDef(ReadString(section, ident, ""), def);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) {
    return StrToFloatDef(ReadString(section, ident, ""), def);
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
    WriteString(section, ident, FloatToStrDot(value));
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) {
    std::vector<std::string> keys;
    std::string s = TrimBlanks(section);
    bool in = false;
    for (const Line& l : lines_) {
        if (l.kind == Line::Section) {
            in = SameTextAscii(l.text, s);
        } else if (in && l.kind == Line::Key) {
            bool seen = false;
            for (const auto& k : keys) seen = seen || SameTextAscii(k, l.text);
            if (!seen) keys.push_back(l.text);
        }
    }
    return keys;
}

// Lists headers without keys too, although SectionExists is false for those.
std::vector<std::string> TIniFile::ReadSections() {
    std::vector<std::string> names;
    for (const Line& l : lines_) {
        if (l.kind != Line::Section) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || SameTextAscii(n, l.text);
        if (!seen) names.push_back(l.text);
    }
    return names;
}

bool TIniFile::SectionExists(const std::string& section) { return !ReadSection(section).empty(); }

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) {
    return findKey(section, ident) >= 0;
}

void TIniFile::EraseSection(const std::string& section) {
    std::string s = TrimBlanks(section);
    std::vector<Line> kept;
    bool in = false;
    for (Line& l : lines_) {
        if (l.kind == Line::Section) in = SameTextAscii(l.text, s);
        // Drops the header and all that follows up to the next header, comments included, in each
        // section of that name.
        if (in) {
            changed_ = true;
            continue;
        }
        kept.push_back(std::move(l));
    }
    lines_ = std::move(kept);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    // Removes duplicates too; otherwise the next copy of the key would become the value that is
    // read.
    for (int i; (i = findKey(section, ident)) >= 0;) {
        lines_.erase(lines_.begin() + i);
        changed_ = true;
    }
}

std::string TIniFile::serialize() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const Line& l : lines_) {
        switch (l.kind) {
        case Line::Section: out += "[" + l.text + "]"; break;
        case Line::Key: {
            // Quotes protect what loading would strip: a value that is itself "a" in quotes is
            // written with two pairs, and loading drops just the outer one.
            bool edge = !l.value.empty() && (l.value.front() == ' ' || l.value.front() == '\t' ||
                                             l.value.back() == ' ' || l.value.back() == '\t');
            out += l.text + "=" + ((edge || quoted(l.value)) ? "\"" + l.value + "\"" : l.value);
            break;
        }
        case Line::Other: out += l.text; break;
        }
        out += "\r\n";
    }
    return out;
}

void TIniFile::UpdateFile() {
    if (!changed_) return;
    // After a failed read the list lacks the file's contents, and saving it would wipe them out.
    if (readFailed_)
        throw EIniFileException("Unable to write to " + fileName_ + ": it could not be read (" + loadError_ +
                                ")");
    // The file is replaced, so its permission bits are passed on: one with 0600 is written with
    // 0600 again. 0644 is for a new file.
    unsigned mode = 0644;
    struct stat st;
    if (::stat(fileName_.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::string err;
    if (!AtomicWriteFile(fileName_, serialize(), &err, mode))
        throw EIniFileException("Unable to write to " + fileName_ + ": " + err);
    // Cleared only after a successful write, so after a failure a later call or the destructor
    // tries again.
    changed_ = false;
}

}  // namespace plat

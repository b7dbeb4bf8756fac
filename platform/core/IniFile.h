#pragma once
// INI files in the class library's TIniFile role, with the profile routines' rules:
// section and key names compare without regard to ASCII letter case and are trimmed, the
// first "=" splits key and value, values are trimmed and one pair of enclosing quotes is
// dropped on reading. Lines end CR LF when written; CR LF and LF are read.
//
// The whole file is read by the constructor and kept in memory in file order; comments,
// blank lines and lines that are neither a section nor "key=value" are kept as they are and
// written back. Changes are written by UpdateFile (temporary file + rename) and by the
// destructor when something changed. A file that cannot be read is never overwritten.
//
// Values that would not read back the same are written in double quotes (leading or
// trailing blanks, enclosing quotes). Line breaks cannot be stored in an INI line, and a key
// may not hold "=": such writes raise EIniFileException instead of corrupting the file.
// One object belongs to one thread at a time.
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

class EIniFileException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TIniFile {
  public:
    explicit TIniFile(const std::string& fileName);
    ~TIniFile();  // saves changes; a failure is only reported (qWarning)
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Why the file could not be read (empty when it was read or did not exist).
    const std::string& LoadError() const { return loadError_; }

    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def);
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Decimal, or hex after "0x" or "$"; anything else gives def.
    int ReadInteger(const std::string& section, const std::string& ident, int def);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // An integer other than 0 is true; written as "1" or "0".
    bool ReadBool(const std::string& section, const std::string& ident, bool def);
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    // Read with "." or ","; written with ".". A value that is not a number gives def.
    double ReadFloat(const std::string& section, const std::string& ident, double def);
    void WriteFloat(const std::string& section, const std::string& ident, double value);

    // Key names of a section in file order (each name once).
    std::vector<std::string> ReadSection(const std::string& section);
    // Section names in file order (each name once).
    std::vector<std::string> ReadSections();
    // A section counts as existing when it holds at least one key.
    bool SectionExists(const std::string& section);
    bool ValueExists(const std::string& section, const std::string& ident);
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);

    // Writes the file now (when changed); EIniFileException on failure.
    void UpdateFile();

  private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        std::string text;   // the line as read (Other), the section name, or the key name
        std::string value;  // Key: the value as read (trimmed, quotes removed)
    };
    void load();
    int findSection(const std::string& section) const;  // index of the first header, -1
    int sectionEnd(int header) const;
    int findKey(const std::string& section, const std::string& ident) const;
    std::string serialize() const;

    std::string fileName_;
    std::string loadError_;
    std::vector<Line> lines_;
    bool changed_ = false;
    bool readFailed_ = false;
    bool bom_ = false;
};

}  // namespace plat

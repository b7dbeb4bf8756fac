#pragma once
// Small helpers on local paths, names, dates and folders, and TDirSearchEx, the
// folder walker. Paths use "/" as separator. The helpers that create or delete
// files and folders send a shell change notice for each change
// (platform/sys/ShellNotify.h).
#include "platform/core/NumText.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A text that does not convert (a number, a date).
using EConvertError = plat::EConvertError;

// A failed file-system call, with the system's error number.
struct EInOutError : std::runtime_error {
    EInOutError(const std::string& msg, int code) : std::runtime_error(msg), ErrorCode(code) {}
    int ErrorCode;
};

// File attribute bits as the walker reports them.
enum : unsigned {
    faReadOnly = 1,
    faHidden = 2,
    faSysFile = 4,
    faVolumeID = 8,
    faDirectory = 16,
    faArchive = 32,
};

std::string ZeroPad(const std::string& text, int width);
// Field from pos up to the next separator; pos moves past it, to -1 after the last
// field; a call with pos -1 returns "". Positions count from 0.
std::string NextField(const std::string& text, char separator, int& pos);
// Shell folder ids: 0 desktop, 5 documents, 6 favourites, 16 desktop folder,
// 26 application data, 28 local application data. "" for anything unknown.
std::string GetSpecialFolderPath(void* ownerWindow, int folderId);
// The program folder's "html" folder, ending in "/": an existing folder of that name in
// any letter case ("HTML" too), so both spellings reach one folder; "html" when none is
// there yet.
std::string ProgramHtmlFolder();
bool SameDateTime(double a, double b);
int StrToIntOrZero(const std::string& text);
// "YYYYMMDDhhmmss" → day count; a part that is no number counts as 0; an impossible
// date or time throws EConvertError.
double ParseStampedDate(const std::string& text);

void DeleteFileNotify(const std::string& path);
void RemoveDirNotify(const std::string& path);
// Rename and delete that throw EInOutError with the system's words; deleting a file that
// is not there is no error. No change notice.
void RenameFileOrThrow(const std::string& from, const std::string& to);
void DeleteFileOrThrow(const std::string& path);
// Creates the folder and its missing parents, with a notice for each folder made
// (deepest first). False when the folder could not be made.
bool ForceDirectoriesNotify(const std::string& path);
// Keeps a damaged list beside itself as path + ".bad", ".bad1", ... (an earlier copy is
// never replaced). Copy leaves the file in place; Move renames it; CopyElseMove moves a
// file that cannot be copied. keptAs gets the name; err the reason when it fails.
enum class TKeepAside { Copy, Move, CopyElseMove };
bool KeepFileAside(const std::string& path, TKeepAside how, std::string& keptAs, std::string& err);
// Size of a readable file in bytes; -1 when it is missing or cannot be opened.
int64_t FileSizeOf(const std::string& path);

std::string RelativePath(const std::string& target, const std::string& from);
std::string RelativePathBackslash(const std::string& target, const std::string& from);
std::string UniqueFolderName(const std::string& path);
bool IsValidFolderName(const std::string& text);
// Replaces the characters that are not allowed in file names on any of the systems
// a copy may be moved to (below 32, '"', % * : < > ? |) by "$" and two hex digits.
// "/" is the separator and stays, as do "$" and a drive letter's ":".
std::string EscapeFileName(const std::string& text);
std::string RemoveBlanks(const std::string& text);
std::string HexByte(unsigned char b);
std::string UrlLastSegment(const std::string& address);
// The system's temporary folder, ending with "/"; throws EInOutError.
std::string GetTempFolder();
// Creates a new empty file "<prefix>XXXXXX.tmp" in the temporary folder; throws EInOutError.
std::string CreateTempFileName(const std::string& prefix);

// Walks a folder (optionally its subfolders, breadth first) for entries matching a
// mask and attribute filter. Window-thread object; not copyable.
class TDirSearchEx {
  public:
    TDirSearchEx();
    ~TDirSearchEx();
    TDirSearchEx(const TDirSearchEx&) = delete;
    TDirSearchEx& operator=(const TDirSearchEx&) = delete;

    uint8_t Options = 0;  // bit 1: report "." and ".." too

    void SetPath(const std::string& text);
    void SetMask(const std::string& text);
    void SetRecursive(bool on);
    void SetAttrMask(unsigned mask);
    void SetAttrRequired(unsigned required);

    const std::string& Path() const { return FPath; }
    const std::string& Mask() const { return FMask; }
    bool Recursive() const { return FRecursive; }
    unsigned AttrMask() const { return FAttrMask; }
    unsigned AttrRequired() const { return FAttrRequired; }

    // The next matching entry; false when there are no more.
    bool Next();

    std::string GetFileName() const { return FEntry.Name; }
    const std::string& CurrentFolder() const { return FCurrentFolder; }
    unsigned Attributes() const { return FEntry.Attr; }
    int64_t Size() const { return FEntry.Size; }
    double LastWriteTime() const { return FEntry.WriteTime; }

  private:
    struct Entry {
        std::string Name;
        unsigned Attr = 0;
        int64_t Size = 0;
        double WriteTime = 0;
    };
    void startOver();
    bool openNextFolder();

    bool FRecursive = false;
    unsigned FAttrMask = 33;
    unsigned FAttrRequired = 0;
    std::string FPath;
    std::string FMask = "*.*";
    std::string FCurrentFolder;
    bool FChanged = true;

    // Search state
    std::string FPattern;
    bool FOwnFolder = false;
    std::vector<std::string> FFolders;  // still to be searched
    bool FOpen = false;
    std::vector<Entry> FEntries;  // of the open folder
    size_t FIndex = 0;
    Entry FEntry;
};

#pragma once
// Where the programs keep their files, and whole-file reads and atomic writes.
#include <string>
#include <utility>

namespace plat {

// The writable per-user "program folder" of an application ("vantrel", "oskavel"):
// $<APP>_HOME when set, else $XDG_DATA_HOME/<app>, else ~/.local/share/<app>.
// Created when missing. Always ends without a trailing "/".
std::string ProgramFolder(const std::string& app);

// $XDG_CONFIG_HOME, else ~/.config (not created).
std::string ConfigFolder();

// What is at a path. Links are followed: a link counts as what it points to, a dangling
// one as nothing. An empty path is nothing.
bool PathExists(const std::string& path);    // a file, folder or anything else
bool FileExists(const std::string& path);    // a regular file
bool FolderExists(const std::string& path);  // a folder

// A path with doubled slashes, "." and ".." taken out and no slash at its end, as Qt's
// file dialogs clean one: a ".." with nothing before it stays ("/../a" stays), a path that
// cleans to nothing is "." ("/" when absolute), "" stays "".
std::string CleanPath(const std::string& path);

// Makes the folder and every missing one above it; true when it is a folder at the end.
bool ForceFolders(const std::string& path);

// Removes a file, or a folder with all it holds; links are removed, never followed. true
// when nothing is left at the path.
bool RemoveTree(const std::string& path);

// The folder of the running executable; "" when the system does not tell.
std::string ExecutableFolder();

// The read-only files an application ships (for "vantrel": its "html/" pages). Installed,
// they sit in <prefix>/share/<app>, found from the executable in <prefix>/bin; a program run
// from the build tree takes them from the source tree's <app>/resources instead. "" when
// neither is there. exeFolder "" means the running executable's folder.
std::string ShippedDataFolder(const std::string& app, const std::string& exeFolder = {});

// The folder part of path up to and with its last "/" ("" when it has none).
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads a whole file; false (and *err) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* err = nullptr);

// Writes all size bytes of data to fd, again after an interruption; false with errno set
// (ENOSPC when the file takes no more).
bool WriteAll(int fd, const char* data, size_t size);

// Opens for writing an unnamed file (O_TMPFILE) in the folder path names its file in
// ("." for a bare name); -1 with errno set.
int OpenUnnamedBeside(const std::string& path);
// Gives the unnamed file open on fd (made with O_TMPFILE) the name path; false with errno
// set (EEXIST when the name is taken).
bool LinkUnnamedFile(int fd, const std::string& path);

// A name beside path that no other writer of it picks: path + ".tmp<process>-<number>".
std::string UniqueTempName(const std::string& path);

// Writes data to a temporary file beside path, flushes it to disk and renames it over
// path, so a crash or a full disk never leaves a half-written file under the real name.
// mode is the permission of a newly created file. With sync false the data is not
// forced to disk before the rename (for files that can be made again, such as rewritten
// pages): still never half a file under the real name, but much cheaper per file.
bool AtomicWriteFile(const std::string& path, const std::string& data, std::string* err = nullptr,
                     unsigned mode = 0644, bool sync = true);

// A file on its way to its name, as AtomicWriteFile writes it, in steps: written to a
// temporary name beside path (its way to disk is started at once), then synced, closed
// and renamed over path. A writer of several files writes them all before it syncs any,
// so that the disk takes one round of writes for all of them (their folder and inodes
// once) instead of a round each; each is renamed only once its own data is on disk, so
// a crash at any moment leaves every file old or new, whole. A temporary that does not
// reach its name is removed. Movable, not copyable.
class TPendingFile {
  public:
    TPendingFile() = default;
    TPendingFile(TPendingFile&& other) noexcept { *this = std::move(other); }
    TPendingFile& operator=(TPendingFile&& other) noexcept;
    ~TPendingFile() { Discard(); }

    // Writes data to UniqueTempName(path); false (and *err, as AtomicWriteFile's) when it
    // cannot, nothing left behind. With sync false nothing is forced to disk.
    bool Write(const std::string& path, const std::string& data, std::string* err = nullptr,
               unsigned mode = 0644, bool sync = true);
    // Takes over a temporary that a writer of its own named, made and wrote through fd.
    void Adopt(int fd, const std::string& temp, const std::string& path, bool sync = true);
    // The steps, each false with errno set when it fails (the temporary stays until
    // Discard): the data on disk (done once; later calls give the same outcome), the
    // descriptor closed, the rename.
    bool Sync();
    bool Close();
    bool Rename();
    // Sync, Close and Rename; false (and *err, as AtomicWriteFile's) when one fails, the
    // temporary removed.
    bool Commit(std::string* err = nullptr);
    // Closes and removes the temporary, if any.
    void Discard() noexcept;
    // A temporary is there, not yet renamed.
    bool Pending() const { return !temp_.empty(); }
    const std::string& TempName() const { return temp_; }

  private:
    int fd_ = -1;
    std::string temp_, path_;
    bool sync_ = true;
    int syncError_ = -1;  // -1 not synced yet, else 0 or the errno of the sync
};

// AtomicWriteFile with its defaults, or with later set, the file left written to its
// temporary name in *later, for the caller to commit together with files of its own.
bool AtomicWriteFile(const std::string& path, const std::string& data, std::string* err, TPendingFile* later);

}  // namespace plat

#pragma once
// Files a pass is done with, kept under pending-write names to take the next files it
// makes in their folders instead of new ones. A file system without a journal looks at
// every inode freed in the last minute before it hands out a new one, so a pass that
// frees a file for each one it makes pays more for every file than for the last; a file
// kept and filled again is neither freed nor made.
//
// A kept file is named as a write under way (UniqueTempName), so a killed process leaves
// only what RemoveLeftoverWrites clears. It still holds what it held: the taker writes
// from its start and cuts it to what it wrote.
// Thread-safe.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class TSpareFiles {
  public:
    TSpareFiles() = default;
    ~TSpareFiles();  // removes every file still kept
    TSpareFiles(const TSpareFiles&) = delete;
    TSpareFiles& operator=(const TSpareFiles&) = delete;

    // The file at path is no longer wanted: it is kept, under a pending-write name beside
    // besideOf (in the same folder as path), or removed. False, with errno, when it is
    // still at path. openFd, when not -1, is the file already open for writing, which is
    // kept instead of opening it again (it is taken in any case: closed when not kept),
    // and size its length (-1: not known). atStart: openFd is at its start already.
    bool Retire(const std::string& path, const std::string& besideOf, int openFd = -1, int64_t size = -1,
                bool atStart = false);
    // A kept file of path's folder, open for writing at its start (with what it held
    // still after that, size bytes in all or -1 when not known: cut it to what was
    // written when that is less): its descriptor and name are the caller's from here
    // (rename it, or close and unlink it). False when none is kept there.
    // With the length the file will have (about), the longest kept file no longer than
    // that is taken, so that it need not be cut (which frees blocks, the dearest part of
    // a truncation); else the one kept last.
    bool Take(const std::string& path, int& fd, std::string& name, int64_t& size, int64_t willHave = -1);
    bool Take(const std::string& path, int& fd, std::string& name) {
        int64_t size;
        return Take(path, fd, name, size);
    }
    // Removes every file still kept.
    void Clear();

    // At most this many are kept (one per folder and writer is what a pass needs);
    // past it the oldest is removed.
    static constexpr size_t kMaxKept = 16;

  private:
    struct TKept {
        std::string Folder, Name;
        int Fd;
        int64_t Size;
    };
    std::mutex M;
    std::vector<TKept> Kept;  // oldest first
};

}  // namespace plat

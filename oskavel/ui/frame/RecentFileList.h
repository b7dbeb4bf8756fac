#pragma once
// The recent-file list of the File menu: the last profiles opened or saved, newest first,
// at most four, kept under "Recent File List" as "File1" to "File4".
//
// Thread rules: window thread only.
#include <string>
#include <vector>

class CRecentFileList {
  public:
    static constexpr size_t kSize = 4;

    // Reads the stored entries.
    void ReadList();
    // Puts path first (once; the same path in another spelling of its case is another file),
    // drops the oldest beyond the four, and stores the list.
    void Add(const std::string& path);
    // Drops the entry at index (a file that no longer opens) and stores the list.
    void Remove(size_t index);
    const std::vector<std::string>& Entries() const { return entries_; }

  private:
    void writeList() const;
    std::vector<std::string> entries_;
};

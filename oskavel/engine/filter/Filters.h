#pragma once
// The twelve filter classes. Own texts after "type;" (see each class), written and read
// with "." and plain digits whatever the process locale.
#include "oskavel/engine/filter/FilterNode.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// 0: passes every object; the root of every filter tree.
class CNoFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterNone; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    bool ParseParams(const std::string& ownText) override;
};

// 1: "mode,bytes", mode 1 smaller, 0 larger. Sizes are 64-bit; an older negative text is a
// size above 2 Gb written as a signed 32-bit number.
class CSizeFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterSize; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    // A length not known yet (0) passes in both modes.
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    // The dialog's number and unit (0 bytes, 1 Kb, 2 Mb) for a size, and back (the product's
    // fraction dropped).
    static void SizeToDialog(std::uint64_t bytes, double& value, int& unit);
    static std::uint64_t SizeFromDialog(double value, int unit);

    int m_mode = 1;
    std::uint64_t m_size = 0;
};

// 2: "mode,date" with the date as a day count with six decimals; mode 0 since, 1 before.
class CDateFilter : public CFilterNode {
  public:
    CDateFilter();
    FilterType GetType() const override { return FilterDate; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    // An object without a Last-Modified date passes.
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    plat::TDateTime m_date;
    int m_mode = 0;
};

// 3: "mode", 1 HTML, 0 binary. An object of unknown kind passes.
class CObjectTypeFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterObjectType; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    int m_mode = 1;
};

// 4: the lower-case MIME types separated by ";". An object passes when it has no type or its
// type (without parameters, any case) occurs in the list.
class CMimeTypeFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterMimeType; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    // An empty list is refused: the dialog cannot confirm a filter that passes nothing typed.
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    std::string m_list;
};

// 5: "exclude;entry,entry,..." Entries match as parts of the address as stored (each entry
// lower-cased); "%root%" stands for the root object's address, so it matches the addresses
// that hold it whole. "%rootfolder%" matches the root itself and the addresses below the
// root's folder (its address up to the last "/" of its path): with a page as the root
// (http://host/docs/index.html) that is everything under http://host/docs/.
inline constexpr const char* kRootEntry = "%root%";
inline constexpr const char* kRootFolderEntry = "%rootfolder%";
// The folder of an address: up to and including the last "/" of its path, without query or
// fragment; an address without a path gets its "/" added.
std::string RootFolderOf(const std::string& url);

class CUrlFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterUrl; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    // Entries are appended to those held; a text without ";" keeps exclude (an older form).
    bool ParseParams(const std::string& ownText) override;

    std::vector<std::string> m_entries;
    int m_exclude = 1;

  protected:
    // "'a', 'b' or 'c'", "%root%" shown as 'Root URL', "%rootfolder%" as 'Root folder'.
    std::string EntryList() const;
    bool ConfigureEntries(QObject* parent, int dialogId);
};

// 8: as the URL filter, entries are extensions with their dot (".jpg").
class CExtensionFilter : public CUrlFilter {
  public:
    FilterType GetType() const override { return FilterExtension; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;

    // The extension of a plain path, lower-cased, with its dot; empty when none.
    static std::string PathExtension(const std::string& plainPath);
};

// 6: "N;mode", mode 1 "no more than", 0 "at least".
class CDepthFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterDepth; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    int m_n = 0;
    int m_mode = 1;

  protected:
    bool ConfigureDepth(QObject* parent, int dialogId);
};

// 9: as the depth filter, counting server changes; N 0 means the root's server only.
class CServerDepthFilter : public CDepthFilter {
  public:
    FilterType GetType() const override { return FilterServerDepth; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
};

// 7: "seconds": the download time may not exceed it.
class CDownloadTimeFilter : public CFilterNode {
  public:
    FilterType GetType() const override { return FilterDownloadTime; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    long m_seconds = 20;
};

// 10: "days": the date filter's "since" test against now minus that many days, the date
// taken whenever the days are set.
class CAgeFilter : public CDateFilter {
  public:
    CAgeFilter();
    FilterType GetType() const override { return FilterAge; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    void SetDays(int days);
    int m_days = 7;
};

// 11: "matchcase;keyword;not" (older form "matchcase;keyword"). Pages are searched chunk by
// chunk as they are read; a page where the keyword was found stays found, and the end of
// the previous chunk is kept so that a keyword split across two reads is found too.
class CKeywordFilter : public CFilterNode {
  public:
    // Keywords are kept to the length a filter text holds.
    static constexpr std::size_t kMaxKeyword = 500;
    // Pages whose unfinished search keeps a chunk's end; beyond it those ends are dropped.
    static constexpr std::size_t kMaxPendingPages = 10000;

    FilterType GetType() const override { return FilterKeyword; }
    std::string GetDescription() const override;
    void GetFailureReason(std::string& reason) const override;
    void ResetCaches() override;
    bool Test(CFilterSubject* object) override;
    bool Configure(QObject* parent) override;
    void GetOwnText(std::string& out) const override;
    bool ParseParams(const std::string& ownText) override;

    int m_matchCase = 0;
    int m_not = 0;
    std::string m_keyword;

  private:
    struct Pending {
        std::string tail;       // the last bytes of the chunks searched, shorter than the keyword
        std::uint64_t end = 0;  // body offset just after them
    };
    // Workers test the node at once under its read lock: the pages' results have a lock of
    // their own.
    std::mutex m_cacheLock;
    std::unordered_map<const CFilterSubject*, bool> m_found;
    std::unordered_map<const CFilterSubject*, Pending> m_pending;
};

#pragma once
// File-type tables: extension -> MIME type, MIME type -> extension, and the class of a
// MIME type. Filled once per process from the system's MIME database ("/etc/mime.types")
// and then from the classes root of our registry store where it has entries (those come
// later and so win a lookup).
//
// Window thread only; the two global tables are made by UFileTypes::Init at start and
// freed by UFileTypes::Done.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/engine/store/Site.h"

namespace plat {
class RegistryStore;
}

// Views of text the table keeps: the system list's, or its own copy of an added entry.
struct TFileType {
    std::string_view Extension;  // lower case, no leading "."
    std::string_view MimeType;   // lower case
};

// Where the tables are filled from.
struct TFileTypeSources {
    std::string mimeTypesFile = "/etc/mime.types";
    // Classes root of this store; null: the process-wide store.
    plat::RegistryStore* registry = nullptr;
    // Receives the event-log lines of loading; unset, they go to the event log.
    std::function<void(const std::string&)> log;
};

// Views of text that outlives the index -> a number, the last one set winning: one flat
// block of slots instead of a node per key, as a table fills two thousand keys at start.
class TKeyIndex {
  public:
    static constexpr uint32_t npos = UINT32_MAX;
    void Set(std::string_view key, uint32_t value);
    // Room for this many keys without growing.
    void Reserve(size_t keys);
    // Sets the key only where it is not there yet; whether it was set.
    bool Insert(std::string_view key, uint32_t value);
    uint32_t Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != npos; }

  private:
    struct TSlot {
        const char* key = nullptr;
        uint32_t size = 0;
        uint32_t value = npos;  // npos: empty
    };
    size_t SlotOf(std::string_view key) const;
    std::vector<TSlot> slots_;  // a power of two, at most half full
    size_t count_ = 0;
};

// The file-type table: one entry per extension, in load order. The entries of the system
// list are views into its text, which the table keeps; the look-up by the key the table
// is not made for is indexed only when first asked for.
class TFileTypes {
  public:
    explicit TFileTypes(TFileTypeSources sources = {});
    virtual ~TFileTypes();
    TFileTypes(const TFileTypes&) = delete;
    TFileTypes& operator=(const TFileTypes&) = delete;

    // A leading "." of the extension is dropped; both are stored in lower case.
    void Add(std::string_view extension, std::string_view mimeType);
    // Of the entries with this extension (leading "." dropped, letter case ignored),
    // the last one's type; "" when none.
    std::string MimeTypeOf(std::string_view extension) const;
    // Of the entries with this type (letter case ignored), the last one's extension;
    // "" when none.
    std::string ExtensionOf(std::string_view mimeType) const;

    size_t Count() const { return items_.size(); }
    const TFileType& Get(size_t i) const { return items_.at(i); }

  protected:
    struct TNoLoad {};
    // Which key the table is looked up by; its index is kept from the start.
    enum TKey { kByExtension = 0, kByType = 1 };
    TFileTypes(TFileTypeSources sources, TNoLoad, TKey key = kByExtension);
    // Fills the list; each class loads in its own constructor.
    virtual void Load();
    void Log(const std::string& line) const;
    // Adds an entry of the system list (lower case, no "."), whose text the table keeps
    // (KeepText) unless the key is taken already; whether it was added.
    bool AddListed(std::string_view extension, std::string_view mimeType);
    void KeepText(std::shared_ptr<const std::string> text);
    // Room for this many entries of the list.
    void Reserve(size_t entries);

    TFileTypeSources sources_;

  private:
    void Append(TFileType entry);
    const TKeyIndex& Index(TKey key) const;
    const TKey key_;
    std::shared_ptr<const std::string> listText_;
    std::deque<std::string> added_;  // texts of added entries; they stay in place
    std::vector<TFileType> items_;
    mutable TKeyIndex last_[2];  // last entry by extension, by type
    mutable std::once_flag indexed_[2];
    mutable bool ready_[2] = {false, false};
};

// The MIME table: one entry per MIME type with its preferred extension.
class TMimeTypes : public TFileTypes {
  public:
    explicit TMimeTypes(TFileTypeSources sources = {});

  protected:
    void Load() override;
};

// Class bit of a MIME type by the text before its first "/" (lower case): text ->
// Text, image -> Graphics, audio and video -> Multimedia, empty -> 0 (no class, accepted
// by every set), anything else -> Others.
TFileTypeClasses FileTypeClassOf(std::string_view mimeType);
// Whether a set of classes takes a MIME type; always true for an empty major type.
bool ClassAccepts(std::string_view mimeType, TFileTypeClasses set);

namespace UFileTypes {
// Creates both global tables (replacing earlier ones); an error logs
// "Failed to create UFileTypes" and leaves empty tables. Then sets the MIME entries that
// make local copies open right (".htm", ".html" text/html, ".jpeg", ".jpg" image/jpeg,
// ".gif" image/gif, and ".jpg" as the extension of image/jpeg), each only where its key
// exists already; the tables keep what was there before.
void Init(const TFileTypeSources& sources = {});
void Done();
// The global tables; empty tables before Init.
const TFileTypes& FileTypeTable();
const TFileTypes& MimeTable();
}  // namespace UFileTypes

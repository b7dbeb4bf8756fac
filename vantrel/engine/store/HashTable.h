#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/engine/store/Pages.h"

// String -> 32-bit hash, one byte a step. Below 2^28, never negative.
uint32_t ElfHash(std::string_view key);
// String -> 32-bit hash of the file list's indexes, eight bytes a step: the list hashes
// every address it is asked about, and most found links are asked about.
uint32_t WordHash(std::string_view key);
// Smallest prime >= n for n up to 16,801,801 (4099 squared); an odd n above that is
// returned as it is.
uint32_t NextPrime(uint32_t n);

// Open-addressing hash table with linear probing, a prime number of slots and growth
// before it is two thirds full.
//
// A table keeps its own copy of every key, unless it is given a key reader: then a
// slot holds only the value and six bits of the key's hash, and the key of a slot is
// read back through the reader from its value. The file list uses that form because its
// records hold every key already; copying them would double the list's memory.
class ThtHashTableLinear {
  public:
    using THashFunc = uint32_t (*)(std::string_view);
    using TKeyReader = std::function<std::string_view(int32_t value)>;
    using TDisposeItem = std::function<void(std::string_view key, int32_t value)>;

    ThtHashTableLinear(uint32_t requestedCapacity, THashFunc hash, TKeyReader keyOf = {});
    ~ThtHashTableLinear();
    ThtHashTableLinear(const ThtHashTableLinear&) = delete;
    ThtHashTableLinear& operator=(const ThtHashTableLinear&) = delete;

    // Every slot in use goes to OnDisposeItem (when set); then all slots are empty.
    void Clear();
    // Found -> true and its value; else false and value 0.
    bool Find(std::string_view key, int32_t& value) const;
    // Throws std::runtime_error "ThtHashTableLinear.Insert: duplicate key" /
    // "ThtHashTableLinear.Insert: table is full".
    void Insert(std::string_view key, int32_t value);
    // Grows now, along the usual sizes, so that count keys fit without growing again.
    void Reserve(uint32_t count);
    // Inserts when the key is absent (true); otherwise false and the present value.
    bool InsertIfAbsent(std::string_view key, int32_t value, int32_t& present);
    // Marks the key's slot deleted; false when absent.
    bool Remove(std::string_view key);
    // Gives a present key a new value; false when absent.
    bool Update(std::string_view key, int32_t value);

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    // Probes of the last search (statistics only).
    uint32_t ProbeCount() const { return probeCount_; }

    TDisposeItem OnDisposeItem;

  private:
    friend class TFileList;

    // Five bytes a slot: the lists' memory is mostly their records, and the slots are
    // the rest. The tag holds the state in its top two bits and six bits of the key's
    // hash, which turn away nearly every other key without reading it.
#pragma pack(push, 1)
    struct TSlot {
        int32_t value;
        uint8_t tag;
    };
#pragma pack(pop)
    enum : uint8_t { kEmpty = 0, kDeleted = 1, kInUse = 2 };
    static uint8_t StateOf(uint8_t tag) { return tag >> 6; }
    static uint8_t MakeTag(uint8_t state, uint32_t hash) {
        return static_cast<uint8_t>((state << 6) | ((hash * 0x9E3779B1u) >> 26));
    }

    std::string_view KeyOfSlot(uint32_t i) const;
    uint32_t Hash(std::string_view key) const { return hashFunc_ ? hashFunc_(key) : 0; }
    // Found -> true and the slot; not found -> false and the slot to insert into
    // (the first deleted one met, else the empty one ending the search; -1 when full).
    bool FindPrim(std::string_view key, uint32_t hash, int64_t& slot) const;
    void Grow();
    void Rebuild(uint32_t newCapacity);  // same keys, fresh slots
    void Resize(uint32_t newCapacity);   // empty slots

    FileListDetail::TPages memory_;
    TSlot* table_ = nullptr;
    std::vector<std::string> keys_;  // own keys by slot, only without a key reader
    uint32_t count_ = 0;
    uint32_t deleted_ = 0;
    THashFunc hashFunc_;
    TKeyReader keyOf_;
    uint32_t capacity_ = 0;
    mutable uint32_t probeCount_ = 0;
};

/*
 * Maps string keys to 32-bit integers with open addressing, and supplies two string hashes and a
 * prime finder. Look-ups, inserts, removals and updates go through FindPrim, which names either
 * the slot of the key or the slot where it could go. Inserts watch how many slots are taken; when
 * too few are empty, Rebuild lays the keys out afresh in memory taken by Resize. Keys live in
 * keys_ or are read back by keyOf_ from the stored value, so in the second form the records must
 * stay readable while their values are in the table.
 */
#include "vantrel/engine/store/HashTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------------------
// Hashing

uint32_t ElfHash(std::string_view key) {
    uint32_t h = 0;
    // Without the test on g: with g zero both steps change nothing, and a branch
    // that goes either way at random costs more than the two operations.
    for (unsigned char c : key) {
        // Bits that reach the top four are folded into bits 4 to 7 and then cleared, so the next
        // shift loses nothing. For "ab", h is 0x61 and then 0x610 + 0x62 = 0x672.
        h = (h << 4) + c;
        uint32_t g = h & 0xF0000000u;
        h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t WordHash(std::string_view key) {
    constexpr uint64_t kMul = 0xBF58476D1CE4E5B9ull;
    const char* p = key.data();
    size_t n = key.size();
    // The length goes into the seed because a short tail is padded with zero bytes: otherwise "a"
    // and "a" followed by a zero byte would hash alike.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    auto step = [&h](uint64_t w) {
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    };
    uint64_t w;
    for (; n >= 8; p += 8, n -= 8) {
        std::memcpy(&w, p, 8);
        step(w);
    }
    if (n > 0) {
        // n has been counted down by now, so the full size decides. A key of 11 bytes is hashed as
        // bytes 0 to 7 and then 3 to 10; below eight bytes no such window exists.
        if (key.size() >= 8) {
            // The last eight bytes, some of them hashed already.
            std::memcpy(&w, key.data() + key.size() - 8, 8);
        } else {
            w = 0;
            for (size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
        }
        step(w);
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

namespace {

// The 565 primes from 2 to 4099.
const std::vector<uint32_t>& SmallPrimes() {
    static const std::vector<uint32_t> primes = [] {
        std::vector<uint32_t> p;
        std::vector<bool> composite(4100, false);
        for (uint32_t i = 2; i <= 4099; ++i) {
            if (composite[i]) continue;
            p.push_back(i);
            for (uint32_t j = i * i; j <= 4099; j += i) composite[j] = true;
        }
        return p;
    }();
    return primes;
}

}  // namespace

uint32_t NextPrime(uint32_t n) {
    if (n == 2) return 2;
    // 0 and 1 both end as 2 in the search below; 8 becomes 9 and gives 11. 4099 is itself prime,
    // so lower_bound has an answer for each n up to there.
    if (n % 2 == 0) ++n;
    const auto& primes = SmallPrimes();
    if (n <= 4099) return *std::lower_bound(primes.begin(), primes.end(), n);
    if (n > 16801801u) return n;
    for (uint32_t c = n;; c += 2) {
        auto root = static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(c))));
        bool prime = true;
        // Starts after 2, since c is odd here. A root rounded up merely adds one trial.
        for (size_t i = 1; i < primes.size() && primes[i] <= root; ++i)
            if (c % primes[i] == 0) {
                prime = false;
                break;
            }
        if (prime) return c;
    }
}

// ---------------------------------------------------------------------------
// ThtHashTableLinear

ThtHashTableLinear::ThtHashTableLinear(uint32_t requestedCapacity, THashFunc hash, TKeyReader keyOf)
    : hashFunc_(hash), keyOf_(std::move(keyOf)) {
    Resize(NextPrime(requestedCapacity < 1 ? 1 : requestedCapacity));
}

// Clear runs while the slots, the keys and the reader still exist, as OnDisposeItem needs them.
ThtHashTableLinear::~ThtHashTableLinear() { Clear(); }

void ThtHashTableLinear::Resize(uint32_t newCapacity) {
    capacity_ = newCapacity;
    // Fresh pages are zero: every slot empty.
    static_assert(kEmpty == 0);
    memory_ = FileListDetail::TPages(sizeof(TSlot) * capacity_, true);
    table_ = static_cast<TSlot*>(memory_.data());
    if (!keyOf_) keys_.assign(capacity_, std::string());
    count_ = 0;
    deleted_ = 0;
}

std::string_view ThtHashTableLinear::KeyOfSlot(uint32_t i) const {
    return keyOf_ ? keyOf_(table_[i].value) : std::string_view(keys_[i]);
}

void ThtHashTableLinear::Clear() {
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (StateOf(table_[i].tag) == kInUse && OnDisposeItem) OnDisposeItem(KeyOfSlot(i), table_[i].value);
        table_[i] = TSlot{0, MakeTag(kEmpty, 0)};
        if (!keyOf_) std::string().swap(keys_[i]);
    }
    count_ = 0;
    deleted_ = 0;
}

bool ThtHashTableLinear::FindPrim(std::string_view key, uint32_t hash, int64_t& slot) const {
    // A hash such as ElfHash gives addresses that differ only near their end (page-1.html,
    // page-2.html) neighbouring values, and linear probing would turn those into long runs
    // of taken slots; the values are scrambled before they pick the first slot.
    uint32_t mixed = hash;
    mixed ^= mixed >> 16;
    mixed *= 0x85EBCA6Bu;
    mixed ^= mixed >> 13;
    mixed *= 0xC2B2AE35u;
    mixed ^= mixed >> 16;
    const uint32_t start = capacity_ ? mixed % capacity_ : 0;
    const uint8_t want = MakeTag(kInUse, hash);
    int64_t firstDeleted = -1;
    uint32_t i = start;
    probeCount_ = 1;
    // A deleted slot cannot end the search, as the key may lie beyond it. With 11 slots and start
    // 9, let 9 and 10 hold other keys, 0 be deleted and 1 empty: the search wraps, ends at 1 after
    // four probes and offers slot 0.
    for (;;) {
        const TSlot& s = table_[i];
        const uint8_t state = StateOf(s.tag);
        if (state == kEmpty) {
            slot = firstDeleted >= 0 ? firstDeleted : i;
            return false;
        }
        if (state == kDeleted) {
            if (firstDeleted < 0) firstDeleted = i;
        } else if (s.tag == want && KeyOfSlot(i) == key) {
            slot = i;
            return true;
        }
        if (++i == capacity_) i = 0;
        if (i == start) {
            slot = firstDeleted;
            return false;
        }
        ++probeCount_;
    }
}

bool ThtHashTableLinear::Find(std::string_view key, int32_t& value) const {
    int64_t slot;
    if (FindPrim(key, Hash(key), slot)) {
        value = table_[slot].value;
        return true;
    }
    value = 0;
    return false;
}

void ThtHashTableLinear::Insert(std::string_view key, int32_t value) {
    int32_t present;
    if (!InsertIfAbsent(key, value, present))
        throw std::runtime_error("ThtHashTableLinear.Insert: duplicate key");
}

// With a key reader, the record behind value must be readable before the call, because a rebuild
// at the end reads the new key back through it. present is set only when the result is false.
bool ThtHashTableLinear::InsertIfAbsent(std::string_view key, int32_t value, int32_t& present) {
    const uint32_t hash = Hash(key);
    int64_t slot;
    if (FindPrim(key, hash, slot)) {
        present = table_[slot].value;
        return false;
    }
    if (slot < 0) throw std::runtime_error("ThtHashTableLinear.Insert: table is full");
    if (StateOf(table_[slot].tag) == kDeleted) --deleted_;
    table_[slot] = TSlot{value, MakeTag(kInUse, hash)};
    if (!keyOf_) keys_[slot].assign(key);
    ++count_;
    // Deleted slots lengthen every search like used ones, so they count towards the
    // fill limit too; a table that is mostly deleted slots is rebuilt at its size.
    if (3ull * (count_ + deleted_) > 2ull * capacity_) {
        // In 11 slots the eighth taken slot passes the limit (24 > 22). Eight keys lead to Grow
        // and 23 slots; five keys and three deleted slots lead to a rebuild at 11.
        if (3ull * count_ > 2ull * capacity_)
            Grow();
        else
            Rebuild(capacity_);
    }
    return true;
}

bool ThtHashTableLinear::Remove(std::string_view key) {
    int64_t slot;
    if (!FindPrim(key, Hash(key), slot)) return false;
    // Not marked empty: a search for a key that was once pushed past this slot would stop here and
    // miss it.
    table_[slot] = TSlot{0, MakeTag(kDeleted, 0)};
    if (!keyOf_) std::string().swap(keys_[slot]);
    --count_;
    ++deleted_;
    return true;
}

bool ThtHashTableLinear::Update(std::string_view key, int32_t value) {
    int64_t slot;
    if (!FindPrim(key, Hash(key), slot)) return false;
    // Tag and position stay as they are, so with a key reader the new value must read back as the
    // same key.
    table_[slot].value = value;
    return true;
}

// Never shrinks. For 100 keys, 11 slots go through 23, 47 and 97 to 197, the first size where 300
// is not above twice the capacity.
void ThtHashTableLinear::Reserve(uint32_t count) {
    uint32_t cap = capacity_;
    while (3ull * count > 2ull * cap && cap < 0x7FFFFFFFu / 2) cap = NextPrime(2 * cap + 1);
    if (cap != capacity_) Rebuild(cap);
}

void ThtHashTableLinear::Grow() { Rebuild(NextPrime(2 * capacity_ + 1)); }

void ThtHashTableLinear::Rebuild(uint32_t newCapacity) {
    // Moving the pages keeps their address, so old stays valid until oldMemory is destroyed at the
    // end of the function.
    FileListDetail::TPages oldMemory = std::move(memory_);
    const TSlot* old = table_;
    std::vector<std::string> oldKeys = std::move(keys_);
    const uint32_t oldCapacity = capacity_;
    Resize(newCapacity);
    // Old slot order, so the new layout is the one the table always had.
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (StateOf(old[i].tag) != kInUse) continue;
        std::string_view key = keyOf_ ? keyOf_(old[i].value) : std::string_view(oldKeys[i]);
        // The tag keeps just six bits, so the hash is worked out again. The key may be a view into
        // oldKeys[i], which is why that string is moved only after the search.
        const uint32_t hash = Hash(key);
        int64_t slot;
        FindPrim(key, hash, slot);
        table_[slot] = TSlot{old[i].value, MakeTag(kInUse, hash)};
        if (!keyOf_) keys_[slot] = std::move(oldKeys[i]);
        ++count_;
    }
}

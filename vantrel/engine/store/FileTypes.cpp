#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/store/HashTable.h"

#include <array>
#include <cstring>
#include <memory>

#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "vantrel/engine/base/Log.h"

namespace {

std::string Lower(std::string_view s) { return LowerCase(std::string(s)); }

std::string_view DropDot(std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    return ext;
}

// The type lines of a mime.types file: the type, then its extensions, as views into
// the file's text, lower-cased where they lie, as both tables store them. Both tables
// read the same file at start; it is read and split once, and the tables keep its text.
struct TMimeLine {
    std::string_view Type;
    size_t First, End;  // the extensions: Words[First, End)
};
struct TMimeFile {
    std::string Path;
    std::shared_ptr<std::string> Text;
    bool Ok = false;
    bool Dotted = false;  // an extension is written with its "."
    std::vector<std::string_view> Words;
    std::vector<TMimeLine> Lines;
};

// What a byte of a mime.types file is to the split.
enum : unsigned char { kWordByte, kUpperByte, kBlank, kLineEnd, kComment, kZero };
constexpr std::array<unsigned char, 256> kByteKinds = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpperByte;
    for (int c = 1; c <= ' '; ++c) t[c] = kBlank;
    t['\n'] = kLineEnd;
    t['#'] = kComment;
    t[0] = kZero;  // a blank, or the end of the text
    return t;
}();

// A line is cut at its first "#"; words are split at bytes up to the space. Only lines
// of a type and at least one extension are kept (about half of a system list's lines
// name a type alone).
void SplitMimeFile(TMimeFile& f) {
    std::string& data = *f.Text;
    char* p = data.data();
    char* const end = p + data.size();  // *end is the string's closing zero
    auto kind = [](const char* c) { return kByteKinds[static_cast<unsigned char>(*c)]; };
    while (p < end) {
        const size_t first = f.Words.size();
        unsigned char upper = 0;  // kUpperByte where a kept word may need lowering
        for (;;) {
            unsigned char k;
            while ((k = kind(p)) == kBlank || (k == kZero && p < end)) ++p;
            if (k > kUpperByte) break;
            char* w = p;
            while ((k = kind(p)) <= kUpperByte) {
                upper |= k;
                ++p;
            }
            f.Words.emplace_back(w, size_t(p - w));
        }
        if (f.Words.size() - first >= 2) {
            for (size_t i = first; i < f.Words.size(); ++i) {
                char* w = const_cast<char*>(f.Words[i].data());
                if (i > first && *w == '.') f.Dotted = true;
                if (upper)
                    for (size_t k = 0; k < f.Words[i].size(); ++k) w[k] = plat::LowerChar(w[k]);
            }
            f.Lines.push_back({f.Words[first], first + 1, f.Words.size()});
        } else {
            f.Words.resize(first);
        }
        if (p < end && *p != '\n') {
            p = static_cast<char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!p) break;
        }
        ++p;
    }
}

// The last file read, kept only while UFileTypes::Init fills both tables.
TMimeFile* gSharedMimeFile = nullptr;

// The split file at path: the one Init read already, else a fresh read into own.
const TMimeFile& MimeFile(const std::string& path, TMimeFile& own) {
    TMimeFile* f = gSharedMimeFile;
    if (f && f->Path == path) return *f;
    f = gSharedMimeFile && gSharedMimeFile->Path.empty() ? gSharedMimeFile : &own;
    f->Path = path;
    f->Text = std::make_shared<std::string>();
    f->Ok = plat::ReadWholeFile(path, *f->Text);
    if (f->Ok) {
        f->Words.reserve(4096);
        f->Lines.reserve(2048);
        SplitMimeFile(*f);
    }
    return *f;
}

plat::RegistryStore& Store(const TFileTypeSources& s) { return s.registry ? *s.registry : plat::Registry(); }

const std::string kMimeDatabase = "\\MIME\\Database\\Content Type";

bool ReadString(plat::RegistryStore& reg, const std::string& key, const std::string& name, std::string& out) {
    plat::RegValue v;
    if (reg.QueryValue(plat::HKEY_CLASSES_ROOT, key, name, v) != 0 || v.type != plat::RegType::String)
        return false;
    out = v.data;
    return true;
}

}  // namespace

size_t TKeyIndex::SlotOf(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = WordHash(key) & mask;
    while (slots_[i].value != npos && std::string_view(slots_[i].key, slots_[i].size) != key)
        i = (i + 1) & mask;
    return i;
}

uint32_t TKeyIndex::Find(std::string_view key) const {
    return slots_.empty() ? npos : slots_[SlotOf(key)].value;
}

void TKeyIndex::Reserve(size_t keys) {
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (keys * 2 > size) size *= 2;
    if (size == slots_.size()) return;
    std::vector<TSlot> old = std::move(slots_);
    slots_.assign(size, TSlot{});
    for (const TSlot& s : old)
        if (s.value != npos) slots_[SlotOf(std::string_view(s.key, s.size))] = s;
}

void TKeyIndex::Set(std::string_view key, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) Reserve(count_ + 1);
    TSlot& s = slots_[SlotOf(key)];
    if (s.value == npos) ++count_;
    s = {key.data(), uint32_t(key.size()), value};
}

bool TKeyIndex::Insert(std::string_view key, uint32_t value) {
    if (!slots_.empty() && (count_ + 1) * 2 <= slots_.size()) {
        TSlot& s = slots_[SlotOf(key)];
        if (s.value != npos) return false;
        ++count_;
        s = {key.data(), uint32_t(key.size()), value};
        return true;
    }
    if (Contains(key)) return false;
    Set(key, value);
    return true;
}

TFileTypes::TFileTypes(TFileTypeSources sources) : TFileTypes(std::move(sources), TNoLoad{}) {
    TFileTypes::Load();
}

TFileTypes::TFileTypes(TFileTypeSources sources, TNoLoad, TKey key)
    : sources_(std::move(sources)), key_(key) {
    std::call_once(indexed_[key_], [this] { ready_[key_] = true; });
}

TFileTypes::~TFileTypes() = default;

void TFileTypes::Log(const std::string& line) const {
    if (sources_.log)
        sources_.log(line);
    else
        GlobalLog().Add(line);
}

void TFileTypes::KeepText(std::shared_ptr<const std::string> text) { listText_ = std::move(text); }

void TFileTypes::Reserve(size_t entries) {
    items_.reserve(entries);
    last_[key_].Reserve(entries);
}

void TFileTypes::Add(std::string_view extension, std::string_view mimeType) {
    std::string& ext = added_.emplace_back(Lower(DropDot(extension)));
    std::string& type = added_.emplace_back(Lower(mimeType));
    Append({ext, type});
}

bool TFileTypes::AddListed(std::string_view extension, std::string_view mimeType) {
    const uint32_t i = uint32_t(items_.size());
    if (!last_[key_].Insert(key_ == kByExtension ? extension : mimeType, i)) return false;
    items_.push_back({extension, mimeType});
    const TKey other = key_ == kByExtension ? kByType : kByExtension;
    if (ready_[other]) last_[other].Set(other == kByExtension ? extension : mimeType, i);
    return true;
}

void TFileTypes::Append(TFileType entry) {
    const uint32_t i = uint32_t(items_.size());
    items_.push_back(entry);
    if (ready_[kByExtension]) last_[kByExtension].Set(entry.Extension, i);
    if (ready_[kByType]) last_[kByType].Set(entry.MimeType, i);
}

const TKeyIndex& TFileTypes::Index(TKey key) const {
    std::call_once(indexed_[key], [this, key] {
        last_[key].Reserve(items_.size());
        for (uint32_t i = 0; i < items_.size(); ++i)
            last_[key].Set(key == kByExtension ? items_[i].Extension : items_[i].MimeType, i);
        ready_[key] = true;
    });
    return last_[key];
}

std::string TFileTypes::MimeTypeOf(std::string_view extension) const {
    const uint32_t i = Index(kByExtension).Find(Lower(DropDot(extension)));
    return i == TKeyIndex::npos ? std::string() : std::string(items_[i].MimeType);
}

std::string TFileTypes::ExtensionOf(std::string_view mimeType) const {
    const uint32_t i = Index(kByType).Find(Lower(mimeType));
    return i == TKeyIndex::npos ? std::string() : std::string(items_[i].Extension);
}

// Every extension once, with the type that names it first in the database (an
// extension key has one type).
void TFileTypes::Load() {
    TMimeFile own;
    const TMimeFile& f = MimeFile(sources_.mimeTypesFile, own);
    if (f.Ok) {
        KeepText(f.Text);
        Reserve(f.Words.size() - f.Lines.size());
        if (!f.Dotted) {
            for (const TMimeLine& l : f.Lines)
                for (size_t w = l.First; w < l.End; ++w) AddListed(f.Words[w], l.Type);
        } else {
            // "x" and ".x" are both keys of the list, but one entry's extension.
            TKeyIndex seen;
            for (const TMimeLine& l : f.Lines)
                for (size_t w = l.First; w < l.End; ++w)
                    if (seen.Insert(f.Words[w], 0)) Append({DropDot(f.Words[w]), l.Type});
        }
    }
    // Extension keys of the classes root, in key order.
    plat::RegistryStore& reg = Store(sources_);
    std::vector<std::string> keys;
    if (reg.EnumKeys(plat::HKEY_CLASSES_ROOT, "", keys) != 0) return;
    std::string type;
    for (const auto& k : keys)
        if (!k.empty() && k[0] == '.' && ReadString(reg, "\\" + k, "Content Type", type)) Add(k, type);
}

TMimeTypes::TMimeTypes(TFileTypeSources sources) : TFileTypes(std::move(sources), TNoLoad{}, kByType) {
    TMimeTypes::Load();
}

// Every type once, with its first extension, the one the database prefers.
void TMimeTypes::Load() {
    TMimeFile own;
    const TMimeFile& f = MimeFile(sources_.mimeTypesFile, own);
    bool ok = f.Ok;
    if (ok) {
        KeepText(f.Text);
        Reserve(f.Lines.size());
        for (const TMimeLine& l : f.Lines) {
            // A fetched JPEG is named ".jpg", as the program's own start-up entry says;
            // the system list names "jpeg" first, which turned every "x.jpg" into
            // "x.jpg.jpeg".
            std::string_view e = f.Words[l.First];
            if (l.Type == "image/jpeg")
                for (size_t w = l.First; w < l.End; ++w)
                    if (f.Words[w] == "jpg") e = f.Words[w];
            AddListed(DropDot(e), l.Type);
        }
    }
    plat::RegistryStore& reg = Store(sources_);
    std::vector<std::string> types;
    if (reg.KeyExists(plat::HKEY_CLASSES_ROOT, kMimeDatabase)) {
        if (reg.EnumKeys(plat::HKEY_CLASSES_ROOT, kMimeDatabase, types) != 0) ok = false;
        std::string ext;
        for (const auto& t : types)
            if (ReadString(reg, kMimeDatabase + "\\" + t, "Extension", ext)) Add(ext, t);
    }
    if (!ok) Log("Failed to get MimeTypes from registry");
}

TFileTypeClasses FileTypeClassOf(std::string_view mimeType) {
    size_t slash = mimeType.find('/');
    if (slash == std::string_view::npos) return 0;
    std::string major = Lower(mimeType.substr(0, slash));
    if (major.empty()) return 0;
    if (major == "text") return static_cast<TFileTypeClasses>(TFileTypeClass::Text);
    if (major == "image") return static_cast<TFileTypeClasses>(TFileTypeClass::Graphics);
    if (major == "audio" || major == "video")
        return static_cast<TFileTypeClasses>(TFileTypeClass::Multimedia);
    return static_cast<TFileTypeClasses>(TFileTypeClass::Others);
}

bool ClassAccepts(std::string_view mimeType, TFileTypeClasses set) {
    TFileTypeClasses c = FileTypeClassOf(mimeType);
    return c == 0 || (set & c) != 0;
}

namespace UFileTypes {
namespace {
std::unique_ptr<TFileTypes> gFileTypes;
std::unique_ptr<TFileTypes> gMimeTypes;

struct TEmptyTypes : TFileTypes {
    TEmptyTypes() : TFileTypes({}, TNoLoad{}) {}
};

const TFileTypes& Empty() {
    static const TEmptyTypes empty;
    return empty;
}
}  // namespace

void Init(const TFileTypeSources& sources) {
    Done();
    TMimeFile shared;
    gSharedMimeFile = &shared;
    struct TForget {
        ~TForget() { gSharedMimeFile = nullptr; }
    } forget;
    try {
        gFileTypes = std::make_unique<TFileTypes>(sources);
        gMimeTypes = std::make_unique<TMimeTypes>(sources);
    } catch (const std::exception&) {
        gFileTypes.reset();
        gMimeTypes.reset();
        if (sources.log)
            sources.log("Failed to create UFileTypes");
        else
            GlobalLog().Add("Failed to create UFileTypes");
    }
    // Nothing is created: only keys that exist get their value; errors are ignored.
    static const struct {
        const char* key;
        const char* name;
        const char* value;
    } kWrites[] = {
        {"\\.htm", "Content Type", "text/html"},
        {"\\.html", "Content Type", "text/html"},
        {"\\.jpeg", "Content Type", "image/jpeg"},
        {"\\.gif", "Content Type", "image/gif"},
        {"\\.jpg", "Content Type", "image/jpeg"},
        {"\\MIME\\Database\\Content Type\\image/jpeg", "Extension", ".jpg"},
    };
    try {
        plat::RegistryStore& reg = Store(sources);
        for (const auto& w : kWrites)
            if (reg.KeyExists(plat::HKEY_CLASSES_ROOT, w.key))
                reg.SetValue(plat::HKEY_CLASSES_ROOT, w.key, w.name, plat::RegValue::String(w.value));
    } catch (const std::exception&) {
    }
}

void Done() {
    gFileTypes.reset();
    gMimeTypes.reset();
}

const TFileTypes& FileTypeTable() { return gFileTypes ? *gFileTypes : Empty(); }
const TFileTypes& MimeTable() { return gMimeTypes ? *gMimeTypes : Empty(); }
}  // namespace UFileTypes

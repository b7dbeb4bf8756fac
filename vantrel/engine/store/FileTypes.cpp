#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/base/CaseTable.h"

#include <memory>
#include <span>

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
// the file's text, lower-cased once as both tables store them. Both tables read the same
// file at start; it is read and split once.
struct TMimeLine {
    std::string_view Type;
    size_t First, End;  // the extensions: Words[First, End)
};
struct TMimeFile {
    std::string Path, Data;
    bool Ok = false;
    std::vector<std::string_view> Words;
    std::vector<TMimeLine> Lines;
};

void SplitMimeFile(TMimeFile& f) {
    LowerCaseInPlace(f.Data);
    const std::string& data = f.Data;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        std::string_view l(data.data() + pos, eol - pos);
        pos = eol + 1;
        if (size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        const size_t first = f.Words.size();
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && static_cast<unsigned char>(l[i]) <= ' ') ++i;
            size_t start = i;
            while (i < l.size() && static_cast<unsigned char>(l[i]) > ' ') ++i;
            if (i > start) f.Words.push_back(l.substr(start, i - start));
        }
        if (f.Words.size() - first >= 2)
            f.Lines.push_back({f.Words[first], first + 1, f.Words.size()});
        else
            f.Words.resize(first);
    }
}

// The last file read, kept only while UFileTypes::Init fills both tables.
TMimeFile* gSharedMimeFile = nullptr;

// Calls line(type, extensions) for every type line of a mime.types file, all in lower case.
template <class F>
bool ForEachMimeLine(const std::string& path, F&& line) {
    TMimeFile own;
    TMimeFile* f = gSharedMimeFile;
    if (!f || f->Path != path) {
        f = gSharedMimeFile && gSharedMimeFile->Path.empty() ? gSharedMimeFile : &own;
        f->Path = path;
        f->Ok = plat::ReadWholeFile(path, f->Data);
        if (f->Ok) SplitMimeFile(*f);
    }
    if (!f->Ok) return false;
    for (const TMimeLine& l : f->Lines)
        line(l.Type, std::span<const std::string_view>(f->Words.data() + l.First, l.End - l.First));
    return true;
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
    uint64_t h = 1469598103934665603ull;  // FNV-1a: the keys are short
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    const size_t mask = slots_.size() - 1;
    size_t i = size_t(h ^ (h >> 29)) & mask;
    while (slots_[i].value != npos && std::string_view(slots_[i].key, slots_[i].size) != key)
        i = (i + 1) & mask;
    return i;
}

uint32_t TKeyIndex::Find(std::string_view key) const {
    return slots_.empty() ? npos : slots_[SlotOf(key)].value;
}

void TKeyIndex::Set(std::string_view key, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) {
        // A system list has about two thousand entries: room for them at once.
        std::vector<TSlot> old = std::move(slots_);
        slots_.assign(old.empty() ? 4096 : old.size() * 2, TSlot{});
        for (const TSlot& s : old)
            if (s.value != npos) slots_[SlotOf(std::string_view(s.key, s.size))] = s;
    }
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

TFileTypes::TFileTypes(TFileTypeSources sources, TNoLoad) : sources_(std::move(sources)) {}

TFileTypes::~TFileTypes() = default;

void TFileTypes::Log(const std::string& line) const {
    if (sources_.log)
        sources_.log(line);
    else
        GlobalLog().Add(line);
}

void TFileTypes::Add(std::string_view extension, std::string_view mimeType) {
    Append(TFileType{Lower(DropDot(extension)), Lower(mimeType)});
}

void TFileTypes::AddLowered(std::string_view extension, std::string_view mimeType) {
    Append(TFileType{std::string(DropDot(extension)), std::string(mimeType)});
}

void TFileTypes::Append(TFileType&& entry) {
    TFileType& t = items_.emplace_back(std::move(entry));
    lastByExtension_.Set(t.Extension, uint32_t(items_.size() - 1));
    lastByType_.Set(t.MimeType, uint32_t(items_.size() - 1));
}

std::string TFileTypes::MimeTypeOf(std::string_view extension) const {
    const uint32_t i = lastByExtension_.Find(Lower(DropDot(extension)));
    return i == TKeyIndex::npos ? std::string() : items_[i].MimeType;
}

std::string TFileTypes::ExtensionOf(std::string_view mimeType) const {
    const uint32_t i = lastByType_.Find(Lower(mimeType));
    return i == TKeyIndex::npos ? std::string() : items_[i].Extension;
}

// Every extension once, with the type that names it first in the database (an
// extension key has one type).
void TFileTypes::Load() {
    TKeyIndex seen;  // views into the file's text
    ForEachMimeLine(sources_.mimeTypesFile,
                    [&](std::string_view type, std::span<const std::string_view> exts) {
                        for (auto e : exts)
                            if (seen.Insert(e, 0)) AddLowered(e, type);
                    });
    // Extension keys of the classes root, in key order.
    plat::RegistryStore& reg = Store(sources_);
    std::vector<std::string> keys;
    if (reg.EnumKeys(plat::HKEY_CLASSES_ROOT, "", keys) != 0) return;
    std::string type;
    for (const auto& k : keys)
        if (!k.empty() && k[0] == '.' && ReadString(reg, "\\" + k, "Content Type", type)) Add(k, type);
}

TMimeTypes::TMimeTypes(TFileTypeSources sources) : TFileTypes(std::move(sources), TNoLoad{}) {
    TMimeTypes::Load();
}

// Every type once, with its first extension, the one the database prefers.
void TMimeTypes::Load() {
    // Only the file has added entries so far: a type it named already is a key.
    bool ok = ForEachMimeLine(sources_.mimeTypesFile,
                              [&](std::string_view type, std::span<const std::string_view> exts) {
                                  if (HasType(type)) return;
                                  // A fetched JPEG is named ".jpg", as the program's own start-up entry says;
                                  // the system list names "jpeg" first, which turned every "x.jpg" into
                                  // "x.jpg.jpeg".
                                  std::string_view e = exts.front();
                                  if (type == "image/jpeg")
                                      for (auto x : exts)
                                          if (x == "jpg") e = x;
                                  AddLowered(e, type);
                              });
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

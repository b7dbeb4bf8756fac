#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/base/CaseTable.h"

#include <memory>
#include <set>

#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "vantrel/engine/base/Log.h"

namespace {

std::string Lower(std::string_view s) { return LowerCase(std::string(s)); }

std::string_view DropDot(std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    return ext;
}

// Calls line(type, extensions) for every type line of a mime.types file.
template <class F>
bool ForEachMimeLine(const std::string& path, F&& line) {
    std::string data;
    if (!plat::ReadWholeFile(path, data)) return false;
    size_t pos = 0;
    std::vector<std::string_view> words;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        std::string_view l(data.data() + pos, eol - pos);
        pos = eol + 1;
        if (size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        words.clear();
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && static_cast<unsigned char>(l[i]) <= ' ') ++i;
            size_t start = i;
            while (i < l.size() && static_cast<unsigned char>(l[i]) > ' ') ++i;
            if (i > start) words.push_back(l.substr(start, i - start));
        }
        if (words.size() >= 2) line(words[0], std::vector<std::string_view>(words.begin() + 1, words.end()));
    }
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

TFileTypes::TFileTypes(TFileTypeSources sources) : sources_(std::move(sources)) { TFileTypes::Load(); }

TFileTypes::TFileTypes(TFileTypeSources sources, TNoLoad) : sources_(std::move(sources)) {}

TFileTypes::~TFileTypes() = default;

void TFileTypes::Log(const std::string& line) const {
    if (sources_.log)
        sources_.log(line);
    else
        GlobalLog().Add(line);
}

void TFileTypes::Add(std::string_view extension, std::string_view mimeType) {
    TFileType t{Lower(DropDot(extension)), Lower(mimeType)};
    lastByExtension_[t.Extension] = items_.size();
    lastByType_[t.MimeType] = items_.size();
    items_.push_back(std::move(t));
}

std::string TFileTypes::MimeTypeOf(std::string_view extension) const {
    auto it = lastByExtension_.find(Lower(DropDot(extension)));
    return it == lastByExtension_.end() ? std::string() : items_[it->second].MimeType;
}

std::string TFileTypes::ExtensionOf(std::string_view mimeType) const {
    auto it = lastByType_.find(Lower(mimeType));
    return it == lastByType_.end() ? std::string() : items_[it->second].Extension;
}

// Every extension once, with the type that names it first in the database (an
// extension key has one type).
void TFileTypes::Load() {
    std::set<std::string> seen;
    ForEachMimeLine(sources_.mimeTypesFile,
                    [&](std::string_view type, const std::vector<std::string_view>& exts) {
                        for (auto e : exts)
                            if (seen.insert(Lower(e)).second) Add(e, type);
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
    std::set<std::string> seen;
    bool ok = ForEachMimeLine(sources_.mimeTypesFile,
                              [&](std::string_view type, const std::vector<std::string_view>& exts) {
                                  if (!seen.insert(Lower(type)).second) return;
                                  // A fetched JPEG is named ".jpg", as the program's own start-up entry says;
                                  // the system list names "jpeg" first, which turned every "x.jpg" into
                                  // "x.jpg.jpeg".
                                  std::string_view e = exts.front();
                                  if (Lower(type) == "image/jpeg")
                                      for (auto x : exts)
                                          if (Lower(x) == "jpg") e = x;
                                  Add(e, type);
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

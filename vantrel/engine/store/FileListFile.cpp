/*
 * Turns the records of a TFileList into tag-shaped text and back. Saving runs from SaveToFile
 * through WriteFileListHTML and AppendEntryText into a temp file, which FinishSave commits under
 * the target name before the old ".cfg" goes. Loading first takes entries straight from the file's
 * bytes and hands over to the tokenizer at the first byte that is not in the writer's own form;
 * both paths end in EVTagDone, which sets the fields and then indexes the record. Damage found on
 * the way is collected in tagDamaged_ and leads to KeepAside, whose failure sets
 * unsafeToOverwrite_ and so blocks a later write to that path.
 */
#include "vantrel/engine/store/FileListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/html/CharSource.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/FileList.h"

// ---------------------------------------------------------------------------
// Attribute values of the tag-shaped files

namespace TagValue {

namespace {

// Copies without a bounds check and returns the new end, so the caller must have made the room
// beforehand.
char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// The longest an attribute of this value can get: every byte encoded.
size_t attrRoom(std::string_view name, std::string_view value) {
    // The 4 is the blank, the "=" and two quotes. The factor 6 comes from "&quot;", the longest
    // reference putAttr writes for one byte. A 20-byte URL thus gets 3 + suffix + 4 + 120 bytes,
    // enough for whichever of the three forms is chosen.
    return name.size() + kEncodedSuffix.size() + 4 + 6 * value.size();
}

// AppendAttr into room made for it (attrRoom); returns the end.
char* putAttr(char* p, std::string_view name, std::string_view value) {
    *p++ = ' ';
    p = put(p, name);
    // Two memchr calls: find_first_of asks memchr once for every byte of the value.
    const bool dq = value.find('"') != std::string_view::npos;
    const bool lines =
        value.find('\n') != std::string_view::npos || value.find('\r') != std::string_view::npos;
    // The usual form. An "&" stays as it is here, because references are decoded only under a name
    // that ends in the suffix.
    if (!dq && !lines) {
        p = put(p, "=\"");
        p = put(p, value);
        *p++ = '"';
        return p;
    }
    // A value such as a"b is written as 'a"b'. ScanEntry takes double quotes only, so the
    // tokenizer reads the file from the entry with such a value onwards.
    if (!lines && value.find('\'') == std::string_view::npos) {
        p = put(p, "='");
        p = put(p, value);
        *p++ = '\'';
        return p;
    }
    // Both kinds of quote, or a line break, are in the value: the suffix on the name tells the
    // reader to decode it. "&" has to be encoded too, or a literal "&quot;" in the value would
    // come back as a quote.
    p = put(p, kEncodedSuffix);
    p = put(p, "=\"");
    for (char c : value) {
        switch (c) {
        case '&': p = put(p, "&amp;"); break;
        case '"': p = put(p, "&quot;"); break;
        case '\r': p = put(p, "&#13;"); break;
        case '\n': p = put(p, "&#10;"); break;
        default: *p++ = c;
        }
    }
    *p++ = '"';
    return p;
}

}  // namespace

// Grows out to the worst case, writes in place and cuts it back to what was used. The start is
// kept as an offset because resize may move the text.
void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
    const size_t at = out.size();
    out.resize(at + attrRoom(name, value));
    out.resize(size_t(putAttr(out.data() + at, name, value) - out.data()));
}

// Undoes the encoded form of putAttr and cuts the suffix off name. Under a plain name the value is
// copied unchanged. On false, name is already cut and decoded holds just the part before the bad
// reference.
bool Decode(std::string_view& name, std::string_view value, std::string& decoded) {
    if (name.size() <= kEncodedSuffix.size() || !name.ends_with(kEncodedSuffix)) {
        decoded.assign(value);
        return true;
    }
    name.remove_suffix(kEncodedSuffix.size());
    decoded.clear();
    // One pass, so decoded text is not decoded again: "&amp;quot;" gives "&quot;", not a quote.
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            decoded += value[i];
            continue;
        }
        std::string_view rest = value.substr(i);
        static constexpr std::pair<std::string_view, char> kRefs[] = {
            {"&amp;", '&'}, {"&quot;", '"'}, {"&#13;", '\r'}, {"&#10;", '\n'}};
        bool known = false;
        for (auto& [ref, c] : kRefs)
            if (rest.starts_with(ref)) {
                decoded += c;
                // The loop adds the last step itself. In "a&quot;b" the match at 1 sets i to 6,
                // and the next round starts at 7, the "b".
                i += ref.size() - 1;
                known = true;
                break;
            }
        // putAttr encodes each "&" in this form, so one that starts no known reference means a
        // damaged value.
        if (!known) return false;
    }
    return true;
}

}  // namespace TagValue

// ---------------------------------------------------------------------------
// Value conversions shared by both readers

namespace {

// Cuts blanks and control characters at both ends. The cast keeps bytes from 0x80 up from counting
// as negative and being cut as well.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Takes a whole number with blanks around it and a leading "+", which from_chars does not accept
// itself. Leftover text ("12x"), an empty text or a number beyond 32 bits (2147483648) gives
// false; out is to be used only after true.
bool ToInt(std::string_view text, int32_t& out) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Accepts "." and "," as the decimal separator: files written under another number
// format still read.
bool ToFloat(std::string_view text, double& out) {
    std::string_view s = Trim(text);
    std::string copy;
    if (s.find(',') != std::string_view::npos) {
        copy.assign(s);
        // "45000,5" becomes "45000.5". With a thousands separator, "1,234.5" becomes "1.234.5",
        // where parsing stops at the second point and the result is false. The copy is needed
        // because text is only a view of the caller's bytes.
        std::replace(copy.begin(), copy.end(), ',', '.');
        s = copy;
    }
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars also reads "inf" and "nan"; isfinite keeps those out of FileDate.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Unknown leaves the record untouched, so that the caller can deal with names of its own form. Bad
// means a known name whose value did not convert, with the reason in err.
enum class TFieldResult { Ok, Unknown, Bad };

// Sets one field from its lower-case name (both files use the same names).
TFieldResult SetField(TFileData& r, std::string_view name, std::string_view value, std::string& err) {
    auto intField = [&](int32_t& f) {
        if (ToInt(value, f)) return TFieldResult::Ok;
        err = "'" + std::string(value) + "' is not a valid integer value";
        return TFieldResult::Bad;
    };
    // The first letter narrows down the comparisons, since this runs for each attribute of each
    // entry. The names are compared in lower case, so the caller must have lowered them.
    switch (name.size() ? name[0] : 0) {
    case 'd':
        if (name == "destination") return r.Destination.assign(value), TFieldResult::Ok;
        break;
    case 'f':
        if (name == "filedate") {
            double d;
            if (ToFloat(value, d)) {
                r.FileDate = d;
                return TFieldResult::Ok;
            }
            err = "'" + std::string(value) + "' is not a valid floating point value";
            return TFieldResult::Bad;
        }
        if (name == "filedate2") {
            // ParseStampedDate reports a bad date by throwing. It is caught here so that one bad
            // date costs one field and not the rest of the list.
            try {
                r.FileDate = ParseStampedDate(std::string(Trim(value)));
                return TFieldResult::Ok;
            } catch (const std::exception& e) {
                err = e.what();
                return TFieldResult::Bad;
            }
        }
        if (name == "filesize") return intField(r.FileSize);
        if (name == "filetype") return r.FileType.assign(value), TFieldResult::Ok;
        break;
    case 'l':
        if (name == "level") return intField(r.Level);
        break;
    case 'r':
        if (name == "retries") return intField(r.Retries);
        if (name == "reasonphrase") return r.ReasonPhrase.assign(value), TFieldResult::Ok;
        if (name == "referer") return intField(r.Referer);
        if (name == "redirectsto") return intField(r.RedirectsTo);
        if (name == "redirectsto2") return intField(r.RedirectsTo2);
        break;
    case 's':
        if (name == "status") {
            int32_t v;
            // The range is checked before the cast to 8 bits, where 300 would turn into 44.
            // Numbers from 19 to 255 pass and are kept.
            if (ToInt(value, v) && v >= 0 && v <= 255) {
                r.Status = static_cast<TFileStatus>(v);
                return TFieldResult::Ok;
            }
            err = "'" + std::string(value) + "' is not a valid status";
            return TFieldResult::Bad;
        }
        if (name == "serverhops") return intField(r.ServerHops);
        if (name == "subserverlevel") return intField(r.SubServerLevel);
        if (name == "statuscode") return intField(r.StatusCode);
        if (name == "socketerror") return intField(r.SocketError);
        break;
    case 'u':
        if (name == "url") {
            // Stored under the same key the lookups use.
            r.URL.assign(value.substr(0, value.find('#')));
            return TFieldResult::Ok;
        }
        break;
    }
    return TFieldResult::Unknown;
}

std::string ChangeExt(const std::string& path, const std::string& ext) {
    size_t slash = path.find_last_of("/:");
    size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "site.v2/FileList" gets the extension
    // appended, while "site.v2/FileList.cfg" has its own replaced.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

}  // namespace

// ---------------------------------------------------------------------------
// "FileList.dat" writer

namespace {

// A temp file beside the target that is renamed over it once complete; written in
// blocks so a list of any size needs only one block of memory.
class TAtomicStream {
  public:
    explicit TAtomicStream(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
        // mkstemp replaces the X's inside temp_, which from then on holds the real name. The file
        // lies in the target's folder because a rename cannot cross file systems.
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0) Fail("Cannot create file \"" + path + "\"");
        ::fchmod(fd_, 0644);
    }
    // Removes a temp file that was not handed over, for instance when a write threw halfway. The
    // target has not been touched by then.
    ~TAtomicStream() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    void Write(std::string_view data) {
        if (!plat::WriteAll(fd_, data.data(), data.size())) Fail("Cannot write file \"" + path_ + "\"");
    }
    // The whole list written: on its way to its name.
    void Hand(plat::TPendingFile& to) {
        to.Adopt(fd_, temp_, path_);
        // Ownership has passed to the TPendingFile; with fd_ still set, the destructor would close
        // and delete the finished file.
        fd_ = -1;
    }
    // Syncs before the rename, so that after a crash the target name does not stand for data that
    // had not reached the disk. It is static because FinishSave calls it when the stream itself is
    // long gone.
    static void Commit(plat::TPendingFile& file, const std::string& path) {
        if (!file.Sync()) Fail("Cannot write file \"" + path + "\"");
        if (!file.Close()) Fail("Cannot close file \"" + path + "\"");
        if (!file.Rename()) Fail("Cannot rename \"" + file.TempName() + "\" to \"" + path + "\"");
    }

  private:
    [[noreturn]] static void Fail(const std::string& what) {
        // The reason comes from errno, so this has to follow directly on the failed call.
        throw EFileListError(what + ". " + std::strerror(errno));
    }
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

}  // namespace

void TFileList::AppendEntryText(std::string& out, const TFileData& r) {
    // One entry is written into room made for it at once: a list is saved at every
    // checkpoint, and appending piece by piece cost more than the text itself.
    using TagValue::attrRoom;
    using TagValue::putAttr;
    const std::string_view status = FileStatusStoredName(r.Status), reason = r.ReasonPhrase.str(),
                           type = r.FileType.str();
    const size_t at = out.size();
    // The 640 bytes cover the fixed names, the numbers, the date and the line ends. Nothing checks
    // p against the end of the room, so a new attribute has to fit in there or add its own
    // attrRoom.
    out.resize(at + 640 + attrRoom("URL", r.URL) + attrRoom("HumanStatus", status) +
               attrRoom("ReasonPhrase", reason) + attrRoom("Destination", r.Destination) +
               attrRoom("FileType", type));
    char* p = out.data() + at;
    auto number = [&p](std::string_view name, int64_t v) {
        p = TagValue::put(p, name);
        // 20 characters hold any 64-bit number with its sign, so to_chars cannot run out of room.
        p = std::to_chars(p, p + 20, v).ptr;
        *p++ = '"';
    };
    p = TagValue::put(p, "<file");
    p = putAttr(p, "URL", r.URL);
    // The next attribute brings its own leading blank, which gives the CR LF and blank that
    // ScanEntry accepts between attributes. Another line end here would send each entry to the
    // tokenizer.
    p = TagValue::put(p, "\r\n");
    // For human readers of the file: EVTagDone skips this attribute and takes the status from the
    // number in "Status".
    p = putAttr(p, "HumanStatus", status);
    p = TagValue::put(p, "\r\n");
    number(" StatusCode=\"", r.StatusCode);
    p = TagValue::put(p, "\r\n");
    p = putAttr(p, "ReasonPhrase", reason);
    p = putAttr(p, "Destination", r.Destination);
    number(" Status=\"", static_cast<int>(r.Status));
    number(" Retries=\"", r.Retries);
    number(" Level=\"", r.Level);
    number(" ServerHops=\"", r.ServerHops);
    number(" SubServerLevel=\"", r.SubServerLevel);
    // General format, at most 15 significant digits, "." as separator.
    p = TagValue::put(p, " FileDate=\"");
    p += plat::FormatGeneral15(r.FileDate, p);
    *p++ = '"';
    number(" FileSize=\"", r.FileSize);
    p = putAttr(p, "FileType", type);
    number(" Referer=\"", r.Referer);
    // This is the one bit of FileFlags that is stored; ffReprocessed is gone after a save and a
    // load.
    if (r.FileFlags & ffNewExtension) p = TagValue::put(p, " NewExtension=\"true\"");
    number(" RedirectsTo=\"", r.RedirectsTo);
    number(" RedirectsTo2=\"", r.RedirectsTo2);
    // Written for the exception only, so the reader starts with HasFile true and clears it when
    // this attribute is there.
    if (!r.HasFile) p = TagValue::put(p, " NoFile=\"true\"");
    if (r.SocketError != 0) number(" SocketError=\"", r.SocketError);
    if (r.NewFile) p = TagValue::put(p, " NewFile=\"true\"");
    p = TagValue::put(p, "></file>\r\n");
    out.resize(size_t(p - out.data()));
}

void TFileList::WriteFileListHTML(const std::string& path, plat::TPendingFile* later) {
    // Set by KeepAside when no second copy could be made. The check comes before the temp file is
    // created, and the paths must match letter for letter.
    if (!unsafeToOverwrite_.empty() && unsafeToOverwrite_ == path)
        throw EFileListError("The damaged list \"" + path +
                             "\" could not be kept aside and is not overwritten");
    TAtomicStream file(path);
    std::string buf;
    // Written in blocks: the list is saved at the end of a run, when the run's memory is at
    // its height, and a whole list's text in one piece was a megabyte of it.
    constexpr size_t kBlock = 64 << 10;
    // A block is written after the entry that takes it past kBlock, so the buffer overshoots by up
    // to one entry; the extra 4096 bytes usually spare a reallocation for that.
    buf.reserve(kBlock + 4096);
    for (int i = 0; i < count_; ++i) {
        AppendEntryText(buf, At(i));
        if (buf.size() >= kBlock) {
            file.Write(buf);
            buf.clear();
        }
    }
    // The last, partly filled block. For an empty list this leaves a file of zero bytes, which
    // ReadRegularEntries takes as complete and undamaged.
    file.Write(buf);
    plat::TPendingFile written;
    file.Hand(later ? *later : written);
    if (!later) TAtomicStream::Commit(written, path);
}

void TFileList::SaveToFile(const std::string& cfgPath, plat::TPendingFile* later) {
    plat::TPendingFile own;
    try {
        // A pending file is passed in both cases, so WriteFileListHTML does not commit here. The
        // sync and rename are left to FinishSave, called below or later by the caller.
        WriteFileListHTML(ChangeExt(cfgPath, ".dat"), later ? later : &own);
    } catch (const std::exception& e) {
        Log(std::string("WriteFileListHTML: ") + e.what());
        throw EFileListError(e.what());
    }
    if (!later) FinishSave(cfgPath, own);
}

void TFileList::FinishSave(const std::string& cfgPath, plat::TPendingFile& written) {
    try {
        // cfgPath must be the one given to SaveToFile, since the target name is derived from it
        // again.
        TAtomicStream::Commit(written, ChangeExt(cfgPath, ".dat"));
    } catch (const std::exception& e) {
        Log(std::string("WriteFileListHTML: ") + e.what());
        throw EFileListError(e.what());
    }
    // Reached only after the rename succeeded: until the new ".dat" is in place, the ".cfg" may be
    // the only list there is.
    if (plat::FileExists(cfgPath)) DeleteFileNotify(cfgPath);
}

// ---------------------------------------------------------------------------
// Keeping a damaged list aside

bool TFileList::KeepAside(const std::string& path) {
    std::string target, err;
    const bool ok = KeepFileAside(path, TKeepAside::CopyElseMove, target, err);
    if (ok) {
        keptAside_ = target;
        Log("FileList " + path + " kept as " + target);
        // A copy now exists, so an earlier block on this path is lifted and the list can be saved
        // again.
        if (unsafeToOverwrite_ == path) unsafeToOverwrite_.clear();
    } else {
        // From here on WriteFileListHTML refuses this path. One path is remembered; a failure for
        // another replaces it.
        unsafeToOverwrite_ = path;
        Log("FileList " + path + " could not be kept aside: " + err);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// The writer's own form of an entry: "<file", attributes each after one blank or after
// CR LF and a blank, a name of letters, digits and "-", "=" and a value in double quotes
// without a quote, CR, LF or NUL, then "></file>". Entries in that form are taken
// straight from the file's bytes; anything else goes to the tokenizer, which reads such
// an entry to the same attributes.
enum class TScan { Entry, Irregular, Short };
// Size of the attribute array on the reader's stack. An entry with more than 64 attributes counts
// as irregular and goes to the tokenizer, so none are dropped.
constexpr size_t kMaxQuickAttrs = 64;

// Two lookup tables built at compile time, indexed by unsigned byte: what may stand in a name, and
// what ends the quick scan of a value.
struct TByteClass {
    bool name[256] = {};
    bool valueStop[256] = {};
    constexpr TByteClass() {
        for (int c = 'a'; c <= 'z'; ++c) name[c] = name[c - 'a' + 'A'] = true;
        for (int c = '0'; c <= '9'; ++c) name[c] = true;
        name[static_cast<int>('-')] = true;
        valueStop[static_cast<int>('"')] = valueStop[static_cast<int>('\r')] = true;
        valueStop[static_cast<int>('\n')] = valueStop[0] = true;
    }
};
constexpr TByteClass kBytes;

// Names are lower-cased in place, as the tokenizer gives them.
TScan ScanEntry(char* p, char* end, TFileList::TAttrView* attrs, size_t& count, char*& next) {
    constexpr std::string_view kOpen = "<file", kClose = "></file>";
    count = 0;
    // With fewer than five bytes left, "<fi" can still become an entry and is Short, while "<fx"
    // cannot.
    if (static_cast<size_t>(end - p) < kOpen.size())
        return std::string_view(p, end - p) == kOpen.substr(0, end - p) ? TScan::Short : TScan::Irregular;
    if (std::string_view(p, kOpen.size()) != kOpen) return TScan::Irregular;
    p += kOpen.size();
    for (;;) {
        if (p == end) return TScan::Short;
        if (*p == ' ') {
            ++p;
        } else if (*p == '\r') {
            // Three bytes are needed to judge the separator, so a CR near the end of the buffer
            // waits for the next read.
            if (end - p < 3) return TScan::Short;
            if (p[1] != '\n' || p[2] != ' ') return TScan::Irregular;
            p += 3;
        } else if (*p == '>' && count > 0) {
            const size_t left = static_cast<size_t>(end - p);
            if (left < kClose.size())
                return std::string_view(p, left) == kClose.substr(0, left) ? TScan::Short : TScan::Irregular;
            if (std::string_view(p, kClose.size()) != kClose) return TScan::Irregular;
            next = p + kClose.size();
            return TScan::Entry;
        } else {
            return TScan::Irregular;
        }
        char* name = p;
        // After Short the same entry is scanned again from its start; lowering a name a second
        // time changes nothing.
        while (p != end && kBytes.name[static_cast<unsigned char>(*p)]) {
            *p = LowerChar(*p);
            ++p;
        }
        // The name may go on in the next chunk, or its "=" and quote may still be missing.
        if (end - p < 2) return TScan::Short;
        if (p == name || p[0] != '=' || p[1] != '"') return TScan::Irregular;
        const size_t nameLength = static_cast<size_t>(p - name);
        p += 2;
        char* value = p;
        while (p != end && !kBytes.valueStop[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) return TScan::Short;
        // The other stop bytes, CR, LF and NUL, do not occur in a value in the writer's own form.
        if (*p != '"' || count == kMaxQuickAttrs) return TScan::Irregular;
        attrs[count++] = {std::string_view(name, nameLength),
                          std::string_view(value, static_cast<size_t>(p - value))};
        ++p;
    }
}

// Shared by all lists of the process. When on, ReadFileList skips the quick path and the tokenizer
// reads the whole file.
std::atomic<bool> gGeneralReaderOnly{false};

}  // namespace

void FileListDetail::SetGeneralReaderOnly(bool on) { gGeneralReaderOnly = on; }

// The inner loop takes entries until the buffer holds no whole one; the outer loop moves the rest
// to the front and reads on. The offset returned lies directly behind the last entry taken, before
// its line end, so the tokenizer can resume there without reading an entry twice.
size_t TFileList::ReadRegularEntries(int fd, bool& damaged, bool& complete) {
    complete = false;
    constexpr size_t kChunk = 64 * 1024;
    std::string buf(kChunk, '\0');
    size_t have = 0, pos = 0;  // bytes in buf; the boundary after the last entry taken
    size_t base = 0;           // file offset of buf[0]
    bool eof = false;
    TAttrView attrs[kMaxQuickAttrs];
    for (;;) {
        for (;;) {
            char* p = buf.data() + pos;
            char* end = buf.data() + have;
            // Only the very first entry may start without a CR LF before it. A file that begins
            // with a line end is irregular at offset 0 and is read by the tokenizer from the
            // start.
            if (base + pos > 0) {
                // Between entries only their line end: the rest is text for the tokenizer.
                if (end - p < 2) {
                    if (!eof) break;
                    complete = p == end;
                    return base + pos;
                }
                if (p[0] != '\r' || p[1] != '\n') return base + pos;
                if (eof && end - p == 2) {
                    complete = true;
                    return base + pos;
                }
                p += 2;
            } else if (eof && p == end) {
                complete = true;
                return 0;
            }
            size_t count;
            char* next;
            const TScan r = ScanEntry(p, end, attrs, count, next);
            // At the end of the file a Short entry is a cut-off one. It is not taken here but left
            // to the tokenizer, which reports it.
            if (r == TScan::Irregular || (r == TScan::Short && eof)) return base + pos;
            if (r == TScan::Short) break;
            tagDamaged_ = false;
            // The views in attrs point into buf, so the entry has to be dealt with before the tail
            // is moved or the buffer grows.
            EVTagDone(attrs, count);
            if (tagDamaged_) damaged = true;
            pos = static_cast<size_t>(next - buf.data());
        }
        // Keep the unread tail and read on; an entry longer than the buffer widens it.
        std::memmove(buf.data(), buf.data() + pos, have - pos);
        base += pos;
        have -= pos;
        pos = 0;
        // The buffer is full with one unfinished entry, so it goes from 65536 to 131072 bytes.
        // Without this, read would be asked for 0 bytes, and its 0 would pass for the end of the
        // file.
        if (have == buf.size()) buf.resize(buf.size() * 2);
        ssize_t n;
        do n = ::read(fd, buf.data() + have, buf.size() - have);
        while (n < 0 && errno == EINTR);
        if (n < 0) return base;  // the tokenizer reads again from here and reports it
        if (n == 0) eof = true;
        have += static_cast<size_t>(n);
    }
}

// Both reading paths meet here. The record is appended first and filled in place; a value that
// does not convert is logged and sets tagDamaged_, but the entry stays in the list. The caller
// clears tagDamaged_ before the call and looks at it afterwards.
void TFileList::EVTagDone(const TAttrView* attrs, size_t count) {
    TFileData& r = Append();
    r.HasFile = true;
    std::string err, buffer;
    for (size_t i = 0; i < count; ++i) {
        std::string_view name = attrs[i].name;
        std::string_view decoded = attrs[i].value;
        // Nearly every value is stored as it stands: no copy for those.
        if (name.ends_with(TagValue::kEncodedSuffix)) {
            if (!TagValue::Decode(name, attrs[i].value, buffer)) {
                Log("FileList.EVTagDone: '" + std::string(attrs[i].value) + "' is not a valid encoded value");
                tagDamaged_ = true;
                continue;
            }
            // buffer is reused for the next encoded attribute, so this view holds for the current
            // round only.
            decoded = buffer;
        }
        switch (SetField(r, name, decoded, err)) {
        case TFieldResult::Ok: break;
        case TFieldResult::Bad:
            Log("FileList.EVTagDone: " + err);
            tagDamaged_ = true;
            break;
        case TFieldResult::Unknown:
            // Names that the ".cfg" form does not have. A name unknown here as well is logged but
            // is no damage, so a list with additional attributes is not kept aside for them.
            if (name == "newextension") {
                if (decoded == "true") r.FileFlags |= ffNewExtension;
            } else if (name == "nofile") {
                if (decoded == "true") r.HasFile = false;
            } else if (name == "newfile") {
                r.NewFile = true;
            } else if (name != "humanstatus" && name != "continuethisgo") {
                Log("ReadFile: Unknown attr: " + std::string(name));
            }
            break;
        }
    }
    // Comes last because the indexes need the final URL and Destination, which may stand anywhere
    // among the attributes.
    IndexNew(count_ - 1);
}

void TFileList::ReadOldFileList(const std::string& path) {
    std::string data, err;
    if (!plat::ReadWholeFile(path, data, &err)) throw EFileListError("Cannot open file " + path + ": " + err);
    // Entries finished before the bad line stay in the list; the one being collected in cur is
    // lost. The file is kept aside before the throw, while it is still untouched.
    auto fail = [&]() {
        KeepAside(path);
        throw EFileListError("Error in file: " + path);
    };
    bool have = false;
    TFileData cur;
    auto flush = [&]() {
        if (!have) return;
        TFileData& r = Append();
        r = std::move(cur);
        IndexNew(count_ - 1);
        // Starts the next entry from the defaults; otherwise a field missing there would keep the
        // value of the entry before.
        cur = TFileData();
    };
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        std::string_view line(data.data() + pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) fail();
        std::string key(line.substr(0, eq));
        LowerCaseInPlace(key);
        std::string_view value = line.substr(eq + 1);
        static constexpr std::string_view kKeys[] = {
            "url",      "destination", "status",   "retries",  "level",      "serverhops",   "subserverlevel",
            "filedate", "filedate2",   "filesize", "filetype", "statuscode", "reasonphrase", "referer"};
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) fail();
        // An entry has no end mark: the next "url" line closes the one before it, and a field
        // before the first "url" belongs to no entry.
        if (key == "url") {
            flush();
            have = true;
        } else if (!have) {
            fail();
        }
        // Unlike a malformed line, a value that does not convert is just logged, and reading goes
        // on.
        if (SetField(cur, key, value, err) == TFieldResult::Bad) Log("FileList.EVTagDone: " + err);
    }
    // The last entry has no "url" line after it to close it.
    flush();
}

void TFileList::LoadFromFile(const std::string& cfgPath) {
    std::string dat = ChangeExt(cfgPath, ".dat");
    // The outcome of ReadFileList is not passed on: after a damaged ".dat" the entries that could
    // be read stand, and the ".cfg" is not tried.
    if (plat::FileExists(dat))
        ReadFileList(dat);
    else if (plat::FileExists(cfgPath))
        ReadOldFileList(cfgPath);
}

bool TFileList::ReadFileList(const std::string& path) {
    Log("Read filelist: " + path);
    bool damaged = false;
    int reports = 0;
    auto report = [&](const std::string& what) {
        damaged = true;
        // A badly damaged file must not flood the log.
        if (++reports <= 20) Log("FileList " + path + " " + what);
    };
    tagDamaged_ = false;
    // Belongs to the tag being read: cleared at its start, set by an error inside it and tested at
    // its end.
    bool tagBroken = false;
    std::vector<TAttrView> views;
    TParseHTML parser;
    parser.OnTagStart = [&](TParseHTML*) { tagBroken = false; };
    parser.OnError = [&](TParseHTML*, int, const std::string& msg, const std::string& s) {
        tagBroken = true;
        report(s.empty() ? msg : msg + ": " + s.substr(0, 100));
    };
    parser.OnTextDone = [&](TParseHTML*, const std::string& text) {
        // The line ends between entries arrive here as text and are let through. The cast makes
        // bytes from 0x80 up count as text where char is signed.
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
            report("Text outside an entry: " + text.substr(0, 100));
    };
    parser.OnCommentDone = [&](TParseHTML*, const std::string&) { report("Comment outside an entry"); };
    parser.OnTagEnd = [&](TParseHTML*, TTag* tag) {
        if (tag->Name() != "file") {
            report("Unknown tag: " + tag->Name().substr(0, 100));
            return;
        }
        if (tagBroken) {
            // Cut off or malformed: its values cannot be trusted, so the entry is left out.
            const TAttr* url = tag->FindAttrExact("url");
            report("Entry left out: " + (url ? url->Value.substr(0, 200) : std::string("(no address)")));
            return;
        }
        views.clear();
        for (int i = 0; i < tag->Count(); ++i) {
            const TAttr* a = tag->GetAttr(i);
            views.push_back(TAttrView{a->Name, a->Value});
        }
        tagDamaged_ = false;
        EVTagDone(views.data(), views.size());
        if (tagDamaged_) damaged = true;
    };
    // An entry takes some 400 bytes of the file: sizing the indexes for the entries to
    // come spares rebuilding them on the way.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        // A file of 1000000 bytes gives 2000 expected entries on top of those already in the list.
        // The cap at 1 << 26 bounds the memory asked for on account of a huge file.
        const auto expected = static_cast<uint32_t>(std::min<long long>(st.st_size / 500, 1 << 26)) + count_;
        ReserveIndexes(expected);
    }
    reading_ = true;
    prepared_ = 0;
    // Resets reading_ on each way out of this function, exceptions included.
    struct TReading {
        bool& on;
        ~TReading() { on = false; }
    } readingScope{reading_};
    bool complete = false;
    size_t resume = 0;
    if (!gGeneralReaderOnly) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            resume = ReadRegularEntries(fd, damaged, complete);
            ::close(fd);
        }
    }
    // Also reached when the file could not be opened above: resume is then 0, and the error from
    // ParseFile is reported below.
    if (!complete) {
        try {
            if (resume == 0) {
                parser.ParseFile(path);
            } else {
                // The tokenizer goes on from the end of the last entry taken: there it is
                // between tags with none open, as it would be had it read all the way.
                TFileSource source(TParseHTML::kFileBlockSize);
                source.Open(path);
                std::vector<char> skip(std::min<size_t>(resume, 1 << 16));
                for (size_t left = resume; left > 0;) {
                    const size_t n = source.Read(skip.data(), std::min(left, skip.size()));
                    // The file has become shorter since the first pass; without the break the loop
                    // would not end.
                    if (n == 0) break;
                    left -= n;
                }
                parser.ParseSource(source);
            }
        } catch (const std::exception& e) {
            // Keeps the promise not to throw for read errors: the failure counts as damage, and
            // the entries taken before it remain.
            report(e.what());
        }
    }
    if (parser.OpenTags.Count() > 0) report(std::to_string(parser.OpenTags.Count()) + " tags left open");
    if (reports > 20) Log("FileList " + path + " " + std::to_string(reports) + " problems in all");
    if (damaged) {
        // The result is not needed here: on failure KeepAside has already blocked writing to this
        // path.
        KeepAside(path);
        return false;
    }
    return true;
}

/*
 * Keeps a hierarchical store of keys and typed values in memory, one tree per root, each saved to
 * its own text file that other processes may also change. Every access goes through hive(), which
 * reloads the tree if the file differs from the one last seen. A change is applied to the tree,
 * queued in pending and written by save() at once or at a later Flush(). save() takes a file lock,
 * merges with the disk by replaying the queue, then writes the whole hive. TRegistry is a cursor
 * over this store: it holds an open key and flushes when that key is closed.
 */
#include "platform/core/Registry.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Compared with the whole first line of a hive. Changing it makes parse() reject every hive
// already on disk, and sync() would then move them aside as damaged.
constexpr const char* kHeader = "plat-registry 1";
// Counted in bytes, not characters, so a name in a multi-byte encoding reaches the limit with
// fewer characters.
constexpr size_t kMaxKeyName = 255;
// Keys nest at most this deep, as in the system's registry; a deeper path is refused so
// that a damaged hive cannot make the recursive save and tree teardown overflow the stack.
constexpr size_t kMaxKeyDepth = 512;

using Path = std::vector<std::string>;

// Splits "\a\b\" into {a, b}; false for a name too long for a key.
bool splitPath(const std::string& text, Path& out) {
    out.clear();
    std::string cur;
    for (char c : text) {
        if (c == '\\') {
            // Empty parts are dropped, so leading, trailing and doubled backslashes do not matter,
            // and "" or "\" gives an empty path, which means the hive root.
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    if (out.size() > kMaxKeyDepth) return false;
    for (const auto& n : out)
        if (n.size() > kMaxKeyName) return false;
    return true;
}

// One key with everything below it; a node owns its subkeys, so erasing it frees the whole
// subtree. Node pointers do not outlive a reload, because sync() replaces the tree: look the node
// up again after each call to hive().
struct Node {
    std::string name;
    // Kept in the order they were first set; names are unique without regard to ASCII case, which
    // value() and parse() enforce.
    std::vector<std::pair<std::string, RegValue>> values;
    std::map<std::string, std::unique_ptr<Node>> subkeys;  // by lower-case name

    // The map key must be LowerCase(name) wherever a node is inserted, looked up or erased; name
    // itself keeps the spelling used at creation.
    Node* child(const std::string& n) const {
        auto it = subkeys.find(LowerCase(n));
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    std::pair<std::string, RegValue>* value(const std::string& n) {
        for (auto& v : values)
            if (SameTextAscii(v.first, n)) return &v;
        return nullptr;
    }
};

// An empty path returns the root itself, which is how values of the hive root are reached.
Node* find(Node& root, const Path& p) {
    Node* n = &root;
    for (const auto& c : p) {
        n = n->child(c);
        if (!n) return nullptr;
    }
    return n;
}

// One recorded change; the changes not yet saved are replayed on a hive that another
// process saved in the meantime.
struct Op {
    // name is used by SetValue and DeleteValue only, value by SetValue only; the other kinds leave
    // them empty.
    enum Kind { CreateKey, DeleteKey, DeleteTree, SetValue, DeleteValue } kind;
    Path path;
    std::string name;
    RegValue value;
};

// Applies op to the tree; *changed tells whether anything differs afterwards.
long apply(Node& root, const Op& op, bool* changed) {
    *changed = false;
    switch (op.kind) {
    case Op::CreateKey: {
        // Makes every missing key along the path, as a save would need them anyway. A key that
        // exists under another case is used as it is and keeps its old spelling.
        Node* n = &root;
        for (const auto& c : op.path) {
            Node* next = n->child(c);
            if (!next) {
                auto made = std::make_unique<Node>();
                made->name = c;
                // Taken before the move into the map; the node stays at the same address, so the
                // pointer remains valid for the next step down.
                next = made.get();
                n->subkeys[LowerCase(c)] = std::move(made);
                *changed = true;
            }
            n = next;
        }
        return ERROR_SUCCESS;
    }
    case Op::DeleteKey:
    case Op::DeleteTree: {
        // The hive root has no parent to be erased from, so it cannot be deleted.
        if (op.path.empty()) return ERROR_BADKEY;
        Path parentPath(op.path.begin(), op.path.end() - 1);
        Node* parent = find(root, parentPath);
        Node* n = parent ? parent->child(op.path.back()) : nullptr;
        if (!n) return ERROR_FILE_NOT_FOUND;
        // DeleteKey refuses only a key with subkeys; its values do not hinder it and go with it.
        // DeleteTree skips this test and takes the whole branch.
        if (op.kind == Op::DeleteKey && !n->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(LowerCase(op.path.back()));
        *changed = true;
        return ERROR_SUCCESS;
    }
    case Op::SetValue: {
        Node* n = find(root, op.path);
        // Setting a value does not create its key; the key must have been made by CreateKey
        // before.
        if (!n) return ERROR_FILE_NOT_FOUND;
        auto* v = n->value(op.name);
        if (v) {
            // Writing the same type and data again is not a change, so the caller neither queues
            // it nor touches the file.
            if (v->second == op.value) return ERROR_SUCCESS;
            v->second = op.value;
        } else {
            n->values.emplace_back(op.name, op.value);
        }
        *changed = true;
        return ERROR_SUCCESS;
    }
    case Op::DeleteValue: {
        Node* n = find(root, op.path);
        if (!n) return ERROR_FILE_NOT_FOUND;
        for (auto it = n->values.begin(); it != n->values.end(); ++it) {
            if (SameTextAscii(it->first, op.name)) {
                n->values.erase(it);
                *changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    }
    }
    return ERROR_INVALID_PARAMETER;
}

// ---- file form ----
// Line oriented, LF ends:
//   plat-registry 1
//   K <key path>            every key, parents first; "K " is the hive root
//   S <name> <text>         string value of the key above
//   D <name> <decimal>      DWORD value
//   B <name> <hex>          binary value
//   end <number of K/S/D/B lines>
// Fields are separated by one space; bytes below "!", DEL and "%" are written as %XX.
// The closing count lets a reader tell a complete file from a cut one.

std::string escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be present: "%41" has size 3 and passes with i = 0, while "%4" has size
        // 2 and is refused.
        if (i + 2 >= s.size()) return false;
        int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    return true;
}

std::string toHex(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += hex[c >> 4];
        r += hex[c & 15];
    }
    return r;
}

// Two digits make one byte, so "0aff" gives 0A FF and an odd length is an error. The empty text is
// valid and gives empty data.
bool fromHex(const std::string& s, std::string& out) {
    out.clear();
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int h = hexDigit(s[i]), l = hexDigit(s[i + 1]);
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
    }
    return true;
}

// Adjacent spaces are not merged: "S  x" gives "S", "" and "x", which is how a value with an empty
// name survives a round trip. There is at least one field, even for an empty line, so f[0] can be
// read without a check.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t sp = line.find(' ', start);
        if (sp == std::string::npos) {
            f.push_back(line.substr(start));
            return f;
        }
        f.push_back(line.substr(start, sp - start));
        start = sp + 1;
    }
}

// The values must come before the subkeys, since the reader attaches each value to the last K line
// it saw. Subkeys follow the map's order, so the same tree gives the same text apart from the
// order in which values were added.
void writeNode(const Node& n, const std::string& path, std::string& out, size_t& count) {
    out += "K " + escape(path) + "\n";
    ++count;
    for (const auto& [name, v] : n.values) {
        switch (v.type) {
        case RegType::String: out += "S " + escape(name) + " " + escape(v.data) + "\n"; break;
        case RegType::Dword: out += "D " + escape(name) + " " + std::to_string(v.AsDword()) + "\n"; break;
        default: out += "B " + escape(name) + " " + toHex(v.data) + "\n"; break;
        }
        ++count;
    }
    // Paths are built from the stored spellings, not the lower-case map keys, so the case of the
    // names is kept on disk.
    for (const auto& [key, child] : n.subkeys)
        writeNode(*child, path.empty() ? child->name : path + "\\" + child->name, out, count);
}

std::string serialize(const Node& root) {
    std::string out = std::string(kHeader) + "\n";
    size_t count = 0;
    writeNode(root, "", out, count);
    out += "end " + std::to_string(count) + "\n";
    return out;
}

// Reads the form that serialize() writes and stops at the first deviation, with the line and
// reason in why. On failure root may hold part of the hive, and the caller must discard it.
bool parse(const std::string& text, Node& root, std::string& why) {
    root = Node{};
    size_t pos = 0, lineNo = 0, count = 0;
    Node* cur = nullptr;
    bool ended = false;
    auto fail = [&](const std::string& w) {
        why = "line " + std::to_string(lineNo) + ": " + w;
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // Every line, the last one too, must end in LF, so a file cut in the middle of a line is
        // noticed here.
        if (nl == std::string::npos) return fail("file is cut off");
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (ended) return fail("data after the end");
        if (lineNo == 1) {
            if (line != kHeader) return fail("not a registry hive");
            continue;
        }
        auto f = splitFields(line);
        const std::string& tag = f[0];
        if (tag == "end") {
            // The count is compared as text, so it must be written exactly as std::to_string does,
            // with no leading zeros.
            if (f.size() != 2 || f[1] != std::to_string(count)) return fail("wrong record count");
            ended = true;
            continue;
        }
        ++count;
        if (tag == "K") {
            std::string p;
            Path parts;
            if (f.size() != 2 || !unescape(f[1], p) || !splitPath(p, parts)) return fail("bad key");
            bool changed;
            // CreateKey cannot fail, so the result is not looked at. A key listed twice is
            // accepted, and the values that follow are added to the same node.
            apply(root, Op{Op::CreateKey, parts, {}, {}}, &changed);
            cur = find(root, parts);
            continue;
        }
        // A value line before the first K line has no key to belong to.
        if (f.size() != 3 || !cur) return fail("bad record");
        std::string name, data;
        if (!unescape(f[1], name)) return fail("bad value name");
        RegValue v;
        if (tag == "S") {
            if (!unescape(f[2], data)) return fail("bad text");
            v = RegValue::String(data);
        } else if (tag == "D") {
            // Ten digits are enough for 4294967295 and few enough that strtoull cannot overflow. A
            // text such as 9999999999 passes here and is refused by the range test below.
            if (f[2].empty() || f[2].size() > 10 || f[2].find_first_not_of("0123456789") != std::string::npos)
                return fail("bad number");
            unsigned long long n = std::strtoull(f[2].c_str(), nullptr, 10);
            if (n > 0xFFFFFFFFull) return fail("bad number");
            v = RegValue::Dword(static_cast<std::uint32_t>(n));
        } else if (tag == "B") {
            if (!fromHex(f[2], data)) return fail("bad bytes");
            v = RegValue::Binary(data);
        } else {
            return fail("unknown record");
        }
        if (cur->value(name)) return fail("value twice");
        cur->values.emplace_back(name, std::move(v));
    }
    // Also reached for an empty file, which therefore counts as damaged and not as an empty hive.
    if (!ended) return fail("file is cut off");
    return true;
}

// Tells whether the file at a path is still the one last read or written, without opening it. A
// missing file equals a default FileId.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

// On success err is set to 0. On failure the result says the file does not exist, whatever the
// cause, so a caller that must tell "missing" from "not accessible" has to look at err.
FileId fileId(const std::string& path, int* err = nullptr) {
    struct stat st;
    FileId id;
    if (::stat(path.c_str(), &st) != 0) {
        if (err) *err = errno;
        return id;
    }
    if (err) *err = 0;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    // Whole nanoseconds, so that two saves within one second can be told apart as far as the file
    // system records it.
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

// Mode 0600 keeps the hive readable by its owner only.
bool defaultWriter(const std::string& path, const std::string& data, std::string* err) {
    return AtomicWriteFile(path, data, err, 0600);
}

}  // namespace

const char* RegRootName(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_CURRENT_USER";
}

// The four bytes are stored lowest first on every platform: 258 (0x102) becomes 02 01 00 00, and
// AsDword() rebuilds it from the last byte down.
RegValue RegValue::Dword(std::uint32_t v) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return {RegType::Dword, d};
}

std::uint32_t RegValue::AsDword() const {
    if (type != RegType::Dword || data.size() != 4) return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

// The tree already contains the pending changes; pending is kept besides so they can be replayed
// on a newer file. A non-empty pending is what marks the hive as unsaved.
struct RegistryStore::Hive {
    RegRoot root;
    Node tree;
    std::vector<Op> pending;
    // Needed because the default id equals that of a missing file: without it the first sync()
    // would return early and not report an inaccessible file.
    bool loaded = false;
    FileId id;                // the file as last read or written
    bool readFailed = false;  // the file exists but could not be read: never overwrite it
};

RegistryStore::RegistryStore(std::string folder)
    : folder_(std::move(folder)), folderFromEnv_(folder_.empty()), writer_(defaultWriter) {}

// A failed save shows only in the logged warning here, since the result of Flush() is lost.
RegistryStore::~RegistryStore() { Flush(); }

// The folder is settled on first use and kept until Reset(), so a later change of the environment
// has no effect. Callers such as change() and sync() get here with mutex_ already held, so it must
// be a mutex that the same thread can lock again.
std::string RegistryStore::Folder() {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
        const char* env = std::getenv("REGISTRY_HOME");
        folder_ = (env && *env) ? std::string(env) : ConfigFolder() + "/registry";
        while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    }
    return folder_;
}

std::string RegistryStore::HiveFileName(RegRoot root) { return Folder() + "/" + RegRootName(root) + ".hive"; }

// Writes lastError_ without locking: sync() and save() call it while their caller holds mutex_.
// The text goes through "%s" because a path in it may contain percent signs.
void RegistryStore::report(const std::string& text) {
    lastError_ = text;
    qWarning("registry: %s", text.c_str());
}

std::string RegistryStore::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void RegistryStore::ClearLastError() {
    std::lock_guard lock(mutex_);
    lastError_.clear();
}

void RegistryStore::SetWriterForTests(HiveWriter writer) {
    std::lock_guard lock(mutex_);
    // An empty writer brings the normal one back, so save() has something to call.
    writer_ = writer ? std::move(writer) : HiveWriter(defaultWriter);
}

// Starts over as if newly constructed. Changes that are discarded, or that Flush() could not
// write, are lost with the hives; an empty folder means that Folder() looks at the environment
// again.
void RegistryStore::Reset(const std::string& folder, bool discard) {
    std::lock_guard lock(mutex_);
    if (!discard) Flush();
    for (auto& h : hives_) h.reset();
    folder_ = folder;
    folderFromEnv_ = folder.empty();
    lastError_.clear();
    writer_ = defaultWriter;
}

// The only way to a hive's tree for reads and changes. It checks the file each time, at the cost
// of one stat() when nothing changed. mutex_ must be held for as long as the result is used.
RegistryStore::Hive& RegistryStore::hive(RegRoot root) {
    auto& slot = hives_[static_cast<int>(root)];
    if (!slot) {
        slot = std::make_unique<Hive>();
        slot->root = root;
    }
    sync(*slot);
    return *slot;
}

// Brings the in-memory hive up to the file on disk when the file is new or was replaced
// by another process, keeping this process's unsaved changes on top.
void RegistryStore::sync(Hive& h) {
    std::string path = HiveFileName(h.root);
    int err = 0;
    // Taken before the file is read: if another process replaces the file in between, the stored
    // id is that of the older file, and the next sync() reads again.
    FileId id = fileId(path, &err);
    if (h.loaded && id == h.id) return;
    h.loaded = true;
    h.readFailed = false;
    Node fresh;
    if (id.exists) {
        std::string text, readErr;
        if (!ReadWholeFile(path, text, &readErr)) {
            report(readErr);
            h.readFailed = true;
        } else {
            std::string why;
            if (!parse(text, fresh, why)) {
                std::string bad = path + ".bad";
                // Looks for a free name so that earlier damaged copies are kept: ".bad", then
                // ".bad.1", ".bad.2" and so on.
                for (int i = 1; ::access(bad.c_str(), F_OK) == 0; ++i)
                    bad = path + ".bad." + std::to_string(i);
                if (::rename(path.c_str(), bad.c_str()) == 0) {
                    report("The registry file " + path + " is damaged (" + why + "); it was kept as " + bad +
                           " and the hive starts empty.");
                    // The file is gone from its path now; recording it as missing keeps the next
                    // sync() from seeing a difference and loading again.
                    id = FileId{};
                } else {
                    report("The registry file " + path + " is damaged (" + why +
                           ") and cannot be moved aside: " + std::strerror(errno));
                    // The damaged file is still in place, so saving is blocked to keep its content
                    // from being overwritten.
                    h.readFailed = true;
                }
                // parse() may have filled part of the tree before it failed.
                fresh = Node{};
            }
        }
    } else if (err != ENOENT && err != ENOTDIR) {
        report("Cannot read the registry file " + path + ": " + std::strerror(err));
        h.readFailed = true;
    }
    h.id = id;
    // Replays in the original order, since a SetValue may depend on the CreateKey before it. An op
    // that no longer fits, such as a value whose key another process deleted, changes nothing.
    for (const auto& op : h.pending) {
        bool changed;
        apply(fresh, op, &changed);
    }
    h.tree = std::move(fresh);
}

bool RegistryStore::save(Hive& h) {
    if (h.pending.empty()) return true;
    std::string folder = Folder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        // Missing parents: create the whole chain.
        for (size_t i = 1; i <= folder.size(); ++i)
            if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
    }
    // A separate file carries the lock because a save may put a new file in the hive's place, and
    // a lock on the old one would then guard nothing.
    std::string lockPath = folder + "/.lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        report("Cannot save the registry in " + folder + ": " + std::strerror(errno));
        return false;
    }
    // Blocks until other processes have finished; a signal may interrupt the wait, which then
    // starts again.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Must come after the lock and before serialize(): otherwise a save by another process between
    // the read and the write would be overwritten.
    sync(h);  // another process may have saved this hive since we read it
    bool ok = false;
    std::string path = HiveFileName(h.root);
    if (h.readFailed) {
        report("The registry file " + path + " could not be read; it is not overwritten.");
    } else {
        std::string err;
        if (writer_(path, serialize(h.tree), &err)) {
            // Remembers our own file, so that the next sync() does not take it for another
            // process's change. If the write fails, pending stays and a later Flush() tries again.
            h.id = fileId(path);
            h.pending.clear();
            ok = true;
        } else {
            report("Cannot save the registry file " + path + ": " + err);
        }
    }
    ::close(lockFd);  // releases the lock
    return ok;
}

// Goes on after a failure, so one hive that cannot be written does not hold back the others; the
// result is true only if all pending hives were saved.
bool RegistryStore::Flush() {
    std::lock_guard lock(mutex_);
    bool ok = true;
    for (auto& h : hives_)
        if (h && !h->pending.empty() && !save(*h)) ok = false;
    return ok;
}

// Common path of all changes: makeOp fills the op and returns false for a bad path, before any
// file is touched. The op is queued only if it changed the tree. ERROR_CANTWRITE means the save
// failed, but the change stays visible in memory and queued for the next Flush().
template <class MakeOp>
long RegistryStore::change(RegRoot root, MakeOp makeOp, RegSave saveMode) {
    std::lock_guard lock(mutex_);
    Op op;
    if (!makeOp(op)) return ERROR_BADKEY;
    Hive& h = hive(root);
    bool changed = false;
    long rc = apply(h.tree, op, &changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    h.pending.push_back(std::move(op));
    if (saveMode == RegSave::Now && !save(h)) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

long RegistryStore::CreateKey(RegRoot root, const std::string& path, RegSave s) {
    return change(
        root,
        [&](Op& op) {
            op.kind = Op::CreateKey;
            return splitPath(path, op.path);
        },
        s);
}

long RegistryStore::DeleteKey(RegRoot root, const std::string& path, RegSave s) {
    return change(
        root,
        [&](Op& op) {
            op.kind = Op::DeleteKey;
            return splitPath(path, op.path);
        },
        s);
}

long RegistryStore::DeleteTree(RegRoot root, const std::string& path, RegSave s) {
    return change(
        root,
        [&](Op& op) {
            op.kind = Op::DeleteTree;
            return splitPath(path, op.path);
        },
        s);
}

long RegistryStore::SetValue(RegRoot root, const std::string& path, const std::string& name,
                             const RegValue& value, RegSave s) {
    // A DWORD must have exactly four bytes, because AsDword() reads any other length as 0 and the
    // hive file would then store that 0.
    const bool known = value.type == RegType::String || value.type == RegType::Binary ||
                       (value.type == RegType::Dword && value.data.size() == 4);
    if (!known) return ERROR_INVALID_PARAMETER;
    return change(
        root,
        [&](Op& op) {
            op.kind = Op::SetValue;
            op.name = name;
            op.value = value;
            return splitPath(path, op.path);
        },
        s);
}

long RegistryStore::DeleteValue(RegRoot root, const std::string& path, const std::string& name, RegSave s) {
    return change(
        root,
        [&](Op& op) {
            op.kind = Op::DeleteValue;
            op.name = name;
            return splitPath(path, op.path);
        },
        s);
}

bool RegistryStore::KeyExists(RegRoot root, const std::string& path) {
    std::lock_guard lock(mutex_);
    Path p;
    if (!splitPath(path, p)) return false;
    return find(hive(root).tree, p) != nullptr;
}

// out is written only on success. A missing key and a missing value give the same code.
long RegistryStore::QueryValue(RegRoot root, const std::string& path, const std::string& name,
                               RegValue& out) {
    std::lock_guard lock(mutex_);
    Path p;
    if (!splitPath(path, p)) return ERROR_BADKEY;
    Node* n = find(hive(root).tree, p);
    if (!n) return ERROR_FILE_NOT_FOUND;
    auto* v = n->value(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    out = v->second;
    return ERROR_SUCCESS;
}

bool RegistryStore::ValueExists(RegRoot root, const std::string& path, const std::string& name) {
    RegValue v;
    return QueryValue(root, path, name, v) == ERROR_SUCCESS;
}

// names is cleared first, so it is empty after an error. The names have their stored spelling but
// come in the order of their lower-case forms.
long RegistryStore::EnumKeys(RegRoot root, const std::string& path, std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    names.clear();
    Path p;
    if (!splitPath(path, p)) return ERROR_BADKEY;
    Node* n = find(hive(root).tree, p);
    if (!n) return ERROR_FILE_NOT_FOUND;
    for (const auto& [k, child] : n->subkeys) names.push_back(child->name);
    return ERROR_SUCCESS;
}

long RegistryStore::EnumValues(RegRoot root, const std::string& path,
                               std::vector<std::pair<std::string, RegValue>>& values) {
    std::lock_guard lock(mutex_);
    values.clear();
    Path p;
    if (!splitPath(path, p)) return ERROR_BADKEY;
    Node* n = find(hive(root).tree, p);
    if (!n) return ERROR_FILE_NOT_FOUND;
    values = n->values;
    return ERROR_SUCCESS;
}

// The static's initializer runs once even when several threads arrive together. The exit handler
// may call Registry() because the initializer has long finished when it runs.
RegistryStore& Registry() {
    // Never destroyed, so code running in other exit handlers can still use it; the pending
    // changes are saved by the exit handler.
    static RegistryStore* store = [] {
        auto* s = new RegistryStore();
        std::atexit([] { Registry().Flush(); });
        return s;
    }();
    return *store;
}

// ---------------- TRegistry ----------------

TRegistry::TRegistry() : store_(Registry()) {}
TRegistry::TRegistry(RegistryStore& store) : store_(store) {}
TRegistry::~TRegistry() { CloseKey(); }

// The open key counts only while RootKey still names the root it was opened under.
std::string TRegistry::base() const { return open_ && openRoot_ == RootKey ? path_ : std::string(); }

// A leading backslash makes key absolute; otherwise it is taken below the open key. With
// "Software\App" open, "Win" becomes "Software\App\Win", and with no open key it is relative to
// the root.
std::string TRegistry::resolve(const std::string& key) const {
    if (!key.empty() && key[0] == '\\') return key;
    std::string b = base();
    return b.empty() ? key : b + "\\" + key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // Resolved before CloseKey(), which clears the path that a relative key needs. If opening
    // fails, the key open before stays open.
    std::string target = resolve(key);
    RegRoot root = RootKey;
    bool ok = canCreate ? store_.CreateKey(root, target, RegSave::Later) == ERROR_SUCCESS
                        : store_.KeyExists(root, target);
    if (!ok) return false;
    // The key left flushes its own changes; the new key's creation is saved with its
    // values when it is closed, not once more on its own.
    CloseKey();
    if (canCreate) modified_ = true;
    Path parts;
    // Rebuilds the path without stray backslashes, so "\a\\b\" is kept as "a\b".
    splitPath(target, parts);
    path_.clear();
    for (const auto& p : parts) path_ += (path_.empty() ? "" : "\\") + p;
    openRoot_ = root;
    open_ = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return OpenKey(key, false); }

void TRegistry::CloseKey() {
    // Flush() saves every pending change of the store, not only those made through this object.
    if (modified_) store_.Flush();
    modified_ = false;
    open_ = false;
    path_.clear();
}

bool TRegistry::CreateKey(const std::string& key) {
    bool ok = store_.CreateKey(RootKey, resolve(key), mode()) == ERROR_SUCCESS;
    if (ok && open_) modified_ = true;
    return ok;
}

bool TRegistry::DeleteKey(const std::string& key) {
    // Uses DeleteTree, so subkeys are removed too, unlike RegistryStore::DeleteKey, which refuses
    // a key that has them.
    bool ok = store_.DeleteTree(RootKey, resolve(key), mode()) == ERROR_SUCCESS;
    if (ok && open_) modified_ = true;
    return ok;
}

bool TRegistry::KeyExists(const std::string& key) { return store_.KeyExists(RootKey, resolve(key)); }

bool TRegistry::ValueExists(const std::string& name) { return store_.ValueExists(RootKey, base(), name); }

bool TRegistry::DeleteValue(const std::string& name) {
    bool ok = store_.DeleteValue(RootKey, base(), name, mode()) == ERROR_SUCCESS;
    if (ok && open_) modified_ = true;
    return ok;
}

RegType TRegistry::GetDataType(const std::string& name) {
    RegValue v;
    if (store_.QueryValue(RootKey, base(), name, v) != ERROR_SUCCESS) return RegType::None;
    return v.type;
}

std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    store_.EnumKeys(RootKey, base(), names);
    return names;
}

// An error such as a key deleted in the meantime is not reported; the list is just empty.
std::vector<std::string> TRegistry::GetValueNames() {
    std::vector<std::pair<std::string, RegValue>> values;
    store_.EnumValues(RootKey, base(), values);
    std::vector<std::string> names;
    for (auto& v : values) names.push_back(v.first);
    return names;
}

// Types are not converted: a missing value and a value of another type both raise
// ERegistryException.
RegValue TRegistry::read(const std::string& name, RegType type) {
    RegValue v;
    if (store_.QueryValue(RootKey, base(), name, v) != ERROR_SUCCESS)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (v.type != type || (type == RegType::Dword && v.data.size() != 4))
        throw ERegistryException("Invalid data type for '" + name + "'");
    return v;
}

// With no open key base() is empty and the value lands in the hive root. If the open key has been
// deleted, this raises ERegistryException and does not create it again.
void TRegistry::write(const std::string& name, const RegValue& v) {
    if (store_.SetValue(RootKey, base(), name, v, mode()) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
    if (open_) modified_ = true;
}

std::string TRegistry::ReadString(const std::string& name) { return read(name, RegType::String).data; }
void TRegistry::WriteString(const std::string& name, const std::string& value) {
    write(name, RegValue::String(value));
}
int TRegistry::ReadInteger(const std::string& name) {
    return static_cast<int>(read(name, RegType::Dword).AsDword());
}
void TRegistry::WriteInteger(const std::string& name, int value) {
    write(name, RegValue::Dword(static_cast<std::uint32_t>(value)));
}
bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
std::string TRegistry::ReadBinaryData(const std::string& name) { return read(name, RegType::Binary).data; }

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) {
    std::string d = ReadBinaryData(name);
    // Data larger than the buffer is refused whole, not cut; the return value is the number of
    // bytes copied, which may be less than size.
    if (size < 0 || d.size() > static_cast<size_t>(size))
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (!d.empty()) std::memcpy(buffer, d.data(), d.size());
    return static_cast<int>(d.size());
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& data) {
    write(name, RegValue::Binary(data));
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
    if (size < 0) throw ERegistryException("Failed to set data for '" + name + "'");
    write(name, RegValue::Binary(std::string(static_cast<const char*>(buffer), static_cast<size_t>(size))));
}

}  // namespace plat

#pragma once
// The per-user settings store in the role of the system registry: three hives of keys with
// string, DWORD and binary values, kept in one file per hive.
//
// Files: <folder>/HKEY_CURRENT_USER.hive etc., folder = $REGISTRY_HOME, else
// $XDG_CONFIG_HOME/registry (~/.config/registry). Folder 0700, files 0600: the store holds
// protected credential tokens.
//
// Names of keys and values compare without regard to ASCII letter case and keep the case
// they were created with. Key paths use "\" between names; a leading "\" and empty names
// ("a\\b", a trailing "\") are ignored. Subkeys enumerate in name order, values in the
// order they were first written.
//
// Saving: a change made with RegSave::Now (the default) is written before the call returns;
// RegSave::Later only marks the hive changed until Flush() (TRegistry flushes when its key is
// closed, the process-wide store at exit). A save writes a temporary file and renames it over
// the hive, so a crash leaves either the old or the new file. Several processes may share the
// folder: a save takes a lock, re-reads a hive that another process has saved since, and
// applies this process's pending changes on top, so one program's save never drops another's
// values. A hive file that cannot be parsed is renamed to "<file>.bad" (".bad.1", ... when
// taken), reported with qWarning and LastError(), and the hive starts empty.
//
// Thread rules: every member may be called from any thread; one mutex guards the store.
#include "platform/core/WinError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plat {

enum class RegRoot { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };
inline constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;

// "HKEY_CURRENT_USER" etc.
const char* RegRootName(RegRoot root);

// Value types keep the system's numbers (REG_SZ 1, REG_BINARY 3, REG_DWORD 4).
enum class RegType : unsigned { None = 0, String = 1, Binary = 3, Dword = 4 };

struct RegValue {
    RegType type = RegType::None;
    std::string data;  // String: the text; Dword: 4 little-endian bytes; Binary: the bytes

    static RegValue String(std::string text) { return {RegType::String, std::move(text)}; }
    static RegValue Binary(std::string bytes) { return {RegType::Binary, std::move(bytes)}; }
    static RegValue Dword(std::uint32_t v);
    // The number of a Dword value (0 for any other type or size).
    std::uint32_t AsDword() const;
    bool operator==(const RegValue&) const = default;
};

enum class RegSave { Now, Later };

// Writes a hive file; the default is AtomicWriteFile with mode 0600. Tests replace it to
// simulate a save that fails or is cut off.
using HiveWriter = std::function<bool(const std::string& path, const std::string& data, std::string* err)>;

class RegistryStore {
  public:
    // folder empty: taken from the environment at first use.
    explicit RegistryStore(std::string folder = {});
    ~RegistryStore();  // saves pending changes
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Changing calls return ERROR_CANTWRITE when the change was made but could not be saved:
    // it stays in memory and pending, and the next successful save writes it.

    // Creates the key and every missing parent (existing keys are fine).
    long CreateKey(RegRoot root, const std::string& path, RegSave save = RegSave::Now);
    bool KeyExists(RegRoot root, const std::string& path);
    // Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on the
    // original system); the hive root cannot be deleted (ERROR_BADKEY).
    long DeleteKey(RegRoot root, const std::string& path, RegSave save = RegSave::Now);
    // Deletes a key with all its subkeys.
    long DeleteTree(RegRoot root, const std::string& path, RegSave save = RegSave::Now);

    // The key must exist (ERROR_FILE_NOT_FOUND otherwise); a value of type None or a Dword
    // that is not 4 bytes is ERROR_INVALID_PARAMETER. Writing the value it already has
    // changes nothing and saves nothing.
    long SetValue(RegRoot root, const std::string& path, const std::string& name, const RegValue& value,
                  RegSave save = RegSave::Now);
    long QueryValue(RegRoot root, const std::string& path, const std::string& name, RegValue& out);
    bool ValueExists(RegRoot root, const std::string& path, const std::string& name);
    long DeleteValue(RegRoot root, const std::string& path, const std::string& name,
                     RegSave save = RegSave::Now);

    long EnumKeys(RegRoot root, const std::string& path, std::vector<std::string>& names);
    long EnumValues(RegRoot root, const std::string& path,
                    std::vector<std::pair<std::string, RegValue>>& values);

    // Saves every hive with pending changes; false when one could not be saved (the changes
    // stay pending and LastError() tells why).
    bool Flush();
    // The text of the last load or save problem (empty when none happened).
    std::string LastError() const;
    void ClearLastError();

    std::string Folder();
    std::string HiveFileName(RegRoot root);

    // Test hooks: drop every loaded hive (saving pending changes first unless discard is set,
    // which is what a crash does), then use folder (empty: the environment again).
    void Reset(const std::string& folder = {}, bool discard = false);
    void SetWriterForTests(HiveWriter writer);

    struct Hive;  // internal

  private:
    Hive& hive(RegRoot root);
    void sync(Hive& h);
    bool save(Hive& h);
    void report(const std::string& text);
    template <class Op>
    long change(RegRoot root, Op op, RegSave save);

    mutable std::recursive_mutex mutex_;
    std::string folder_;
    bool folderFromEnv_;
    std::string lastError_;
    HiveWriter writer_;
    std::unique_ptr<Hive> hives_[3];
};

// The process-wide store (created at first use, saved at exit).
RegistryStore& Registry();

// Raised by TRegistry, like the class library it stands in for.
class ERegistryException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The class-library style wrapper: a root, one open key at a time, typed reads and writes.
// Reads of a missing value or of a value of another type raise ERegistryException; callers
// that want a default test ValueExists first or catch. Writes go to the store at once; those
// under an open key are saved when it is closed (CloseKey, another OpenKey, or destruction),
// the others before the call returns.
// One object belongs to one thread at a time.
class TRegistry {
  public:
    TRegistry();
    explicit TRegistry(RegistryStore& store);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Taken by OpenKey; set it before opening.
    RegRoot RootKey = HKEY_CURRENT_USER;

    // key starting with "\" is taken from the root, otherwise from the open key.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool CreateKey(const std::string& key);
    // Deletes the key with all its subkeys.
    bool DeleteKey(const std::string& key);
    bool KeyExists(const std::string& key);
    const std::string& CurrentPath() const { return path_; }

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    RegType GetDataType(const std::string& name);  // RegType::None when missing
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    int ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int value);
    bool ReadBool(const std::string& name);
    void WriteBool(const std::string& name, bool value);
    std::string ReadBinaryData(const std::string& name);
    // Copies at most size bytes; a value larger than the buffer raises, as before.
    int ReadBinaryData(const std::string& name, void* buffer, int size);
    void WriteBinaryData(const std::string& name, const std::string& data);
    void WriteBinaryData(const std::string& name, const void* buffer, int size);

  private:
    std::string base() const;
    // Changes under an open key are saved when it closes; without one, at once.
    RegSave mode() const { return open_ ? RegSave::Later : RegSave::Now; }
    std::string resolve(const std::string& key) const;
    RegValue read(const std::string& name, RegType type);
    void write(const std::string& name, const RegValue& v);

    RegistryStore& store_;
    RegRoot openRoot_ = HKEY_CURRENT_USER;
    std::string path_;  // open key, relative to the root, "" = the root itself
    bool open_ = false;
    bool modified_ = false;
};

}  // namespace plat

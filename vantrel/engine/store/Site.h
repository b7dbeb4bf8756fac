#pragma once
// One site of the user's site list and the vocabulary that describes sites: what a run
// does, the classes of file type, the dial protection levels.
//
// Window thread only. The site list owns every TSite; a running download shares the
// record by reference. Fields are public for reading; change them through their setters
// so that the change event follows (the site list assigns RefNo, RemoteRoot,
// NextToParse, SaveMark and the weekday bits directly).
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vantrel/engine/crawl/EvalFilters.h"

// What a run of a site does.
enum class TSiteAction : uint8_t { Strip = 0, Update = 1, ContinueStrip = 2, None = 3, ContinueUpdate = 4 };
constexpr int kSiteActionCount = 5;
// A set of actions: bit n stands for action n.
using TSiteActions = uint8_t;
constexpr TSiteActions ActionBit(TSiteAction a) {
    return static_cast<TSiteActions>(1u << static_cast<int>(a));
}

// Name in "Sites.dat" ("Strip", "Update", "ContinueStrip", "None", "ContinueUpdate") and
// what the main window shows; "" outside the range.
const char* SiteActionStoredName(TSiteAction a);
const char* SiteActionText(TSiteAction a);
// Stored name, letter case ignored; false when unknown.
bool SiteActionFromStoredName(std::string_view name, TSiteAction& out);

// Classes of file type; the value is the bit of the site's set.
enum class TFileTypeClass : uint8_t { Text = 1, Graphics = 2, Multimedia = 4, Others = 8 };
using TFileTypeClasses = uint8_t;
constexpr TFileTypeClasses kAllFileTypeClasses = 15;
// "Text", "Graphics", "Multimedia", "Others"; "" for anything else.
const char* FileTypeClassStoredName(TFileTypeClass c);
bool FileTypeClassFromStoredName(std::string_view name, TFileTypeClass& out);  // letter case ignored

// Dial protection level of the setting "DialProtection".
enum class TDialProtection : uint8_t { None = 0, Low = 1, LowMed = 2, Medium = 3, Total = 4 };
constexpr int kDialProtectionCount = 5;
const char* DialProtectionStoredName(TDialProtection d);  // "None" ... "Total"; "" outside
bool DialProtectionFromStoredName(std::string_view name, TDialProtection& out);  // letter case ignored

// Base of every object that hangs on a node of the site tree; the kind of a node is
// told by the exact class of its object.
class TNode {
  public:
    virtual ~TNode() = default;
};

// Weekday bits of UpdDays.
enum : uint16_t {
    kMonday = 1 << 2,
    kTuesday = 1 << 3,
    kWednesday = 1 << 4,
    kThursday = 1 << 5,
    kFriday = 1 << 6,
    kSaturday = 1 << 7,
    kSunday = 1 << 8,
};

// The site list's reference-number counter. Numbers read from the site file are kept,
// so the counter must move above every one of them: otherwise a site made after a
// restart could get the number of a stored site.
class TRefNoCounter {
  public:
    // Returns the next number and moves on.
    int32_t Next() { return next_ < INT32_MAX ? next_++ : next_; }
    // A number read from the file: later numbers are above it.
    void Seen(int32_t refNo) {
        if (refNo >= next_ && refNo < INT32_MAX) next_ = refNo + 1;
    }
    int32_t Peek() const { return next_; }
    void Reset() { next_ = 0; }

  private:
    int32_t next_ = 0;
};

class TSiteList;
class TTag;

class TSite : public TNode {
  public:
    using TChangeEvent = std::function<void(TSite* sender)>;

    // Sets RefNo and the defaults; no change event fires (none is attached yet).
    explicit TSite(int32_t refNo);
    ~TSite() override;
    TSite(const TSite&) = delete;
    TSite& operator=(const TSite&) = delete;

    // Sets every field that has a setter to its default through the setters.
    // RemoteRoot, Path, RefNo and NextToParse are left alone.
    void SetDefaults();

    // Fires the change event when one is attached.
    void Changed();

    // Each stores its value and fires the change event, also when the value is the same.
    void SetName(const std::string& v) { Set(Name, v); }
    void SetURL(const std::string& v) { Set(URL, v); }
    void SetFolder(const std::string& v) { Set(Folder, v); }
    void SetUserName(const std::string& v) { Set(UserName, v); }
    void SetPassword(const std::string& v) { Set(Password, v); }
    void SetAction(TSiteAction v) { Set(Action, v); }
    void SetFileTypes(TFileTypeClasses v) { Set(FileTypes, v); }
    void SetMaxFileSize(int32_t v) { Set(MaxFileSize, v); }
    void SetPrimaryOnlySubs(bool v) { Set(PrimaryOnlySubs, v); }
    void SetPrimaryDepth(int32_t v) { Set(PrimaryDepth, v); }
    void SetServerDepth(int32_t v) { Set(ServerDepth, v); }
    void SetOtherDepth(int32_t v) { Set(OtherDepth, v); }
    void SetRootFile(const std::string& v) { Set(RootFile, v); }
    void SetActive(bool v) { Set(Active, v); }
    void SetActions(TSiteActions v) { Set(Actions, v); }
    void SetLastUpdate(double v) { Set(LastUpdate, v); }
    void SetMinFileSize(int32_t v) { Set(MinFileSize, v); }
    void SetDeleteOnUpdate(bool v) { Set(DeleteOnUpdate, v); }
    void SetPausedState(uint8_t v) { Set(PausedState, v); }
    void SetUpdEveryStart(int32_t v) { Set(UpdEveryStart, v); }
    void SetUpdEveryFinish(int32_t v) { Set(UpdEveryFinish, v); }
    void SetUpdDate(int32_t v) { Set(UpdDate, v); }
    void SetSchTime(int32_t v) { Set(SchTime, v); }
    void SetUpdEveryTime(int32_t v) { Set(UpdEveryTime, v); }
    void SetUpdTime(int32_t v) { Set(UpdTime, v); }
    void SetSchDate(int32_t v) { Set(SchDate, v); }
    void SetSchDay(uint8_t v) { Set(SchDay, v); }
    void SetUpdDays(uint16_t v) { Set(UpdDays, v); }
    void SetSchWhen(uint8_t v) { Set(SchWhen, v); }
    void SetUpdWhen(uint8_t v) { Set(UpdWhen, v); }
    void SetAdvancedOptions(bool v) { Set(AdvancedOptions, v); }
    void SetPath(const std::string& v) { Set(Path, v); }
    void SetQuickUpdate(bool v) { Set(QuickUpdate, v); }
    void SetChangeExtensions(bool v) { Set(ChangeExtensions, v); }
    void SetNoReParse(bool v) { Set(NoReParse, v); }
    void SetGraphicServers(bool v) { Set(GraphicServers, v); }
    // Stores the start of the last run without firing the change event.
    void SetLastAttempt(double v) { LastAttempt = v; }
    // The expression and the advanced-filtering flag live in Filters; neither setter
    // fires the change event.
    void SetAdvancedExpression(const std::string& v) { Filters.Expression = v; }
    void SetAdvancedFiltering(bool v) { Filters.AdvancedFiltering = v; }
    const std::string& GetAdvancedExpression() const { return Filters.Expression; }
    bool GetAdvancedFiltering() const { return Filters.AdvancedFiltering; }
    // Some filter rule tests the MIME type or the size, so the worker must ask the filters
    // at the reply's header.
    bool GetFiltersNeedHeader() const { return Filters.HasHeaderFields; }
    // Works out the header flag again and compiles the expression; throws
    // EExpressionError when it does not compile.
    void CompileFilterExpression() { Filters.Prepare(); }
    // Takes the site's form in "Sites.dat" (a "site" tag); the list it is read into keeps
    // the stored password text and the reference numbers seen. Raises ESiteListError on an
    // attribute it does not know.
    void ReadAttributes(const TTag& tag, TSiteList& list);

    // Stores the handler, then fires it once.
    void SetOnChange(TChangeEvent handler);
    const TChangeEvent& OnChange() const { return onChange_; }

    // A limit switched off is stored negated so the value typed last survives. A limit
    // switched off at 0 cannot be negated: it is kLimitOffAtZero in memory and "-0" in
    // the site file (older files, which hold 0 there, read as on at 0 as before).
    static constexpr int32_t kLimitOffAtZero = INT32_MIN;
    static int32_t LimitOff(int32_t v) { return v > 0 ? -v : v == 0 ? kLimitOffAtZero : v; }
    static int32_t LimitOn(int32_t v) { return v == kLimitOffAtZero ? 0 : v < 0 ? -v : v; }
    static bool LimitIsOn(int32_t v) { return v >= 0; }
    // The stored form: the value when on, else switched off at it.
    static int32_t Limit(int32_t value, bool on) { return on ? LimitOn(value) : LimitOff(LimitOn(value)); }
    // The stored value as text: "-0" for a limit switched off at 0, else the number.
    static std::string LimitText(int32_t v) { return v == kLimitOffAtZero ? "-0" : std::to_string(v); }

    std::string Name;
    std::string URL;
    std::string Folder;
    std::string RemoteRoot;  // only carried through "Sites.dat"
    std::string UserName;
    std::string Password;  // plain in memory
    TSiteAction Action = TSiteAction::Strip;
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    int32_t MaxFileSize = -100;  // KB; negative = no maximum
    bool PrimaryOnlySubs = true;
    int32_t PrimaryDepth = -1;  // negative = unlimited
    int32_t ServerDepth = -1;   // negative = none
    int32_t OtherDepth = -1;    // negative = unlimited
    std::string RootFile;
    bool Active = false;
    TSiteActions Actions = ActionBit(TSiteAction::Strip);
    double LastUpdate = 0;  // day count; 0 = never
    bool SaveMark = false;  // the site list's writer only
    int32_t RefNo = 0;
    TFilterList Filters;       // the site's URL filters, owned
    int32_t MinFileSize = -1;  // KB; negative = no minimum
    bool DeleteOnUpdate = false;
    uint8_t PausedState = 0;
    int32_t NextToParse = 0;
    int32_t UpdEveryStart = 540;   // minutes after midnight
    int32_t UpdEveryFinish = 960;  // 1440 = end of the day
    int32_t UpdDate = 1;
    int32_t SchTime = 1380;
    int32_t UpdEveryTime = -120;  // negative = no repeat
    int32_t UpdTime = 420;
    int32_t SchDate = 1;
    uint8_t SchDay = 0;
    uint16_t UpdDays = kMonday | kTuesday | kWednesday | kThursday | kFriday;
    uint8_t SchWhen = 1;
    uint8_t UpdWhen = 0;
    bool AdvancedOptions = false;
    double LastAttempt = 0;
    std::string Path;  // tree path of the category; set by the site list's writer
    bool QuickUpdate = true;
    bool ChangeExtensions = true;
    bool NoReParse = false;
    bool GraphicServers = false;

  private:
    template <class T, class V>
    void Set(T& field, const V& v) {
        field = v;
        Changed();
    }
    TChangeEvent onChange_;
};

/*
 * Translates the site enums to and from the names kept in files, and gives a site its defaults and
 * its change event. The action and dial tables are indexed by enum value, so their rows must keep
 * the order of the enums. A value outside the range gives "", and an unknown name returns false
 * with the output untouched. A new site takes its defaults before a handler can be attached; after
 * that, each setter that goes through Set reaches the handler by way of Changed.
 */
#include "vantrel/engine/store/Site.h"

#include <strings.h>
#include <array>

namespace {

struct TActionNames {
    const char* stored;
    const char* text;
};
constexpr std::array<TActionNames, kSiteActionCount> kActions{{
    {"Strip", "Strip"},
    {"Update", "Update"},
    {"ContinueStrip", "ResumeStrip"},
    {"None", "None"},
    {"ContinueUpdate", "ResumeUpdate"},
}};

constexpr std::array<const char*, kDialProtectionCount> kDialNames{
    {"None", "Low", "LowMed", "Medium", "Total"}};

bool SameText(std::string_view a, const char* b) {
    // The lengths must match first: strncasecmp over the 3 characters of "Low" would also accept
    // "LowMed".
    return a.size() == std::char_traits<char>::length(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

const char* SiteActionStoredName(TSiteAction a) {
    auto i = static_cast<size_t>(a);
    return i < kActions.size() ? kActions[i].stored : "";
}

const char* SiteActionText(TSiteAction a) {
    auto i = static_cast<size_t>(a);
    return i < kActions.size() ? kActions[i].text : "";
}

bool SiteActionFromStoredName(std::string_view name, TSiteAction& out) {
    for (size_t i = 0; i < kActions.size(); ++i)
        if (SameText(name, kActions[i].stored)) {
            out = static_cast<TSiteAction>(i);
            return true;
        }
    return false;
}

const char* FileTypeClassStoredName(TFileTypeClass c) {
    switch (c) {
    case TFileTypeClass::Text: return "Text";
    case TFileTypeClass::Graphics: return "Graphics";
    case TFileTypeClass::Multimedia: return "Multimedia";
    case TFileTypeClass::Others: return "Others";
    }
    // Reached by a value that is not a single class bit, such as 0 or the combination 3.
    return "";
}

bool FileTypeClassFromStoredName(std::string_view name, TFileTypeClass& out) {
    for (auto c :
         {TFileTypeClass::Text, TFileTypeClass::Graphics, TFileTypeClass::Multimedia, TFileTypeClass::Others})
        if (SameText(name, FileTypeClassStoredName(c))) {
            out = c;
            return true;
        }
    return false;
}

const char* DialProtectionStoredName(TDialProtection d) {
    auto i = static_cast<size_t>(d);
    return i < kDialNames.size() ? kDialNames[i] : "";
}

bool DialProtectionFromStoredName(std::string_view name, TDialProtection& out) {
    for (size_t i = 0; i < kDialNames.size(); ++i)
        if (SameText(name, kDialNames[i])) {
            out = static_cast<TDialProtection>(i);
            return true;
        }
    return false;
}

TSite::TSite(int32_t refNo) : RefNo(refNo) { SetDefaults(); }

TSite::~TSite() = default;

// With a handler attached, the event fires while the record is only partly reset.
void TSite::SetDefaults() {
    SetName("");
    SetURL("");
    SetFolder("");
    SetUserName("");
    SetPassword("");
    SetAction(TSiteAction::Strip);
    SetFileTypes(kAllFileTypeClasses);
    // Negative means off with the number kept: LimitOn(-100) gives 100.
    SetMaxFileSize(-100);
    SetMinFileSize(-1);
    SetPrimaryOnlySubs(true);
    SetGraphicServers(false);
    SetPrimaryDepth(-1);
    SetServerDepth(-1);
    SetOtherDepth(-1);
    SetRootFile("");
    SetActive(false);
    SetActions(ActionBit(TSiteAction::Strip));
    SetLastUpdate(0);
    SetDeleteOnUpdate(false);
    SetSchWhen(1);
    SetSchDay(0);
    SetSchDate(1);
    SetSchTime(1380);
    SetUpdWhen(0);
    // Bits 2 to 6, which the site file holds as "2,3,4,5,6".
    SetUpdDays(kMonday | kTuesday | kWednesday | kThursday | kFriday);
    SetUpdDate(1);
    SetUpdTime(420);
    SetUpdEveryTime(-120);
    // Minutes after midnight: 540 is 9:00 and the finish, 960, is 16:00.
    SetUpdEveryStart(540);
    SetUpdEveryFinish(960);
    SetLastAttempt(0);
    SetAdvancedOptions(false);
    SetQuickUpdate(true);
    SetChangeExtensions(true);
    SetNoReParse(false);
    SetPausedState(0);
}

void TSite::Changed() {
    // Calling an empty std::function would throw, so a site without a handler stays silent.
    if (onChange_) onChange_(this);
}

void TSite::SetOnChange(TChangeEvent handler) {
    // Stored before Changed runs, so the new handler gets this first event; an empty one detaches
    // silently.
    onChange_ = std::move(handler);
    Changed();
}

#pragma once
// The range and speed presets of the add-site forms without their widgets. The wizard's
// presets act on its controls (the states below mirror them); the add-site dialog's act
// on the site record itself.
class TSite;

// --- the wizard's Range page ------------------------------------------------------------
enum class TRangePreset { Single, Whole, Custom };
struct TRangeControls {
    bool PrimaryLimited = false;  // "Up to a depth of" on the primary server
    int PrimaryDepth = 1;
    bool Others = false;  // other servers visited
};
// A preset button pressed: Single → a depth of 1 and no other servers; Whole → all pages
// and no other servers; Custom changes nothing.
void ApplyRangePreset(TRangePreset preset, TRangeControls& c);
// The preset the depth controls amount to.
TRangePreset RangePresetOf(const TRangeControls& c);

enum class TTypePreset { All, NoLarge, Text, Custom };
struct TTypeControls {
    bool Text = true, Graphics = true, Multimedia = true, Others = true;
    bool Larger = false;   // "Don't strip files larger than"
    bool Smaller = false;  // "Don't strip files smaller than"
};
// Text always on and the smaller-than limit off; All and NoLarge tick every class (the
// larger-than limit only for NoLarge), Text clears the other classes and the limit.
void ApplyTypePreset(TTypePreset preset, TTypeControls& c);
TTypePreset TypePresetOf(const TTypeControls& c);

// --- the add-site dialog: items of its two radio groups ----------------------------------
enum TAddRangeItem { arWholeSite = 0, arSinglePage = 1, arCustom = 2 };
enum TAddSpeedItem { asNormal = 0, asFast = 1, asExpress = 2, asCustom = 3 };
// Fast always means 100 KB, whatever the setting "LargeFile" says.
constexpr int kFastMaxFileSize = 100;
void ApplyAddSiteRange(TSite& site, int item);
void ApplyAddSiteSpeed(TSite& site, int item);
int AddSiteRangeOf(const TSite& site);
int AddSiteSpeedOf(const TSite& site);

/*
 * Translates between a preset and the single settings it stands for, in both directions. The Apply
 * functions write a preset's values into the control states or the site, and the Of functions work
 * out from those values which preset they amount to, with Custom for combinations that fit no
 * other. A rule changed in one direction needs the matching change in the other.
 */
#include "vantrel/ui/site/SitePresets.h"

#include "vantrel/engine/store/Site.h"

void ApplyRangePreset(TRangePreset preset, TRangeControls& c) {
    switch (preset) {
    case TRangePreset::Single:
        c.PrimaryLimited = true;
        c.PrimaryDepth = 1;
        c.Others = false;
        break;
    case TRangePreset::Whole:
        // PrimaryDepth stays as it is, so the number is still there when the limit is switched on
        // again.
        c.PrimaryLimited = false;
        c.Others = false;
        break;
    case TRangePreset::Custom: break;
    }
}

TRangePreset RangePresetOf(const TRangeControls& c) {
    // Visiting other servers makes it Custom at any depth; without them a depth limit of 1 is
    // Single and one of 5 is Custom.
    if (c.Others) return TRangePreset::Custom;
    if (!c.PrimaryLimited) return TRangePreset::Whole;
    return c.PrimaryDepth == 1 ? TRangePreset::Single : TRangePreset::Custom;
}

void ApplyTypePreset(TTypePreset preset, TTypeControls& c) {
    if (preset == TTypePreset::Custom) return;
    c.Text = true;
    c.Smaller = false;
    const bool all = preset != TTypePreset::Text;
    c.Graphics = c.Multimedia = c.Others = all;
    c.Larger = preset == TTypePreset::NoLarge;
}

TTypePreset TypePresetOf(const TTypeControls& c) {
    const bool allClasses = c.Text && c.Graphics && c.Multimedia && c.Others;
    if (allClasses && !c.Larger && !c.Smaller) return TTypePreset::All;
    if (allClasses && c.Larger && !c.Smaller) return TTypePreset::NoLarge;
    if (c.Text && !c.Graphics && !c.Multimedia && !c.Others && !c.Larger && !c.Smaller)
        return TTypePreset::Text;
    return TTypePreset::Custom;
}

void ApplyAddSiteRange(TSite& site, int item) {
    if (item == arWholeSite)
        site.SetPrimaryDepth(TSite::LimitOff(TSite::LimitOn(site.PrimaryDepth)));
    else if (item == arSinglePage)
        site.SetPrimaryDepth(1);
}

void ApplyAddSiteSpeed(TSite& site, int item) {
    switch (item) {
    case asNormal:
        site.SetFileTypes(kAllFileTypeClasses);
        site.SetMaxFileSize(TSite::LimitOff(TSite::LimitOn(site.MaxFileSize)));
        break;
    case asFast:
        site.SetFileTypes(kAllFileTypeClasses);
        site.SetMaxFileSize(kFastMaxFileSize);
        break;
    case asExpress:
        site.SetFileTypes(static_cast<TFileTypeClasses>(TFileTypeClass::Text));
        site.SetMaxFileSize(TSite::LimitOff(TSite::LimitOn(site.MaxFileSize)));
        break;
    default: break;
    }
}

int AddSiteRangeOf(const TSite& site) {
    if (site.OtherDepth >= 0 || site.ServerDepth >= 0 || site.PrimaryDepth > 2) return arCustom;
    return site.PrimaryDepth == 1 ? arSinglePage : arWholeSite;
}

int AddSiteSpeedOf(const TSite& site) {
    if (site.FileTypes == kAllFileTypeClasses && site.MaxFileSize < 0) return asNormal;
    // Any positive limit counts as Fast, 250 as much as kFastMaxFileSize; a limit of 0 with every
    // class falls through to asCustom.
    if (site.FileTypes == kAllFileTypeClasses && site.MaxFileSize > 0) return asFast;
    if (site.FileTypes == static_cast<TFileTypeClasses>(TFileTypeClass::Text)) return asExpress;
    return asCustom;
}

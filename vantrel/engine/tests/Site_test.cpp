// The site record and its vocabulary.
#include <gtest/gtest.h>

#include "vantrel/engine/store/Site.h"

// Pins down the site record's stored names, defaults, change event and limit encoding, values that
// a change elsewhere could shift unnoticed. Site setters store a value and then call the handler,
// while filter settings go through to the Filters object and the last-attempt time is stored
// silently. Expected event counts are running totals that include the call made when the handler
// is attached. Filter expressions are stored as given and checked when compiled.
TEST(SiteVocabulary, StoredNamesAndTexts) {
    EXPECT_STREQ(SiteActionStoredName(TSiteAction::ContinueStrip), "ContinueStrip");
    EXPECT_STREQ(SiteActionText(TSiteAction::ContinueStrip), "ResumeStrip");
    EXPECT_STREQ(SiteActionText(TSiteAction::ContinueUpdate), "ResumeUpdate");
    TSiteAction a;
    // Lookup ignores letter case but takes the stored name, not the shown text: "continueupdate"
    // is found, while "ResumeUpdate" is refused below.
    ASSERT_TRUE(SiteActionFromStoredName("continueupdate", a));
    EXPECT_EQ(a, TSiteAction::ContinueUpdate);
    EXPECT_FALSE(SiteActionFromStoredName("ResumeUpdate", a));
    EXPECT_EQ(ActionBit(TSiteAction::ContinueUpdate), 16);

    TFileTypeClass c;
    ASSERT_TRUE(FileTypeClassFromStoredName("MULTIMEDIA", c));
    EXPECT_EQ(static_cast<int>(c), 4);
    EXPECT_STREQ(FileTypeClassStoredName(TFileTypeClass::Others), "Others");

    TDialProtection d;
    ASSERT_TRUE(DialProtectionFromStoredName("lowmed", d));
    EXPECT_EQ(d, TDialProtection::LowMed);
    EXPECT_STREQ(DialProtectionStoredName(TDialProtection::Total), "Total");
    // A value without a name yields an empty string, not null, so the result can still be compared
    // as text.
    EXPECT_STREQ(DialProtectionStoredName(static_cast<TDialProtection>(5)), "");
}

TEST(Site, NewSiteHasItsDefaultsAndFiresNothing) {
    TSite s(7);
    EXPECT_EQ(s.RefNo, 7);
    // The class values are bits of the set, so 15 is 1 + 2 + 4 + 8, with Text as 1 and Multimedia
    // as 4.
    EXPECT_EQ(s.FileTypes, 15);
    // A negative limit is switched off but remembers its size: -100 comes back as 100.
    EXPECT_EQ(s.MaxFileSize, -100);
    EXPECT_EQ(s.MinFileSize, -1);
    EXPECT_EQ(s.PrimaryDepth, -1);
    EXPECT_EQ(s.ServerDepth, -1);
    EXPECT_EQ(s.OtherDepth, -1);
    EXPECT_EQ(s.Actions, 1);
    EXPECT_EQ(s.SchWhen, 1);
    EXPECT_EQ(s.SchTime, 1380);
    EXPECT_EQ(s.UpdTime, 420);
    EXPECT_EQ(s.UpdEveryTime, -120);
    EXPECT_EQ(s.UpdEveryStart, 540);
    EXPECT_EQ(s.UpdEveryFinish, 960);
    EXPECT_EQ(s.UpdDays, 124);
    EXPECT_TRUE(s.QuickUpdate);
    EXPECT_TRUE(s.ChangeExtensions);
    EXPECT_TRUE(s.PrimaryOnlySubs);
    EXPECT_FALSE(s.NoReParse);
    EXPECT_EQ(s.Action, TSiteAction::Strip);
}

TEST(Site, ChangeEvent) {
    TSite s(0);
    int fired = 0;
    TSite* sender = nullptr;
    s.SetOnChange([&](TSite* from) {
        ++fired;
        sender = from;
    });
    EXPECT_EQ(fired, 1);  // once at once
    EXPECT_EQ(sender, &s);
    s.SetName("A \"site\"");
    s.SetName("A \"site\"");  // the same value fires too
    // One call on attaching plus two for the equal names makes 3; setters don't compare old and
    // new values.
    EXPECT_EQ(fired, 3);
    s.SetLastAttempt(45000.25);
    EXPECT_EQ(fired, 3);
    EXPECT_DOUBLE_EQ(s.LastAttempt, 45000.25);
    s.SetFileTypes(static_cast<TFileTypeClasses>(TFileTypeClass::Text));
    EXPECT_EQ(s.FileTypes, 1);  // the set is replaced, not merged
    s.SetDefaults();
    // SetFileTypes brought the count from 3 to 4, and SetDefaults adds 35, so this number must
    // follow when a setter is added to the defaults or taken out.
    EXPECT_EQ(fired, 4 + 35);  // every setter but the last-attempt one
    EXPECT_EQ(s.Name, "");
    EXPECT_EQ(s.RefNo, 0);
}

TEST(Site, SwitchedOffLimitKeepsItsValue) {
    TSite s(0);
    s.SetMaxFileSize(250);
    s.SetMaxFileSize(TSite::LimitOff(s.MaxFileSize));
    EXPECT_EQ(s.MaxFileSize, -250);
    EXPECT_FALSE(TSite::LimitIsOn(s.MaxFileSize));
    s.SetMaxFileSize(TSite::LimitOn(s.MaxFileSize));
    EXPECT_EQ(s.MaxFileSize, 250);
    EXPECT_EQ(TSite::LimitOn(-100), 100);  // the default shows 100 KB once switched on
    // Off at 0 stays off and comes back on at 0.
    EXPECT_FALSE(TSite::LimitIsOn(TSite::LimitOff(0)));
    EXPECT_EQ(TSite::LimitOn(TSite::LimitOff(0)), 0);
    // Zero has no negative, so a separate constant marks "off at 0"; switching it on gives 0
    // again.
    EXPECT_EQ(TSite::Limit(0, false), TSite::kLimitOffAtZero);
    EXPECT_EQ(TSite::Limit(TSite::kLimitOffAtZero, true), 0);
    // The sign of the input doesn't matter, as the flag alone decides: -7 switched on is 7.
    EXPECT_EQ(TSite::Limit(-7, true), 7);
}

TEST(RefNoCounter, StartsAboveEveryNumberRead) {
    TRefNoCounter c;
    EXPECT_EQ(c.Next(), 0);
    EXPECT_EQ(c.Next(), 1);
    c.Seen(7);   // read from the site file
    c.Seen(3);   // lower numbers change nothing
    c.Seen(-1);  // sites without a number
    // The highest number seen is 7, so the next is 8; 3 and -1 must not pull the counter back.
    EXPECT_EQ(c.Next(), 8);
    EXPECT_EQ(c.Next(), 9);
}

TEST(Site, FilterSettersLiveInTheFiltersAndFireNothing) {
    TSite s(0);
    int fired = 0;
    s.SetOnChange([&](TSite*) { ++fired; });
    s.SetAdvancedExpression("1 and 2");
    s.SetAdvancedFiltering(true);
    // The single call comes from attaching the handler; neither filter setter adds one.
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(s.GetAdvancedExpression(), "1 and 2");
    EXPECT_TRUE(s.GetAdvancedFiltering());
    EXPECT_EQ(s.Filters.Expression, "1 and 2");
    EXPECT_FALSE(s.GetFiltersNeedHeader());
    s.Filters.LogFileName = "/dev/null";
    s.Filters.Add(fkInclude, ffFile, fmContains, "a");
    s.Filters.Add(fkExclude, ffMimeType, fmEqual, "image/gif");
    s.CompileFilterExpression();
    EXPECT_TRUE(s.GetFiltersNeedHeader());
    // The setter accepts the unclosed bracket without complaint; the error is thrown on compiling,
    // so callers must be ready for it there.
    s.SetAdvancedExpression("1 and (");
    EXPECT_THROW(s.CompileFilterExpression(), EExpressionError);
}

/*
 * Checks that notices are dropped while recording is off, kept in order while it is on, and
 * limited to the cap.
 */
#include "platform/sys/ShellNotify.h"

#include <gtest/gtest.h>

using plat::ShellChange;

TEST(ShellNotify, RecordsOnlyWhileSwitchedOnAndKeepsACap) {
    plat::ClearShellNotices();
    plat::ShellNotify(ShellChange::ItemCreated, "/x");
    EXPECT_TRUE(plat::RecordedShellNotices().empty());

    plat::SetShellNotifyRecording(true);
    plat::ShellNotify(ShellChange::ItemRenamed, "/a", "/b");
    auto rec = plat::RecordedShellNotices();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].What, ShellChange::ItemRenamed);
    EXPECT_EQ(rec[0].Path, "/a");
    EXPECT_EQ(rec[0].Path2, "/b");

    // With the rename, cap + 6 notices have been sent. The six oldest go, and the last path is cap
    // + 4 because counting starts at 0.
    for (size_t i = 0; i < plat::kShellNoticeCap + 5; ++i)
        plat::ShellNotify(ShellChange::ItemDeleted, std::to_string(i));
    rec = plat::RecordedShellNotices();
    ASSERT_EQ(rec.size(), plat::kShellNoticeCap);
    EXPECT_EQ(rec.back().Path, std::to_string(plat::kShellNoticeCap + 4));
    // The record is shared by the whole process, so it is left off and empty for other tests.
    plat::SetShellNotifyRecording(false);
    plat::ClearShellNotices();
}

// Splitting, joining and dot-segment removal of URL references.
#include "platform/inet/Uri.h"

#include <gtest/gtest.h>

using namespace plat::inet;

namespace {

// One path and the same path with its dot segments resolved.
struct DotCase {
    const char* name;
    const char* in;
    const char* want;
};

class RemoveDots : public ::testing::TestWithParam<DotCase> {};

TEST_P(RemoveDots, Removes) { EXPECT_EQ(RemoveDotSegments(GetParam().in), GetParam().want); }

// In "/a/b/c/./../../g" the single dot vanishes and the two double dots take away c and b, leaving
// "/a/g". At the root there is nothing left to take, so "/../../x" gives "/x". A final dot segment
// leaves its slash behind: "/a/." becomes "/a/". An empty segment counts as one, so in "/a//../b"
// the double dot removes only that and "a" survives.
INSTANTIATE_TEST_SUITE_P(
    Paths, RemoveDots,
    ::testing::Values(DotCase{"Empty", "", ""}, DotCase{"Plain", "/a/b.html", "/a/b.html"},
                      DotCase{"RfcExample", "/a/b/c/./../../g", "/a/g"},
                      DotCase{"RfcRelative", "mid/content=5/../6", "mid/6"},
                      DotCase{"LeadingDotDots", "../../a/b", "a/b"}, DotCase{"LeadingDot", "./a", "a"},
                      DotCase{"FinalDot", "/a/.", "/a/"}, DotCase{"FinalDotDot", "/a/b/..", "/a/"},
                      DotCase{"DotDotAtRoot", "/..", "/"}, DotCase{"DotDotSlashAtRoot", "/../", "/"},
                      DotCase{"AboveRoot", "/../../x", "/x"}, DotCase{"OnlyDot", ".", ""},
                      DotCase{"OnlyDotDot", "..", ""},
                      DotCase{"DotsInNames", "/a.b/..c/.d/e..", "/a.b/..c/.d/e.."},
                      DotCase{"EmptySegments", "//a//b/", "//a//b/"},
                      DotCase{"DotDotTakesEmptySegment", "/a//../b", "/a/b"},
                      DotCase{"RelativeNoSlash", "a", "a"},
                      DotCase{"DotThenDotDot", "/a/./../b/./c", "/b/c"}),
    [](const auto& info) { return std::string(info.param.name); });

// The has flags tell a missing part from an empty one: "/p?#" has a query and a fragment, both
// empty, while "/p" would have neither. The scheme has no flag, since empty means absent there.
struct SplitCase {
    const char* name;
    const char* text;
    const char* scheme;
    bool hasAuthority;
    const char* authority;
    const char* path;
    bool hasQuery;
    const char* query;
    bool hasFragment;
    const char* fragment;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

// Each part lands where it belongs, and joining the parts gives the text back.
TEST_P(Split, SplitsAndJoinsBack) {
    const SplitCase& c = GetParam();
    const UriParts u = SplitUri(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.hasAuthority, c.hasAuthority);
    EXPECT_EQ(u.authority, c.authority);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.hasQuery, c.hasQuery);
    EXPECT_EQ(u.query, c.query);
    EXPECT_EQ(u.hasFragment, c.hasFragment);
    EXPECT_EQ(u.fragment, c.fragment);
    // Works only if the flags survive the split: without them the bare "?" and "#" of "/p?#" would
    // be lost in joining.
    EXPECT_EQ(JoinUri(u), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Split,
    ::testing::Values(
        SplitCase{"Full", "http://h:81/a/b?q=1#f", "http", true, "h:81", "/a/b", true, "q=1", true, "f"},
        SplitCase{"AuthorityOnly", "http://h", "http", true, "h", "", false, "", false, ""},
        SplitCase{"AuthorityThenQuery", "http://h?x", "http", true, "h", "", true, "x", false, ""},
        SplitCase{"AuthorityThenFragment", "http://h#x", "http", true, "h", "", false, "", true, "x"},
        SplitCase{"EmptyQueryAndFragment", "/p?#", "", false, "", "/p", true, "", true, ""},
        SplitCase{"QuestionMarkInFragment", "a#b?c", "", false, "", "a", false, "", true, "b?c"},
        SplitCase{"SlashInQuery", "a?b/c#d/e", "", false, "", "a", true, "b/c", true, "d/e"},
        SplitCase{"NetworkPath", "//h/p", "", true, "h", "/p", false, "", false, ""},
        SplitCase{"LocalPath", "/save/s/a.html", "", false, "", "/save/s/a.html", false, "", false, ""},
        SplitCase{"Empty", "", "", false, "", "", false, "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

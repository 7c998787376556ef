// The golden-file comparison: lines of a text, and the diff a failure shows.
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace aw::test {
namespace {

using Lines = std::vector<std::string>;

// Checks the golden-file support from three sides: how linesOf() splits a text, which diff
// sameLines() gives for two lists of lines, and what matchesGolden() answers for a file that does
// not exist. The first two tests run over tables of input and expected result. The last one
// depends on the process environment, so it clears the update flag for its two calls and then puts
// it back.
TEST(Golden, LinesOfAText) {
    static const struct {
        const char *text;
        Lines lines;
    } kCases[] = {
        {"", {}},     {"a", {"a"}},         {"a\nb\n", {"a", "b"}},     {"a\nb", {"a", "b"}},
        {"\n", {""}}, {"a\n\n", {"a", ""}}, {"\ta b\r\n", {"\ta b\r"}},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(linesOf(c.text), c.lines) << '"' << c.text << '"';
    }
}

TEST(Golden, FailureShowsAUnifiedDiff) {
    Lines twenty;
    for (int i = 1; i <= 20; ++i) {
        twenty.push_back("line " + std::to_string(i));
    }
    Lines farApart = twenty;
    farApart[1] = "changed 2";
    farApart[17] = "changed 18";
    Lines near = twenty;
    near[4] = "changed 5";
    near[10] = "changed 11";

    static const struct {
        const char *what;
        Lines expected, actual;
        const char *diff;
    } kCases[] = {
        {"one line changed",
         {"a", "b", "c"},
         {"a", "x", "c"},
         "--- expected\n+++ actual\n@@ -1,3 +1,3 @@\n a\n-b\n+x\n c\n"},
        {"a line added at the end", {"a"}, {"a", "b"}, "--- expected\n+++ actual\n@@ -1,1 +1,2 @@\n a\n+b\n"},
        {"a line missing at the start", {"a", "b"}, {"b"}, "--- expected\n+++ actual\n@@ -1,2 +1,1 @@\n-a\n b\n"},
        {"nothing expected", {}, {"a"}, "--- expected\n+++ actual\n@@ -0,0 +1,1 @@\n+a\n"},
        {"two changes far apart: two hunks", twenty, farApart,
         "--- expected\n+++ actual\n"
         "@@ -1,5 +1,5 @@\n line 1\n-line 2\n+changed 2\n line 3\n line 4\n line 5\n"
         "@@ -15,6 +15,6 @@\n line 15\n line 16\n line 17\n-line 18\n+changed 18\n line 19\n line 20\n"},
        {"two changes near each other: one hunk", twenty, near,
         "--- expected\n+++ actual\n"
         "@@ -2,13 +2,13 @@\n line 2\n line 3\n line 4\n-line 5\n+changed 5\n line 6\n line 7\n line 8\n"
         " line 9\n line 10\n-line 11\n+changed 11\n line 12\n line 13\n line 14\n"},
        {"moved line",
         {"a", "b", "c", "d"},
         {"b", "c", "a", "d"},
         "--- expected\n+++ actual\n@@ -1,4 +1,4 @@\n-a\n b\n c\n+a\n d\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        const ::testing::AssertionResult result = sameLines(c.expected, c.actual);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.message(), std::string("lines differ:\n") + c.diff);
    }
    EXPECT_TRUE(sameLines(twenty, twenty));
    EXPECT_TRUE(sameLines({}, {}));
}

// A file that is not there fails and says how to make it; outside the
// update mode nothing is written.
TEST(Golden, MissingFileFailsWithTheWayToWriteIt) {
    const char *flag = std::getenv("AUTOWAN_UPDATE_GOLDEN");
    // Copied into a string of its own, because the pointer from getenv() need not stay valid after
    // unsetenv(). The optional keeps a variable that is set but empty apart from one that is not
    // set.
    const std::optional<std::string> saved = flag != nullptr ? std::optional<std::string>(flag) : std::nullopt;
    unsetenv("AUTOWAN_UPDATE_GOLDEN");
    const ::testing::AssertionResult result = matchesGolden("no-such-golden-file", std::string("x\n"));
    // Had the first call written the file, this one, with the same text, would succeed.
    const ::testing::AssertionResult again = matchesGolden("no-such-golden-file", std::string("x\n"));
    if (saved) {
        setenv("AUTOWAN_UPDATE_GOLDEN", saved->c_str(), 1);
    }
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("AUTOWAN_UPDATE_GOLDEN=1 writes it"), std::string::npos)
        << result.message();
    EXPECT_FALSE(again) << "the first comparison wrote the file";
}

}  // namespace
}  // namespace aw::test
